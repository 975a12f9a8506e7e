#include "extract.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "bank_format.h"
#include "code_page.h"
#include "error_text.h"
#include "host.h"
#include "list_reader.h"
#include "name_match.h"
#include "replacement_file.h"

namespace {

// Room for "~N" and ".WAV" within the 255 bytes that hosts allow a name.
constexpr std::size_t kMaxStemSize = 240;

bool IsDeviceName(const std::string& stem) {
  // Windows takes the part before the first dot, trailing spaces dropped.
  std::string device = LowerAscii(stem.substr(0, stem.find('.')));
  device.erase(device.find_last_not_of(' ') + 1);
  static const char* const kDevices[] = {"con", "prn", "aux", "nul"};
  if (std::any_of(std::begin(kDevices), std::end(kDevices),
                  [&device](const char* name) { return device == name; })) {
    return true;
  }
  return device.size() == 4 &&
         (device.compare(0, 3, "com") == 0 ||
          device.compare(0, 3, "lpt") == 0) &&
         device[3] >= '1' && device[3] <= '9';
}

// FNV-1a: a quick first test of whether two clips hold the same bytes.
std::uint64_t Hash(const unsigned char* data, std::size_t size) {
  std::uint64_t hash = 14695981039346656037u;
  for (std::size_t i = 0; i < size; ++i) {
    hash = (hash ^ data[i]) * 1099511628211u;
  }
  return hash;
}

// Sets *same to whether the file at path holds exactly the size bytes at
// data; false with *error set if it can't be read back.
bool HoldsBytes(const std::string& path, const unsigned char* data,
                std::size_t size, bool* same, std::string* error) {
  const ReadDescriptor file = OpenForReading(path);
  std::vector<unsigned char> bytes(size + 1);
  std::size_t got = 0;
  if (!file || !ReadFully(file.get(), bytes.data(), bytes.size(), &got)) {
    *error = SystemError("cannot read back", path, errno);
    return false;
  }
  *same = got == size && std::equal(data, data + size, bytes.begin());
  return true;
}

// True when path is a file of its own (no link) that holds exactly the size
// bytes at data; a file that can't be read back holds nothing known.
bool IsFileHolding(const std::string& path, const unsigned char* data,
                   std::size_t size) {
  std::string target, refused, unread;
  bool same = false;
  return FollowLinks(path, &target, &refused) && target == path &&
         HoldsBytes(path, data, size, &same, &unread) && same;
}

std::string Stem(const std::string& file_name) {
  return file_name.substr(0, file_name.size() - std::strlen(kWavSuffix));
}

// The identity of the file that path leads to, as the file system finds
// it: *found is false when there is none. False with *error set when the
// file system can't say.
bool IdentityOfName(const std::string& path, bool* found,
                    FileIdentity* identity, std::string* error) {
  const ReadDescriptor file = OpenForReading(path);
  *found = static_cast<bool>(file);
  if (!file && (errno == ENOENT || errno == ENOTDIR)) return true;
  if (file && IdentityOf(file.get(), identity)) return true;
  *error = SystemError("cannot look up", path, errno);
  return false;
}

// Sets *ours to the clip of this run that name leads to: one under a name
// that is the same to DOS (case folded), or one that the file system finds
// under it though we wrote it under another (a disk that folds more
// letters, or an 8.3 alias); nullptr for a name that leads to none of
// ours. False with *error set when the file system can't say.
bool OursUnder(const Extraction& extraction, const std::string& name,
               const ExtractedClip** ours, std::string* error) {
  *ours = nullptr;
  const auto earlier = extraction.by_folded_name.find(FoldCase(name));
  if (earlier != extraction.by_folded_name.end()) {
    *ours = &earlier->second;
    return true;
  }
  bool found = false;
  FileIdentity identity;
  if (!IdentityOfName(extraction.folder + "/" + name, &found, &identity,
                      error)) {
    return false;
  }
  const auto key =
      extraction.by_identity.find({identity.volume, identity.file});
  if (found && key != extraction.by_identity.end()) {
    *ours = &extraction.by_folded_name.at(key->second);
  }
  return true;
}

void CannotRebuild(Extraction* extraction, const std::string& why) {
  if (extraction->unrebuildable.empty()) extraction->unrebuildable = why;
}

// Tells what writing a file came to: a note, or a file that was kept.
void TellWritten(const Extraction& extraction, ExtractStatus written,
                 const std::string& file_name, const std::string& note,
                 Findings* findings) {
  if (!note.empty()) findings->Note(note);
  if (written == ExtractStatus::kExists) {
    findings->Refusal("'" + extraction.folder + "/" + file_name +
                      "' exists; -f overwrites it");
  }
}

}  // namespace

std::string NumberedClipName(std::uint64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return WavFileName(digits);
}

std::string LastPart(const std::string& clip_name) {
  const std::size_t cut = clip_name.find_last_of("/\\:");
  return cut == std::string::npos ? clip_name : clip_name.substr(cut + 1);
}

std::string ExtractedClipName(const std::string& clip_name, std::uint64_t n,
                              CodePage code_page) {
  std::string stem = NameText(LastPart(clip_name), code_page);
  if (stem.empty() || stem == "." || stem == "..") return NumberedClipName(n);
  for (char& c : stem) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || std::strchr("<>:\"|?*", c) != nullptr) {
      c = '_';
    }
  }
  if (stem.size() > kMaxStemSize) {
    // Cut between characters: a UTF-8 sequence's later bytes are 10xxxxxx.
    std::size_t end = kMaxStemSize;
    while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) {
      --end;
    }
    stem.resize(end);
  }
  if (IsDeviceName(stem))
    stem.insert(std::min(stem.find('.'), stem.size()), "_");
  return WavFileName(stem);
}

ExtractStatus WriteClipFile(const std::string& folder, const std::string& name,
                            const unsigned char* data, std::size_t size,
                            bool overwrite, std::string* note,
                            std::string* error) {
  ReplaceOptions options;
  options.follow_links = false;  // never out of the folder through a link
  options.replace_existing = overwrite;
  options.rewrite_in_place = false;
  options.buffer_writes = false;  // one write of the whole clip
  options.sync_folder = false;
  ReplacementFile file;
  if (!CreateReplacement(folder + "/" + name, options, &file, error) ||
      !WriteReplacement(&file, data, size, error)) {
    return ExtractStatus::kError;
  }
  switch (CommitReplacement(&file, note, error)) {
    case CommitStatus::kCommitted:
      return ExtractStatus::kWritten;
    case CommitStatus::kExists:
      return IsFileHolding(folder + "/" + name, data, size)
                 ? ExtractStatus::kUnchanged
                 : ExtractStatus::kExists;
    case CommitStatus::kFailed:
      break;
  }
  return ExtractStatus::kError;
}

bool StartExtraction(const std::string& folder, bool overwrite,
                     CodePage code_page, Extraction* extraction,
                     std::string* error) {
  if (!MakeFolders(folder)) {
    *error = SystemError("cannot make folder", folder, errno);
    return false;
  }
  extraction->folder = folder;
  extraction->overwrite = overwrite;
  extraction->code_page = code_page;
  return true;
}

ExtractStatus ExtractClip(Extraction* extraction, const ClipRecord& record,
                          const std::string* clip_name, std::string* file_name,
                          Findings* findings, std::string* error) {
  if (record.size > kMaxClipSize) {
    CannotRebuild(extraction, RecordName(record.number) + " holds " +
                                  std::to_string(record.size) +
                                  " bytes, more than sonabind stores");
  }
  const std::string wanted =
      clip_name != nullptr
          ? ExtractedClipName(*clip_name, record.number, extraction->code_page)
          : NumberedClipName(record.number);
  const std::uint64_t hash = Hash(record.data, record.present);
  *file_name = wanted;
  // A name is free when neither DOS nor the file system finds one of this
  // run's clips under it, and the file system takes it: no run overwrites
  // a file that it wrote.
  std::string note;
  ExtractStatus written = ExtractStatus::kError;
  for (std::uint64_t n = 2;; ++n) {
    const ExtractedClip* clip = nullptr;
    if (!OursUnder(*extraction, *file_name, &clip, error)) {
      return ExtractStatus::kError;
    }
    if (clip != nullptr) {
      bool same = false;
      if (clip->size == record.present && clip->hash == hash &&
          !HoldsBytes(extraction->folder + "/" + clip->name, record.data,
                      record.present, &same, error)) {
        return ExtractStatus::kError;
      }
      if (same) {
        *file_name = clip->name;
        extraction->list.append(clip->listed).append("\r\n");
        return ExtractStatus::kShared;
      }
    } else {
      written =
          WriteClipFile(extraction->folder, *file_name, record.data,
                        record.present, extraction->overwrite, &note, error);
      if (written == ExtractStatus::kError) return written;
      if (written != ExtractStatus::kExists) break;
      // A disk may hold a name that leads to no file (a FAT disk keeps the
      // 8.3 aliases of its long names): that name is taken, not refused.
      bool found = true;
      FileIdentity unused;
      if (!IdentityOfName(extraction->folder + "/" + *file_name, &found,
                          &unused, error)) {
        return ExtractStatus::kError;
      }
      if (found) break;
    }
    *file_name = WavFileName(Stem(wanted) + "~" + std::to_string(n));
  }
  TellWritten(*extraction, written, *file_name, note, findings);
  // MORSE.LST names the file in the list's own bytes where the name is
  // theirs as text, so that the list stays in its code page.
  const std::string stem = Stem(*file_name);
  const std::string listed =
      clip_name != nullptr && *file_name == wanted &&
              stem == NameText(LastPart(*clip_name), extraction->code_page)
          ? LastPart(*clip_name)
          : stem;
  if (written == ExtractStatus::kWritten ||
      written == ExtractStatus::kUnchanged) {
    bool found = false;
    FileIdentity identity;
    if (!IdentityOfName(extraction->folder + "/" + *file_name, &found,
                        &identity, error)) {
      return ExtractStatus::kError;
    }
    const std::string key = FoldCase(*file_name);
    extraction->by_folded_name[key] = {*file_name, listed, record.present,
                                       hash};
    if (found) extraction->by_identity[{identity.volume, identity.file}] = key;
  }
  extraction->list.append(listed).append("\r\n");
  return written;
}

void SkipTruncatedRecord(Extraction* extraction, const ClipRecord& record) {
  CannotRebuild(extraction,
                "the bank ends inside " + RecordName(record.number));
}

ExtractStatus FinishExtraction(Extraction* extraction, Findings* findings,
                               std::string* error) {
  std::string note;
  const ExtractStatus written = WriteClipFile(
      extraction->folder, kRebuildListName,
      reinterpret_cast<const unsigned char*>(extraction->list.data()),
      extraction->list.size(), extraction->overwrite, &note, error);
  if (written == ExtractStatus::kError) return written;
  // The clips' names and the list's, synced once for all of them.
  if (!SyncFolder(extraction->folder)) {
    note = SystemError("cannot sync the folder", extraction->folder, errno);
  }
  TellWritten(*extraction, written, kRebuildListName, note, findings);
  if (!extraction->unrebuildable.empty()) {
    findings->Problem(
        "'" + extraction->folder + "/" + kRebuildListName +
        "' cannot rebuild this bank: " + extraction->unrebuildable);
  }
  return written;
}
