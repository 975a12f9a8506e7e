// Where a clip fitted to a bank's format goes, and the list that names
// such clips: into a folder FITTED beside its source, under a DOS 8.3 name
// (SOUNDS/CD.WAV to SOUNDS/FITTED/CD.WAV, GAME.LST to FITTED/GAME.LST), so
// that a DOS program, a FAT disk without long names and DOSBox see the
// name that the fitted list gives, and sonadump -x names the fitted clip
// as it named the clip.
//
// A name that is an 8.3 name ignoring case keeps it, in capitals; any
// other is shortened as Windows shortens a long name for DOS: blanks and
// dots but the last dropped, characters that DOS takes in no name (and
// every one beyond ASCII, so that the name is the same on every host) made
// '_', the first six kept and "~1" (or the next number free) after them.
// A fitted clip is a .WAV file, always, as a list's name finds it.
//
// Two files of one folder whose fitted names would meet (cd.wav and
// CD.WAV on a disk that tells case apart, TUNE.MP3 beside TUNE.WAV) get
// two names, given in an order that the folder's names alone decide: the
// names that need no shortening first, .WAV files before others, each in
// the order of their bytes; then the rest, each the first "~N" free.
#ifndef SONABIND_CORE_FITTED_NAME_H_
#define SONABIND_CORE_FITTED_NAME_H_

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host.h"

// The folder beside a source that its fitted copy goes into.
constexpr char kFittedFolder[] = "FITTED";

namespace fitted_name_internal {

// A name split at its last dot, which a name that starts with its only
// dot does not have.
struct NameParts {
  std::string base;
  std::string extension;  // without its dot; "" for none
};

inline NameParts SplitName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find_first_not_of('.') > dot) {
    return {name, ""};
  }
  return {name.substr(0, dot), name.substr(dot + 1)};
}

inline char Capital(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True for a byte that a DOS name may hold as it stands, ignoring case.
inline bool IsDosNameByte(char c) {
  const char up = Capital(c);
  return (up >= 'A' && up <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' &&
          std::string("!#$%&'()-@^_`{}~").find(c) != std::string::npos);
}

// text in capitals, where each byte is a DOS name's byte; false for any
// other text, or one longer than most.
inline bool AsDosPart(const std::string& text, std::size_t most,
                      std::string* part) {
  if (text.size() > most) return false;
  part->clear();
  for (const char c : text) {
    if (!IsDosNameByte(c)) return false;
    part->push_back(Capital(c));
  }
  return true;
}

// text as the bytes of a shortened DOS name: blanks and dots dropped, each
// character that no DOS name holds (a UTF-8 sequence as one) made '_'.
inline std::string Shortened(const std::string& text) {
  std::string shortened;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == ' ' || byte == '.') continue;
    if (IsDosNameByte(text[i])) {
      shortened.push_back(Capital(text[i]));
      continue;
    }
    shortened.push_back('_');
    // The continuation bytes of a UTF-8 sequence go with its first.
    if (byte >= 0xC0) {
      while (i + 1 < text.size() &&
             (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
        ++i;
      }
    }
  }
  return shortened;
}

inline bool IsSoundExtension(const std::string& extension) {
  std::string up(extension.size(), '\0');
  std::transform(extension.begin(), extension.end(), up.begin(), Capital);
  static const char* const kSounds[] = {"WAV", "WAVE", "AIF", "AIFF", "AIFC",
                                        "AU",  "SND",  "W64", "FLAC", "OGG",
                                        "OGA", "OPUS", "MP3"};
  return std::find(std::begin(kSounds), std::end(kSounds), up) !=
         std::end(kSounds);
}

// A list's extension as its fitted copy keeps it: shortened to three.
inline std::string ListExtension(const std::string& name) {
  return Shortened(SplitName(name).extension).substr(0, 3);
}

// The 8.3 name that name's fitted copy takes where no other takes it, in
// *whole, or false where name must be shortened (and "~N" added). A
// clip's own extension goes (extension is WAV); a list's stays, and must
// be a DOS extension already.
inline bool WholeName(const std::string& name, const std::string& extension,
                      bool clip, std::string* whole) {
  const NameParts parts = SplitName(name);
  std::string base, own_extension;
  if (!AsDosPart(parts.base, 8, &base) || base.empty()) return false;
  if (!clip && (!AsDosPart(parts.extension, 3, &own_extension) ||
                own_extension != extension)) {
    return false;
  }
  *whole = extension.empty() ? base : base + "." + extension;
  return true;
}

// Which names choose first where two fitted names would meet: for clips
// a .WAV file, then another sound, then any other file; each in the order
// of its bytes.
inline int Rank(const std::string& name, bool clip) {
  if (!clip) return 0;
  const std::string extension = SplitName(name).extension;
  return Shortened(extension) == "WAV" ? 0
         : IsSoundExtension(extension) ? 1
                                       : 2;
}

}  // namespace fitted_name_internal

// What a fitted copy is of.
enum class FittedKind {
  kClip,  // a sound: its copy is a .WAV file
  kList,  // a list: its copy keeps its extension
};

// The extension of the fitted copy of the file named name.
inline std::string FittedExtension(const std::string& name, FittedKind kind) {
  return kind == FittedKind::kClip ? "WAV"
                                   : fitted_name_internal::ListExtension(name);
}

// The DOS 8.3 names, in capitals, of the fitted copies of the files of one
// folder, names (every name in it), as kind, whose copies have extension
// (FittedExtension's), by the name of each: no two of them one name,
// ignoring case.
inline std::map<std::string, std::string> FittedFileNames(
    const std::vector<std::string>& names, FittedKind kind,
    const std::string& extension) {
  using namespace fitted_name_internal;
  const bool clip = kind == FittedKind::kClip;
  // The names whose copies would share the fitted folder's names of this
  // extension (every file, as a clip; a list beside lists), in the order
  // in which they choose.
  std::vector<std::string> meeting;
  for (const std::string& name : names) {
    if (clip || ListExtension(name) == extension) meeting.push_back(name);
  }
  std::sort(meeting.begin(), meeting.end(),
            [clip](const std::string& a, const std::string& b) {
              const int rank_a = Rank(a, clip);
              const int rank_b = Rank(b, clip);
              return rank_a != rank_b ? rank_a < rank_b : a < b;
            });
  meeting.erase(std::unique(meeting.begin(), meeting.end()), meeting.end());
  std::set<std::string> taken;
  std::map<std::string, std::string> fitted;
  // First every name that needs no shortening, where none before took it.
  for (const std::string& name : meeting) {
    std::string whole;
    if (WholeName(name, extension, clip, &whole) &&
        taken.insert(whole).second) {
      fitted[name] = whole;
    }
  }
  // Then the others, each the first "~N" that is free.
  const std::string dot_extension = extension.empty() ? "" : "." + extension;
  for (const std::string& name : meeting) {
    if (fitted.count(name) != 0) continue;
    std::string base = Shortened(SplitName(name).base);
    if (base.empty()) base = "_";
    for (unsigned n = 1;; ++n) {
      const std::string tail = "~" + std::to_string(n);
      const std::string candidate =
          base.substr(0, 8 - tail.size()) + tail + dot_extension;
      if (taken.insert(candidate).second) {
        fitted[name] = candidate;
        break;
      }
    }
  }
  return fitted;
}

// The DOS 8.3 name of the fitted copy of the file named name (without its
// folder), as kind, among names, every name of its folder (name among
// them or not): "CD.WAV" for the clip "cd.mp3", "SPEECH~1.WAV" for
// "Speech and song.wav", "GAME.LST" for the list "game.lst".
inline std::string FittedFileName(const std::string& name, FittedKind kind,
                                  std::vector<std::string> names) {
  names.push_back(name);
  return FittedFileNames(names, kind, FittedExtension(name, kind))[name];
}

// The name in names that is name ignoring ASCII case: name itself where it
// is there, else the first in the order of their bytes; name where none is.
inline std::string NameInCase(const std::string& name,
                              const std::vector<std::string>& names) {
  using fitted_name_internal::Capital;
  const auto same = [&name](const std::string& other) {
    return other.size() == name.size() &&
           std::equal(other.begin(), other.end(), name.begin(),
                      [](char a, char b) { return Capital(a) == Capital(b); });
  };
  if (std::find(names.begin(), names.end(), name) != names.end()) return name;
  std::string found;
  for (const std::string& other : names) {
    if (same(other) && (found.empty() || other < found)) found = other;
  }
  return found.empty() ? name : found;
}

// The paths of the fitted copies of files, each folder listed once.
class FittedPaths {
 public:
  // The path of the fitted copy, as kind, of the file at path (as the host
  // found it): its folder, the FITTED folder there (one in another case where
  // it is there, such as "fitted"), and FittedFileName among the names of
  // path's folder, in the case of a file of that name in FITTED where one
  // is there. False with errno set where a folder can't be listed.
  bool PathOf(const std::string& path, FittedKind kind, std::string* fitted) {
    const std::string folder = FolderOf(path);
    auto known = folders_.find(folder);
    if (known == folders_.end()) {
      Folder listed;
      if (!List(folder, &listed)) return false;
      known = folders_.emplace(folder, std::move(listed)).first;
    }
    Folder& at = known->second;
    // The name as the folder holds it: a host that ignores case opens
    // "game.lst" as GAME.LST, whose fitted name is GAME.LST's own.
    const std::string name = NameInCase(path.substr(folder.size()), at.names);
    const std::string extension = FittedExtension(name, kind);
    const std::string key =
        (kind == FittedKind::kClip ? "clip " : "list ") + extension;
    auto names = at.by_extension.find(key);
    if (names == at.by_extension.end()) {
      names = at.by_extension
                  .emplace(key, FittedFileNames(at.names, kind, extension))
                  .first;
    }
    const auto named = names->second.find(name);
    // A file that the listing lacks (made since) is named among them.
    const std::string short_name = named != names->second.end()
                                       ? named->second
                                       : FittedFileName(name, kind, at.names);
    *fitted = at.into + NameInCase(short_name, at.there);
    return true;
  }

 private:
  struct Folder {
    std::vector<std::string> names;  // in the source's folder
    // Their fitted names, of each kind and extension asked for.
    std::map<std::string, std::map<std::string, std::string>> by_extension;
    std::string into;                // the FITTED folder, as a prefix
    std::vector<std::string> there;  // its names, where it is there
  };

  static bool List(const std::string& folder, Folder* listed) {
    if (!ListFolder(folder, &listed->names)) return false;
    std::string fitted_folder = NameInCase(kFittedFolder, listed->names);
    PathStatus status;
    if (fitted_folder != kFittedFolder &&
        (!StatusOf(folder + fitted_folder, &status) || !status.is_folder)) {
      fitted_folder = kFittedFolder;
    }
    // A folder written with '\\' goes on with it (a Windows name as typed).
    const char separator =
        !folder.empty() && folder.back() == '\\' ? '\\' : '/';
    listed->into = folder + fitted_folder + separator;
    errno = 0;
    // No FITTED folder yet, or a file in its place, which making it tells.
    return ListFolder(listed->into, &listed->there) || errno == ENOENT ||
           errno == ENOTDIR;
  }

  std::map<std::string, Folder> folders_;
};

// The path of the fitted copy of the file at path, as FittedPaths gives it.
inline bool FittedPath(const std::string& path, FittedKind kind,
                       std::string* fitted) {
  FittedPaths paths;
  return paths.PathOf(path, kind, fitted);
}

#endif  // SONABIND_CORE_FITTED_NAME_H_
