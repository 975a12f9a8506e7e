#include "extract.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "bank_format.h"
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

std::string ExtractedClipName(const std::string& clip_name, std::uint64_t n) {
  const std::size_t cut = clip_name.find_last_of("/\\:");
  std::string stem =
      cut == std::string::npos ? clip_name : clip_name.substr(cut + 1);
  if (stem.empty() || stem == "." || stem == "..") return NumberedClipName(n);
  for (char& c : stem) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || std::strchr("<>:\"|?*", c) != nullptr) {
      c = '_';
    }
  }
  if (stem.size() > kMaxStemSize) stem.resize(kMaxStemSize);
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
                     Extraction* extraction, std::string* error) {
  if (!MakeFolders(folder)) {
    *error = SystemError("cannot make folder", folder, errno);
    return false;
  }
  extraction->folder = folder;
  extraction->overwrite = overwrite;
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
  const std::string wanted = clip_name != nullptr
                                 ? ExtractedClipName(*clip_name, record.number)
                                 : NumberedClipName(record.number);
  const std::uint64_t hash = Hash(record.data, record.present);
  *file_name = wanted;
  for (std::uint64_t n = 2;; ++n) {
    const auto earlier =
        extraction->by_folded_name.find(LowerAscii(*file_name));
    if (earlier == extraction->by_folded_name.end()) break;
    const ExtractedClip& clip = earlier->second;
    bool same = false;
    if (clip.size == record.present && clip.hash == hash &&
        !HoldsBytes(extraction->folder + "/" + clip.name, record.data,
                    record.present, &same, error)) {
      return ExtractStatus::kError;
    }
    if (same) {
      *file_name = clip.name;
      extraction->list.append(Stem(*file_name)).append("\r\n");
      return ExtractStatus::kShared;
    }
    *file_name = WavFileName(Stem(wanted) + "~" + std::to_string(n));
  }
  std::string note;
  const ExtractStatus written =
      WriteClipFile(extraction->folder, *file_name, record.data, record.present,
                    extraction->overwrite, &note, error);
  if (written == ExtractStatus::kError) return written;
  TellWritten(*extraction, written, *file_name, note, findings);
  if (written == ExtractStatus::kWritten ||
      written == ExtractStatus::kUnchanged) {
    extraction->by_folded_name[LowerAscii(*file_name)] = {*file_name,
                                                          record.present, hash};
  }
  extraction->list.append(Stem(*file_name)).append("\r\n");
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
