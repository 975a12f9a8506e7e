#include "extract.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "core/bank_format.h"
#include "core/code_page.h"
#include "core/error_text.h"
#include "core/host.h"
#include "core/list_reader.h"
#include "core/name_match.h"
#include "core/replacement_file.h"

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

// The clip of this run under a name that is the same to DOS (case
// folded), or nullptr; which asks the file system nothing.
const ExtractedClip* OursByName(const Extraction& extraction,
                                const std::string& name) {
  const auto earlier = extraction.by_folded_name.find(FoldCase(name));
  return earlier != extraction.by_folded_name.end() ? &earlier->second
                                                    : nullptr;
}

// Sets *ours to the clip of this run that the file system finds under name
// though it was written under another (a disk that folds more letters, or
// an 8.3 alias), or to nullptr; *found tells whether name leads to a file
// at all. False with *error set when the file system can't say.
bool OursByIdentity(const Extraction& extraction, const std::string& name,
                    const ExtractedClip** ours, bool* found,
                    std::string* error) {
  *ours = nullptr;
  FileIdentity identity;
  if (!IdentityOfName(extraction.folder + "/" + name, found, &identity,
                      error)) {
    return false;
  }
  const auto key =
      extraction.by_identity.find({identity.volume, identity.file});
  if (*found && key != extraction.by_identity.end()) {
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

namespace {

// The options of a clip's file, whose data is synced to the disk with its
// batch's.
ReplaceOptions ClipFileOptions(bool overwrite) {
  ReplaceOptions options;
  options.follow_links = false;  // never out of the folder through a link
  options.replace_existing = overwrite;
  options.rewrite_in_place = false;
  options.buffer_writes = false;  // one write of the whole clip
  options.sync_folder = false;
  options.sync_data = false;
  return options;
}

// Puts the written file in place: kWritten, kExists when the name is
// taken and may not be replaced, or kError. *identity gets the file's, from
// before it has the name, where the host can tell (*identified).
ExtractStatus CommitClipFile(ReplacementFile* file, FileIdentity* identity,
                             bool* identified, std::string* note,
                             std::string* error) {
  *identified = IdentityOf(file->fd, identity);
  switch (CommitReplacement(file, note, error)) {
    case CommitStatus::kCommitted:
      return ExtractStatus::kWritten;
    case CommitStatus::kExists:
      return ExtractStatus::kExists;
    case CommitStatus::kFailed:
      break;
  }
  return ExtractStatus::kError;
}

// Writes size bytes as a new file, synced, and puts it in place as
// CommitClipFile does.
ExtractStatus WriteNewClipFile(const std::string& folder,
                               const std::string& name,
                               const unsigned char* data, std::size_t size,
                               bool overwrite, FileIdentity* identity,
                               bool* identified, std::string* note,
                               std::string* error) {
  ReplacementFile file;
  ReplacementFile* const files[] = {&file};
  if (!CreateReplacement(folder + "/" + name, ClipFileOptions(overwrite), &file,
                         error) ||
      !WriteReplacement(&file, data, size, error) ||
      !SyncReplacements(files, 1, error)) {
    return ExtractStatus::kError;
  }
  return CommitClipFile(&file, identity, identified, note, error);
}

}  // namespace

ExtractStatus WriteClipFile(const std::string& folder, const std::string& name,
                            const unsigned char* data, std::size_t size,
                            bool overwrite, std::string* note,
                            std::string* error) {
  FileIdentity unused;
  bool identified = false;
  const ExtractStatus written = WriteNewClipFile(
      folder, name, data, size, overwrite, &unused, &identified, note, error);
  if (written == ExtractStatus::kExists &&
      IsFileHolding(folder + "/" + name, data, size)) {
    return ExtractStatus::kUnchanged;
  }
  return written;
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

namespace {

// Lists a clip whose bytes this run wrote before, under the name of clip.
ExtractStatus ListShared(Extraction* extraction, const ExtractedClip& clip,
                         std::string* file_name) {
  *file_name = clip.name;
  extraction->list.append(clip.listed).append("\r\n");
  return ExtractStatus::kShared;
}

// True when clip, of this run, holds size bytes at data.
bool HoldsTheSame(const Extraction& extraction, const ExtractedClip& clip,
                  const unsigned char* data, std::size_t size,
                  std::uint64_t hash, bool* same, std::string* error) {
  *same = false;
  return clip.size != size || clip.hash != hash ||
         HoldsBytes(extraction.folder + "/" + clip.name, data, size, same,
                    error);
}

// Names the pending clip, its data on the disk: as it wanted, unless the
// name leads to another clip of this run or the file system refuses it,
// then "NAME~2.WAV" and on, written anew. A name is free when neither DOS
// nor the file system finds one of this run's clips under it, and the
// file system takes it: no run overwrites a file that it wrote. Without
// -f the file system is asked only when it refuses the name.
ExtractStatus NameClip(Extraction* extraction, PendingClip* pending,
                       Findings* findings, std::string* file_name,
                       std::string* error) {
  const auto* data =
      reinterpret_cast<const unsigned char*>(pending->data.data());
  const std::size_t size = pending->data.size();
  const std::string& folder = extraction->folder;
  *file_name = pending->wanted;
  std::string note;
  ExtractStatus written = ExtractStatus::kError;
  FileIdentity identity;  // the written file's
  bool identified = false;
  for (std::uint64_t n = 2;; ++n) {
    const ExtractedClip* ours = OursByName(*extraction, *file_name);
    bool found = true;
    // A name to be replaced is looked at first: it may lead to one of ours.
    if (ours == nullptr && extraction->overwrite &&
        !OursByIdentity(*extraction, *file_name, &ours, &found, error)) {
      return ExtractStatus::kError;
    }
    if (ours == nullptr) {
      written = pending->file != nullptr
                    ? CommitClipFile(pending->file.get(), &identity,
                                     &identified, &note, error)
                    : WriteNewClipFile(folder, *file_name, data, size,
                                       extraction->overwrite, &identity,
                                       &identified, &note, error);
      pending->file.reset();  // the file written first was for its name
      if (written != ExtractStatus::kExists) {
        if (written == ExtractStatus::kError) return written;
        break;
      }
      // Taken: by one of ours under a name that the disk folds into this
      // one, by another file, or by no file (a FAT disk's 8.3 alias).
      if (!OursByIdentity(*extraction, *file_name, &ours, &found, error)) {
        return ExtractStatus::kError;
      }
      if (ours == nullptr && found) {
        if (IsFileHolding(folder + "/" + *file_name, data, size)) {
          written = ExtractStatus::kUnchanged;
          identified = false;  // the file there, not the one written
        }
        break;
      }
    }
    bool same = false;
    if (ours != nullptr && !HoldsTheSame(*extraction, *ours, data, size,
                                         pending->hash, &same, error)) {
      return ExtractStatus::kError;
    }
    if (same) return ListShared(extraction, *ours, file_name);
    pending->file.reset();
    *file_name = WavFileName(Stem(pending->wanted) + "~" + std::to_string(n));
  }
  TellWritten(*extraction, written, *file_name, note, findings);
  // MORSE.LST names the file in the list's own bytes where the name is
  // theirs as text, so that the list stays in its code page.
  const std::string stem = Stem(*file_name);
  const std::string listed =
      pending->has_clip_name && *file_name == pending->wanted &&
              stem ==
                  NameText(LastPart(pending->clip_name), extraction->code_page)
          ? LastPart(pending->clip_name)
          : stem;
  if (written == ExtractStatus::kWritten ||
      written == ExtractStatus::kUnchanged) {
    bool found = identified;
    if (!identified &&
        !IdentityOfName(folder + "/" + *file_name, &found, &identity, error)) {
      return ExtractStatus::kError;
    }
    const std::string key = FoldCase(*file_name);
    extraction->by_folded_name[key] = {*file_name, listed, size, pending->hash};
    if (found) extraction->by_identity[{identity.volume, identity.file}] = key;
  }
  extraction->list.append(listed).append("\r\n");
  return written;
}

// Syncs the pending clips' data to the disk, all at once, then names each
// in turn; the status and *file_name are the last one's.
ExtractStatus NameBatch(Extraction* extraction, Findings* findings,
                        std::string* file_name, std::string* error) {
  std::vector<PendingClip> batch;
  batch.swap(extraction->pending);
  extraction->pending_bytes = 0;
  std::vector<ReplacementFile*> files(batch.size());
  std::transform(batch.begin(), batch.end(), files.begin(),
                 [](const PendingClip& pending) { return pending.file.get(); });
  if (!SyncReplacements(files.data(), files.size(), error)) {
    return ExtractStatus::kError;
  }
  ExtractStatus named = ExtractStatus::kPending;
  for (PendingClip& pending : batch) {
    named = NameClip(extraction, &pending, findings, file_name, error);
    if (named == ExtractStatus::kError) break;
  }
  return named;
}

}  // namespace

ExtractStatus ExtractClip(Extraction* extraction, const ClipRecord& record,
                          const std::string* clip_name, std::string* file_name,
                          Findings* findings, std::string* error) {
  if (record.size > kMaxClipSize) {
    CannotRebuild(extraction, RecordName(record.number) + " holds " +
                                  std::to_string(record.size) +
                                  " bytes, more than sonabind stores");
  }
  PendingClip pending;
  pending.number = record.number;
  pending.has_clip_name = clip_name != nullptr;
  if (clip_name != nullptr) pending.clip_name = *clip_name;
  pending.wanted =
      clip_name != nullptr
          ? ExtractedClipName(*clip_name, record.number, extraction->code_page)
          : NumberedClipName(record.number);
  pending.hash = Hash(record.data, record.present);
  file_name->clear();
  // With nothing pending, a clip that this run wrote before is listed at
  // once, and no file is written for it.
  if (extraction->pending.empty()) {
    const ExtractedClip* clip = OursByName(*extraction, pending.wanted);
    bool same = false;
    if (clip != nullptr &&
        !HoldsTheSame(*extraction, *clip, record.data, record.present,
                      pending.hash, &same, error)) {
      return ExtractStatus::kError;
    }
    if (same) return ListShared(extraction, *clip, file_name);
  }
  pending.data.assign(reinterpret_cast<const char*>(record.data),
                      record.present);
  pending.file = std::make_unique<ReplacementFile>();
  if (!CreateReplacement(extraction->folder + "/" + pending.wanted,
                         ClipFileOptions(extraction->overwrite),
                         pending.file.get(), error) ||
      !WriteReplacement(pending.file.get(), record.data, record.present,
                        error)) {
    return ExtractStatus::kError;
  }
  // A temporary with a name is named at once: a signal removes one only.
  const bool named_temporary = !IsUnnamed(*pending.file);
  extraction->pending_bytes += record.present;
  extraction->pending.push_back(std::move(pending));
  if (!named_temporary && extraction->pending.size() < extraction->batch &&
      extraction->pending_bytes < kBatchBytes) {
    return ExtractStatus::kPending;
  }
  return NameBatch(extraction, findings, file_name, error);
}

void SkipTruncatedRecord(Extraction* extraction, const ClipRecord& record) {
  CannotRebuild(extraction,
                "the bank ends inside " + RecordName(record.number));
}

ExtractStatus FinishExtraction(Extraction* extraction, Findings* findings,
                               std::string* error) {
  std::string unused;
  if (!extraction->pending.empty() &&
      NameBatch(extraction, findings, &unused, error) ==
          ExtractStatus::kError) {
    return ExtractStatus::kError;
  }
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
