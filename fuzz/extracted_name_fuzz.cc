// Fuzzes the names of files that sonadump -x writes, and the matching of
// DOS names against a real folder. The first byte picks the code page; the
// rest is a clip name as a list gives it.
//
// Each extracted name must be one that Windows and POSIX hosts both take:
// UTF-8, no separator, no control byte or character that Windows refuses,
// none of the names that Windows keeps for its devices (by the rules of
// Windows 10 and of Windows 11, spelt out here apart from the code), ending
// in ".WAV", and short enough for Windows with a "~N" added.
//
// The name is also matched in a folder of a few files made at the start
// (names in two cases, in UTF-8 and in code page bytes, a folder): its
// answer must be a plain model's, walking the folder's listing part by
// part: an exact name wins, else the one entry that folds alike, else it
// is ambiguous or not found; and the file that OpenDosName opens is the
// one found.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/code_page.h"
#include "core/host.h"
#include "core/name_match.h"
#include "core/utf8.h"
#include "sonadump/extract.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    (void)std::fprintf(stderr, "property broken: %s\n", what);  // aborts next
    std::abort();
  }
}

// The names that Windows keeps for devices, as Microsoft lists them.
const std::set<std::string>& ReservedNames() {
  static const std::set<std::string> names = [] {
    std::set<std::string> all = {"CON", "PRN",    "AUX",
                                 "NUL", "CONIN$", "CONOUT$"};
    for (const char* port : {"COM", "LPT"}) {
      for (char digit = '0'; digit <= '9'; ++digit) {
        all.insert(std::string(port) + digit);
      }
      for (const char* superscript : {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
        all.insert(std::string(port) + superscript);
      }
    }
    return all;
  }();
  return names;
}

std::string Capitals(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return text;
}

// Windows 10 and before: the name up to its first dot or colon, its
// trailing spaces dropped.
bool ReservedToWindows10(const std::string& name) {
  std::string base = name.substr(0, name.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  return ReservedNames().count(Capitals(base)) != 0;
}

// Windows 11: the whole name, its trailing dots and spaces dropped.
bool ReservedToWindows11(const std::string& name) {
  std::string base = name;
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) {
    base.pop_back();
  }
  return ReservedNames().count(Capitals(base)) != 0;
}

// How many UTF-16 units Windows stores the UTF-8 name in.
std::size_t Utf16Length(const std::string& name) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < name.size();) {
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(name, at, &code);
    Check(length > 0, "the name is UTF-8");
    units += code >= 0x10000 ? 2 : 1;
    at += length;
  }
  return units;
}

void CheckExtractedName(const std::string& clip_name, std::uint64_t n,
                        CodePage code_page) {
  const std::string name = ExtractedClipName(clip_name, n, code_page);
  Check(IsUtf8(name), "an extracted name is UTF-8");
  Check(name.size() > 4 && name.compare(name.size() - 4, 4, ".WAV") == 0,
        "an extracted name ends in .WAV, after something");
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    Check(byte >= 0x20 && byte != 0x7F, "no control byte in a name");
    Check(std::string("/\\<>:\"|?*").find(c) == std::string::npos,
          "no separator or character that Windows refuses");
  }
  Check(!ReservedToWindows10(name) && !ReservedToWindows11(name),
        "no name that Windows keeps for a device");
  // A clash adds "~N" before ".WAV": room for nine digits of N.
  Check(Utf16Length(name) + 10 <= 255, "a length Windows takes, with ~N");
  // A name already safe stays as it is: extracting the rebuilt bank
  // writes the same names.
  const std::string stem = name.substr(0, name.size() - 4);
  if (stem.size() <= 240) {
    Check(ExtractedClipName(stem, n, code_page) == name,
          "a safe name is kept as it is");
  }
}

// The folder that names are matched in, made once; its files are named in
// two cases, in UTF-8 and in code page bytes, and one is a folder.
struct Fixture {
  std::string folder;
  Fixture() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int tries = 0; tries < 100 && folder.empty(); ++tries) {
      const std::filesystem::path candidate =
          base / ("extracted_name_fuzz." + std::to_string(getpid()) + "." +
                  std::to_string(tries));
      if (std::filesystem::create_directory(candidate, error)) {
        folder = candidate.string();
      }
    }
    Check(!folder.empty(), "a fixture folder can be made");
    for (const char* name :
         {"DIT.WAV", "Dah.wav", "DAH.WAV", "caf\xC3\xA9.WAV", "CAF\x90.WAV",
          "CAF\xC9.WAV", "\xC3\x89T\xC3\x89.WAV", "COM1.WAV", "NUL",
          "SOUNDS.WAV", "Sounds/Beep.WAV", "Sounds/BEEP.wav",
          "Sounds/Dit.WAV"}) {
      const std::filesystem::path path = std::filesystem::path(folder) / name;
      std::filesystem::create_directories(path.parent_path(), error);
      std::ofstream(path) << name;
      Check(std::filesystem::exists(path), "a fixture file can be made");
    }
  }
  ~Fixture() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
};

const Fixture& TheFixture() {
  static const Fixture fixture;
  return fixture;
}

bool HasHighBytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80;
  });
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return LowerAscii(a) == LowerAscii(b);
}

// What the model expects of a DOS name: one status, and the paths that may
// be its answer (one, or two where the part and its reading are both
// entries) or the candidates of an ambiguous part.
struct Expected {
  MatchStatus status = MatchStatus::kNotFound;
  std::vector<std::string> paths;
};

// Walks parts from folder through the real listings, part by part.
Expected Model(const std::string& folder, const std::vector<std::string>& parts,
               std::size_t next, CodePage code_page) {
  Expected expected;
  if (next == parts.size()) {
    expected.status = MatchStatus::kFound;
    expected.paths = {folder};
    return expected;
  }
  const std::string& part = parts[next];
  std::vector<std::string> entries;
  if (!ListFolder(folder, &entries)) return expected;  // a file: none
  const bool high = HasHighBytes(part);
  const std::string reading = NameText(part, code_page);
  std::vector<std::string> exact, alike;
  for (const std::string& entry : entries) {
    if (entry == part || (high && entry == reading)) exact.push_back(entry);
    if (SameIgnoringAsciiCase(entry, part) ||
        (high && FoldCase(NameText(entry, code_page)) == FoldCase(reading))) {
      alike.push_back(entry);
    }
  }
  const std::vector<std::string>& taken = !exact.empty() ? exact : alike;
  if (taken.empty()) return expected;
  if (exact.empty() && alike.size() > 1) {
    expected.status = MatchStatus::kAmbiguous;
    for (const std::string& entry : alike) {
      expected.paths.push_back(InFolder(folder, entry));
    }
    std::sort(expected.paths.begin(), expected.paths.end());
    return expected;
  }
  // Either exact entry may be the answer; the walk goes on from each.
  Expected found;
  for (const std::string& entry : taken) {
    const Expected further =
        Model(InFolder(folder, entry), parts, next + 1, code_page);
    if (found.paths.empty()) found.status = further.status;
    Check(found.status == further.status,
          "the model's two exact entries lead alike");
    found.paths.insert(found.paths.end(), further.paths.begin(),
                       further.paths.end());
  }
  return found;
}

void CheckMatch(const std::string& name, CodePage code_page) {
  // A name as a list gives it, in the fixture's folder: no NUL, no part
  // that climbs or stays (the walk takes them as they stand).
  if (name.empty() || name.find('\0') != std::string::npos || name[0] == '/' ||
      name[0] == '\\') {
    return;
  }
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end =
        std::min(name.find_first_of("/\\", start), name.size());
    const std::string part = name.substr(start, end - start);
    if (part == "." || part == "..") return;
    if (!part.empty()) parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty()) return;
  const std::string& folder = TheFixture().folder;
  const std::string path_name = folder + "/" + name;
  const Expected expected = Model(folder, parts, 0, code_page);

  // A matcher as a run's first name finds it, asking the file system, and
  // one that earlier names have had list the folders, as later names do.
  for (const bool listed : {false, true}) {
    NameMatcher matcher;
    matcher.code_page = code_page;
    std::string path, note;
    std::vector<std::string> candidates;
    if (listed) {
      for (const char* absent : {"/NO SUCH FILE", "/sounds/NO SUCH FILE"}) {
        Check(MatchDosName(&matcher, folder + absent, &path, &candidates,
                           &note) == MatchStatus::kNotFound,
              "an absent name is not found");
      }
    }
    NameMatcher opener = matcher;
    const MatchStatus status =
        MatchDosName(&matcher, path_name, &path, &candidates, &note);
    Check(status == expected.status, "the match is the model's");
    if (status == MatchStatus::kFound) {
      Check(std::find(expected.paths.begin(), expected.paths.end(), path) !=
                expected.paths.end(),
            "a name found leads to the model's entry of the folder");
    }
    if (status == MatchStatus::kAmbiguous) {
      Check(candidates == expected.paths, "the candidates are the model's");
    }
    // The file opened is the one found: the name as it stands where it
    // opens (the exact name wins), else its match. A name with a '/' is
    // left out: the host keeps what it finds of each folder that a run
    // opens in, and the fuzzed names would make those folders without end.
    if (name.find('/') != std::string::npos) continue;
    int error_number = 0;
    std::string opened;
    const ReadDescriptor file =
        OpenDosName(&opener, path_name, &error_number, &note, &opened);
    Check(static_cast<bool>(file) == (status == MatchStatus::kFound),
          "a name opens exactly where it is found");
    if (file) {
      FileIdentity identity, found;
      Check(IdentityOf(file.get(), &identity) && IdentityOfPath(path, &found) &&
                identity == found,
            "the file opened is the file found");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const CodePage code_page = kCodePages[data[0] % 3];
  const std::uint64_t n = 1 + data[0] / 3;
  const std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckExtractedName(name, n, code_page);
  CheckMatch(name, code_page);
  return 0;
}
