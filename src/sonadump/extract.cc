#include "extract.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/bank_format.h"
#include "core/code_page.h"
#include "core/counted.h"
#include "core/error_text.h"
#include "core/fnv1a.h"
#include "core/host.h"
#include "core/list_reader.h"
#include "core/name_match.h"
#include "core/replacement_file.h"
#include "core/run_files.h"
#include "core/utf8.h"
#include "core/windows_names.h"

struct ExtractionState {
  // A clip written by this run, under the name it was given.
  struct Written {
    std::string name;
    std::string listed;  // as MORSE.LST names it
    std::size_t size = 0;
    std::uint64_t hash = 0;
  };
  // A clip whose file is written, in an unnamed temporary, but not yet
  // named.
  struct Pending {
    std::unique_ptr<ReplacementFile> file;  // for the name it wants
    bool has_clip_name = false;
    std::string clip_name;  // from the list, if it has one
    std::string wanted;     // its file's name, unless taken
    std::string data;       // its bytes, for a name that is taken
    std::uint64_t hash = 0;
  };

  std::string folder;
  bool overwrite = false;
  CodePage code_page = CodePage::k437;
  std::vector<Pending> pending;
  std::size_t pending_bytes = 0;
  // When the first pending clip began to be written, and how long the
  // last sync took.
  std::chrono::steady_clock::time_point batch_began{};
  std::chrono::steady_clock::duration last_sync{};
  // The most clips a batch may hold: each holds an open file, and half
  // the open files are left to the rest of the run.
  std::size_t most_in_batch = 1;
  // Names compared as DOS compares them, ignoring case: two clips never
  // share a name unless they hold the same bytes.
  std::map<std::string, Written> by_folded_name;
  // The same clips by the identity of their files, as the file system
  // finds them, to the keys of by_folded_name.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> by_identity;
  // The files that the run reads, which nothing is written over.
  const RunFiles* files = nullptr;
  std::string list;  // MORSE.LST so far: one CR LF line per record
  // Why MORSE.LST will not give this bank again (the first reason), or "".
  std::string unrebuildable;
  // The clips named so far: written, kept as they were there, and refused.
  std::uint64_t written = 0;
  std::uint64_t kept = 0;
  std::uint64_t refused = 0;
  ExtractStatus list_written = ExtractStatus::kPending;  // MORSE.LST's
};

Extraction::Extraction() = default;
Extraction::~Extraction() = default;

namespace {

using ExtractedClip = ExtractionState::Written;
using PendingClip = ExtractionState::Pending;

// Room for "~N" and ".WAV" within the 255 bytes that hosts allow a name.
constexpr std::size_t kMaxStemSize = 240;

// Whether a file holds a clip's bytes, as far as it can be read back.
enum class Holds { kSame, kOther, kUnreadable };

// Whether the file at path holds exactly the size bytes at data;
// kUnreadable with *error set if it can't be read back.
Holds FileHolds(const std::string& path, const unsigned char* data,
                std::size_t size, std::string* error) {
  const ReadDescriptor file = OpenWithoutWaiting(path);
  std::vector<unsigned char> bytes(size + 1);
  std::size_t got = 0;
  if (!file || !ReadFully(file.get(), bytes.data(), bytes.size(), &got)) {
    *error = SystemError("cannot read back", path, errno);
    return Holds::kUnreadable;
  }
  return got == size && std::equal(data, data + size, bytes.begin())
             ? Holds::kSame
             : Holds::kOther;
}

// True when path is a file of its own (no link) that holds exactly the size
// bytes at data; a file that can't be read back holds nothing known.
bool IsFileHolding(const std::string& path, const unsigned char* data,
                   std::size_t size) {
  std::string target, refused, unread;
  return FollowLinks(path, &target, &refused) && target == path &&
         FileHolds(path, data, size, &unread) == Holds::kSame;
}

// Whether clip, of this run, holds the size bytes at data: read back only
// when its size and hash say it may.
Holds ClipHolds(const ExtractionState& state, const ExtractedClip& clip,
                const unsigned char* data, std::size_t size, std::uint64_t hash,
                std::string* error) {
  if (clip.size != size || clip.hash != hash) return Holds::kOther;
  return FileHolds(state.folder + "/" + clip.name, data, size, error);
}

std::string Stem(const std::string& file_name) {
  return file_name.substr(0, file_name.size() - std::strlen(kWavSuffix));
}

// The identity of the file that path leads to, as the file system finds
// it: *found is false when there is none. Where a file there is refused
// (another user's link or pipe in a shared folder), *found is true and
// *refusal (when given) says why. False with *error set when the file
// system can't say.
bool IdentityOfName(const std::string& path, bool* found,
                    FileIdentity* identity, std::string* error,
                    Refusal* refusal = nullptr) {
  Refusal refused;
  const ReadDescriptor file = OpenWithoutWaiting(path, nullptr, &refused);
  *found = static_cast<bool>(file);
  if (!file && (errno == ENOENT || errno == ENOTDIR)) return true;
  if (!file && refused.why != Refused::kNot && refusal != nullptr) {
    *found = true;
    *refusal = refused;
    return true;
  }
  // A folder, which Windows opens as no file.
  if (!file && errno == EISDIR && IdentityOfPath(path, identity)) {
    *found = true;
    return true;
  }
  if (file && IdentityOf(file.get(), identity)) return true;
  *error = SystemError("cannot look up", path, errno);
  return false;
}

// The clip of this run under a name that is the same to DOS (case
// folded), or nullptr; which asks the file system nothing.
const ExtractedClip* OursByName(const ExtractionState& state,
                                const std::string& name) {
  const auto earlier = state.by_folded_name.find(FoldCase(name));
  return earlier != state.by_folded_name.end() ? &earlier->second : nullptr;
}

// Sets *ours to the clip of this run that the file system finds under name
// though it was written under another (a disk that folds more letters, or
// an 8.3 alias), or to nullptr; *found tells whether name leads to a file
// at all, *refusal why one there is refused. False with *error set when the
// file system can't say.
bool OursByIdentity(const ExtractionState& state, const std::string& name,
                    const ExtractedClip** ours, bool* found, Refusal* refusal,
                    std::string* error) {
  *ours = nullptr;
  FileIdentity identity;
  if (!IdentityOfName(state.folder + "/" + name, found, &identity, error,
                      refusal)) {
    return false;
  }
  if (refusal->why != Refused::kNot) return true;
  const auto key = state.by_identity.find({identity.volume, identity.file});
  if (*found && key != state.by_identity.end()) {
    *ours = &state.by_folded_name.at(key->second);
  }
  return true;
}

void CannotRebuild(ExtractionState* state, const std::string& why) {
  if (state->unrebuildable.empty()) state->unrebuildable = why;
}

// Tells what writing a file came to: a note, or a file that was kept.
void TellWritten(const ExtractionState& state, ExtractStatus written,
                 const std::string& file_name, const std::string& note,
                 Findings* findings) {
  if (!note.empty()) findings->Note(note);
  if (written == ExtractStatus::kExists) {
    findings->Refusal("'" + state.folder + "/" + file_name +
                      "' exists; -f overwrites it");
  }
}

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

// A file put under its name, or the file found there instead.
struct Placed {
  ExtractStatus status = ExtractStatus::kError;
  FileIdentity identity;    // the file's, from before it had the name,
  bool identified = false;  // where the host could tell
  std::string note;         // a line worth telling, or empty
  // The first name passed over as a file that the run reads, or one that
  // no run takes ("'out/DIT.WAV' is the bank this run reads"), or "".
  std::string passed_over;
};

// Puts the written file in place: kWritten, kExists when the name is
// taken and may not be replaced, or kError.
void CommitClipFile(ReplacementFile* file, Placed* placed, std::string* error) {
  placed->identified = IdentityOf(file->fd, &placed->identity);
  switch (CommitReplacement(file, &placed->note, error)) {
    case CommitStatus::kCommitted:
      placed->status = ExtractStatus::kWritten;
      return;
    case CommitStatus::kExists:
      placed->status = ExtractStatus::kExists;
      return;
    case CommitStatus::kFailed:
      placed->status = ExtractStatus::kError;
      return;
  }
}

// Writes size bytes as a new file, synced, and puts it in place as
// CommitClipFile does.
void WriteNewClipFile(const std::string& folder, const std::string& name,
                      const unsigned char* data, std::size_t size,
                      bool overwrite, Placed* placed, std::string* error) {
  ReplacementFile file;
  ReplacementFile* const files[] = {&file};
  if (!CreateReplacement(folder + "/" + name, ClipFileOptions(overwrite), &file,
                         error) ||
      !WriteReplacement(&file, data, size, error) ||
      !SyncReplacements(files, 1, error)) {
    placed->status = ExtractStatus::kError;
    return;
  }
  CommitClipFile(&file, placed, error);
}

// Lists a clip whose bytes this run wrote before, under the name of clip.
ExtractStatus ListShared(ExtractionState* state, const ExtractedClip& clip,
                         std::string* file_name) {
  *file_name = clip.name;
  state->list.append(clip.listed).append("\r\n");
  return ExtractStatus::kShared;
}

// What a file found under a clip's name, none of this run's, is to the
// extraction.
enum class Found {
  kOther,      // another file
  kReadByRun,  // one the run reads: nothing is written in its place
  kSame,       // a file of its own, or one the run reads, that holds the
               // clip's bytes: kept
  kSource,     // the file that the clip was cut from: kept as its file
};

// What a file that the run reads is, as a message names it: "the list
// this run reads".
std::string ReadByRun(const RunFile& read) {
  switch (read.role) {
    case FileRole::kBank:
      return "the bank this run reads";
    case FileRole::kList:
      return "the list this run reads";
    case FileRole::kStandardOutput:
      return "standard output, which this run writes its messages into";
    case FileRole::kStandardError:
      return "standard error, which this run writes its messages into";
    default:
      return "the file of a clip that this run reads (line " +
             std::to_string(read.line) + " of '" + read.list + "')";
  }
}

// What the file at folder/name is, for a clip of size bytes at data; *what
// gets what a file that the run reads is.
Found WhatIsFound(const ExtractionState& state, const std::string& name,
                  const unsigned char* data, std::size_t size,
                  std::string* what) {
  const std::string path = state.folder + "/" + name;
  FileIdentity identity;
  bool found = false;
  std::string unread;
  const RunFile* read = IdentityOfName(path, &found, &identity, &unread) &&
                                found && state.files != nullptr
                            ? state.files->ReadAs(identity)
                            : nullptr;
  // Standard output or error is no clip's file, whatever it holds.
  const bool stream =
      read != nullptr && (read->role == FileRole::kStandardOutput ||
                          read->role == FileRole::kStandardError);
  // A file that holds the clip's bytes already is kept as it is: its
  // mode, its time and its other names with it.
  if (!stream &&
      (read != nullptr ? FileHolds(path, data, size, &unread) == Holds::kSame
                       : IsFileHolding(path, data, size))) {
    return Found::kSame;
  }
  // A longer file whose first bytes are the clip's: its source, as sonabind
  // cut it.
  const ReadDescriptor file = size < kMaxClipSize || stream
                                  ? ReadDescriptor()
                                  : OpenWithoutWaiting(path);
  std::vector<unsigned char> bytes(size + 1);
  std::size_t got = 0;
  if (file && ReadFully(file.get(), bytes.data(), bytes.size(), &got) &&
      got == size + 1 && std::equal(data, data + size, bytes.begin())) {
    return Found::kSource;
  }
  if (read == nullptr) return Found::kOther;
  *what = ReadByRun(*read);
  return Found::kReadByRun;
}

// What trying one name for a pending clip came to.
enum class Tried {
  kPlaced,  // its file is under the name, or a file kept there (*placed)
  kShared,  // a clip of this run under the name holds the same bytes
  kTaken,   // one of this run's clips holds other bytes there, an alias, or
            // a file that the run reads
  kError,
};

// Why the entry at path is one that no run of this user's replaces, -f or
// not, as a sentence's start ("'out/DIT.WAV' is a folder"); "" where it may
// be replaced, or is none.
std::string Unreplaceable(const std::string& path) {
  PathStatus entry;
  if (!StatusOfEntry(path, &entry) || !entry.exists) return "";
  if (entry.is_folder) return "'" + path + "' is a folder";
  std::string target, refused;
  if (!FollowLinks(path, &target, &refused) && !refused.empty()) {
    return RefusalReason({Refused::kAnotherUsersLink, refused});
  }
  // A sticky folder lets only a file's owner, the folder's or root rename
  // over it, though it takes new files.
  if (entry.owner != RunningUser() && MayCreateIn(FolderOf(path)) &&
      !MayReplaceIn(path)) {
    return "'" + path +
           "' is another user's file, which this run may not "
           "replace";
  }
  return "";
}

// Settles a name whose file is one to keep (Found, not kOther), for a clip
// of size bytes: kTaken for a file that the run reads, *placed telling it
// where it is the first name passed over; kPlaced as kUnchanged for the
// clip's source.
Tried Keep(const ExtractionState& state, Found found, const std::string& what,
           const std::string& name, std::size_t size, Placed* placed) {
  if (found == Found::kReadByRun) {
    if (placed->passed_over.empty()) {
      placed->passed_over = "'" + state.folder + "/" + name + "' is " + what;
    }
    return Tried::kTaken;
  }
  placed->status = ExtractStatus::kUnchanged;
  placed->identified = false;  // the file there, not one written
  if (found == Found::kSame) return Tried::kPlaced;
  placed->note = "'" + state.folder + "/" + name +
                 "' is the file that its clip was cut from, longer than " +
                 std::to_string(size) + " bytes: it is kept";
  return Tried::kPlaced;
}

// Tries name for the pending clip. A name is free when neither DOS nor
// the file system finds one of this run's clips under it, nor a file that
// the run reads, and the file system takes it: no run overwrites a file
// that it wrote, or reads. A file that -f would replace is looked at first;
// without -f the file system is asked only when it refuses the name. The
// file written first, for the name the clip wants, is used by the first
// try; later ones write anew.
Tried TryName(ExtractionState* state, PendingClip* pending,
              const std::string& name, Placed* placed,
              const ExtractedClip** ours, std::string* error) {
  const auto* data =
      reinterpret_cast<const unsigned char*>(pending->data.data());
  const std::size_t size = pending->data.size();
  const std::unique_ptr<ReplacementFile> file = std::move(pending->file);
  *ours = OursByName(*state, name);
  bool found = true;
  std::string what;
  Refusal refusal;
  // Another user's link or pipe is theirs: the clip goes beside it.
  const auto refused = [&] {
    if (placed->passed_over.empty()) {
      placed->passed_over = RefusalReason(refusal);
    }
    return Tried::kTaken;
  };
  // Nor is a folder, or a file that no run of this user's may replace,
  // any clip's to take, -f or not: its clip goes beside it.
  const auto kept_there = [&] {
    const std::string kept =
        found ? Unreplaceable(state->folder + "/" + name) : "";
    if (kept.empty()) return false;
    if (placed->passed_over.empty()) placed->passed_over = kept;
    return true;
  };
  if (*ours == nullptr && state->overwrite) {
    // A name to be replaced may lead to one of ours, or to a file to keep.
    if (!OursByIdentity(*state, name, ours, &found, &refusal, error)) {
      return Tried::kError;
    }
    if (refusal.why != Refused::kNot) return refused();
    if (*ours == nullptr && kept_there()) return Tried::kTaken;
    const Found there = *ours == nullptr && found
                            ? WhatIsFound(*state, name, data, size, &what)
                            : Found::kOther;
    if (there != Found::kOther) {
      return Keep(*state, there, what, name, size, placed);
    }
  }
  if (*ours == nullptr) {
    if (file != nullptr) {
      CommitClipFile(file.get(), placed, error);
    } else {
      WriteNewClipFile(state->folder, name, data, size, state->overwrite,
                       placed, error);
    }
    if (placed->status != ExtractStatus::kExists) {
      return placed->status == ExtractStatus::kError ? Tried::kError
                                                     : Tried::kPlaced;
    }
    // Taken: by one of ours under a name that the disk folds into this
    // one, by another file, or by no file (a FAT disk's 8.3 alias).
    if (!OursByIdentity(*state, name, ours, &found, &refusal, error)) {
      return Tried::kError;
    }
    if (refusal.why != Refused::kNot) return refused();
    if (*ours == nullptr && (!found || kept_there())) return Tried::kTaken;
    if (*ours == nullptr) {
      const Found there = WhatIsFound(*state, name, data, size, &what);
      if (there != Found::kOther) {
        return Keep(*state, there, what, name, size, placed);
      }
      if (IsFileHolding(state->folder + "/" + name, data, size)) {
        placed->status = ExtractStatus::kUnchanged;
        placed->identified = false;  // the file there, not the one written
      }
      return Tried::kPlaced;
    }
  }
  switch (ClipHolds(*state, **ours, data, size, pending->hash, error)) {
    case Holds::kSame:
      return Tried::kShared;
    case Holds::kOther:
      return Tried::kTaken;
    case Holds::kUnreadable:
      break;
  }
  return Tried::kError;
}

// The name that MORSE.LST gives the clip placed as file_name: the list's
// own bytes where the file has the name that they read as, so that the
// list stays in its code page; else the file's stem.
std::string ListedName(const ExtractionState& state, const PendingClip& pending,
                       const std::string& file_name) {
  std::string stem = Stem(file_name);
  if (!pending.has_clip_name || file_name != pending.wanted) return stem;
  std::string last_part = LastPart(pending.clip_name);
  return stem == NameText(last_part, state.code_page) ? last_part : stem;
}

// Records a clip placed as file_name under both indexes, so that no later
// clip takes its name; false with *error set when its file can't be
// looked up.
bool Remember(ExtractionState* state, const PendingClip& pending,
              const std::string& file_name, const std::string& listed,
              const Placed& placed, std::string* error) {
  FileIdentity identity = placed.identity;
  bool found = placed.identified;
  if (!found && !IdentityOfName(state->folder + "/" + file_name, &found,
                                &identity, error)) {
    return false;
  }
  const std::string key = FoldCase(file_name);
  state->by_folded_name[key] = {file_name, listed, pending.data.size(),
                                pending.hash};
  if (found) state->by_identity[{identity.volume, identity.file}] = key;
  return true;
}

// Counts a clip that came to status.
void Count(ExtractStatus status, ExtractionState* state) {
  if (status == ExtractStatus::kWritten) ++state->written;
  if (status == ExtractStatus::kUnchanged) ++state->kept;
  if (status == ExtractStatus::kExists) ++state->refused;
}

// Names the pending clip, its data on the disk: as it wanted, unless that
// name is taken, then "NAME~2.WAV" and on; and lists it.
ExtractStatus NameClip(ExtractionState* state, PendingClip* pending,
                       Findings* findings, std::string* file_name,
                       std::string* error) {
  std::string name = pending->wanted;
  Placed placed;
  const ExtractedClip* ours = nullptr;
  for (std::uint64_t n = 2;; ++n) {
    switch (TryName(state, pending, name, &placed, &ours, error)) {
      case Tried::kError:
        return ExtractStatus::kError;
      case Tried::kShared:
        return ListShared(state, *ours, file_name);
      case Tried::kTaken:
        name = WavFileName(Stem(pending->wanted) + "~" + std::to_string(n));
        continue;
      case Tried::kPlaced:
        break;
    }
    break;
  }
  if (!placed.passed_over.empty()) {
    findings->Note(placed.passed_over + ": its clip is written as '" + name +
                   "'");
  }
  TellWritten(*state, placed.status, name, placed.note, findings);
  Count(placed.status, state);
  const std::string listed = ListedName(*state, *pending, name);
  // Listed before it is remembered: a run that stops there leaves a
  // MORSE.LST of every clip that is in the folder.
  state->list.append(listed).append("\r\n");
  if ((placed.status == ExtractStatus::kWritten ||
       placed.status == ExtractStatus::kUnchanged) &&
      !Remember(state, *pending, name, listed, placed, error)) {
    return ExtractStatus::kError;
  }
  *file_name = name;
  return placed.status;
}

// True when the pending clips are to be named now: a batch of the size
// given, or as the header says.
bool BatchIsDone(const Extraction& extraction) {
  const ExtractionState& state = *extraction.state;
  const std::size_t clips = state.pending.size();
  if (extraction.batch != 0) return clips >= extraction.batch;
  if (clips >= state.most_in_batch || state.pending_bytes >= kBatchBytes) {
    return true;
  }
  return clips >= kBatchClips &&
         std::chrono::steady_clock::now() - state.batch_began >=
             state.last_sync;
}

// Syncs the pending clips' data to the disk, all at once, then names each
// in turn; the status and *file_name are the last one's.
ExtractStatus NameBatch(ExtractionState* state, Findings* findings,
                        std::string* file_name, std::string* error) {
  std::vector<PendingClip> batch;
  batch.swap(state->pending);
  state->pending_bytes = 0;
  std::vector<ReplacementFile*> files(batch.size());
  std::transform(batch.begin(), batch.end(), files.begin(),
                 [](const PendingClip& pending) { return pending.file.get(); });
  const auto began = std::chrono::steady_clock::now();
  if (!SyncReplacements(files.data(), files.size(), error)) {
    return ExtractStatus::kError;
  }
  state->last_sync = std::chrono::steady_clock::now() - began;
  ExtractStatus named = ExtractStatus::kPending;
  for (PendingClip& pending : batch) {
    named = NameClip(state, &pending, findings, file_name, error);
    if (named == ExtractStatus::kError) break;
  }
  return named;
}

}  // namespace

namespace {

// Removes from folder, under its lock, the temporaries that runs now gone
// left of clips and of MORSE.LST (".NAME.WAV.sonabind-x7Qp2a").
void RemoveLeftClipTemporaries(const std::string& folder) {
  std::vector<std::string> names;
  if (!ListFolder(folder, &names)) return;
  // ".NAME.WAV.sonabind-x7Qp2a": the base between the dot and the mark.
  const std::size_t tail = sizeof kTemporaryMark - 1 + 6;
  const std::string suffix = LowerAscii(kWavSuffix);
  std::vector<std::string> bases;
  for (const std::string& name : names) {
    if (name.size() <= tail + 1) continue;
    const std::string base = name.substr(1, name.size() - tail - 1);
    const bool ours =
        base == kRebuildListName ||
        (base.size() > suffix.size() &&
         LowerAscii(base.substr(base.size() - suffix.size())) == suffix);
    if (ours) bases.push_back(base);
  }
  RemoveLeftTemporaries(folder, bases, &names);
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
  // Every name that Windows keeps for a device (COM0 too, and COM² from a
  // code page's superscript) gets a '_' before its first dot: a rebuild on
  // Windows opens the file, not the device.
  if (IsDeviceName(stem)) {
    stem.insert(std::min(stem.find('.'), stem.size()), "_");
  }
  return WavFileName(stem);
}

ExtractStatus WriteClipFile(const std::string& folder, const std::string& name,
                            const unsigned char* data, std::size_t size,
                            bool overwrite, std::string* note,
                            std::string* error) {
  // One that holds the bytes already is kept as it is, with -f too.
  if (overwrite && IsFileHolding(folder + "/" + name, data, size)) {
    return ExtractStatus::kUnchanged;
  }
  Placed placed;
  WriteNewClipFile(folder, name, data, size, overwrite, &placed, error);
  *note = placed.note;
  if (placed.status == ExtractStatus::kExists &&
      IsFileHolding(folder + "/" + name, data, size)) {
    return ExtractStatus::kUnchanged;
  }
  return placed.status;
}

bool StartExtraction(const std::string& folder, bool overwrite,
                     CodePage code_page, RunFiles* files,
                     Extraction* extraction, std::string* error) {
  // No folder on the way is another user's link, before one is made.
  Refusal refusal;
  if (!CheckFoldersOnTheWay(folder + "/", &refusal)) {
    *error = RefusalError("cannot write into", folder, refusal);
    return false;
  }
  if (!MakeFolders(folder)) {
    *error = SystemError("cannot make folder", folder, errno);
    return false;
  }
  if (!CheckFoldersOnTheWay(folder + "/", &refusal)) {  // made meanwhile
    *error = RefusalError("cannot write into", folder, refusal);
    return false;
  }
  if (!files->LockFolder(folder + "/", error)) return false;
  RemoveLeftClipTemporaries(folder + "/");
  extraction->state = std::make_unique<ExtractionState>();
  extraction->state->files = files;
  extraction->state->folder = folder;
  extraction->state->overwrite = overwrite;
  extraction->state->code_page = code_page;
  extraction->state->most_in_batch = std::max<std::size_t>(
      1, std::min<std::size_t>(4096, OpenFilesAllowed() / 2));
  return true;
}

ExtractStatus ExtractClip(Extraction* extraction, const ClipRecord& record,
                          const std::string* clip_name, std::string* file_name,
                          Findings* findings, std::string* error) {
  ExtractionState* const state = extraction->state.get();
  if (record.size > kMaxClipSize) {
    CannotRebuild(state, RecordName(record.number) + " holds " +
                             std::to_string(record.size) +
                             " bytes, more than sonabind stores");
  }
  PendingClip pending;
  pending.has_clip_name = clip_name != nullptr;
  if (clip_name != nullptr) pending.clip_name = *clip_name;
  pending.wanted =
      clip_name != nullptr
          ? ExtractedClipName(*clip_name, record.number, state->code_page)
          : NumberedClipName(record.number);
  pending.hash = Fnv1a(record.data, record.present);
  file_name->clear();
  // With nothing pending, a clip that this run wrote before is listed at
  // once, and no file is written for it.
  const ExtractedClip* earlier =
      state->pending.empty() ? OursByName(*state, pending.wanted) : nullptr;
  if (earlier != nullptr) {
    switch (ClipHolds(*state, *earlier, record.data, record.present,
                      pending.hash, error)) {
      case Holds::kSame:
        return ListShared(state, *earlier, file_name);
      case Holds::kOther:
        break;
      case Holds::kUnreadable:
        return ExtractStatus::kError;
    }
  }
  pending.data.assign(reinterpret_cast<const char*>(record.data),
                      record.present);
  pending.file = std::make_unique<ReplacementFile>();
  if (!CreateReplacement(state->folder + "/" + pending.wanted,
                         ClipFileOptions(state->overwrite), pending.file.get(),
                         error) ||
      !WriteReplacement(pending.file.get(), record.data, record.present,
                        error)) {
    return ExtractStatus::kError;
  }
  // A temporary with a name is named at once: a signal removes one only.
  const bool named_temporary = !IsUnnamed(*pending.file);
  if (state->pending.empty())
    state->batch_began = std::chrono::steady_clock::now();
  state->pending_bytes += record.present;
  state->pending.push_back(std::move(pending));
  if (!named_temporary && !BatchIsDone(*extraction)) {
    return ExtractStatus::kPending;
  }
  return NameBatch(state, findings, file_name, error);
}

void SkipTruncatedRecord(Extraction* extraction, const ClipRecord& record) {
  CannotRebuild(extraction->state.get(),
                "the bank ends inside " + RecordName(record.number));
}

namespace {

// True when the file at path holds the first whole lines of list, as a run
// that stopped early leaves MORSE.LST: a run of the same job takes it on.
bool HoldsFirstLinesOf(const std::string& path, const std::string& list) {
  OpenedFile opened;
  const ReadDescriptor file = OpenWithoutWaiting(path, &opened);
  if (!opened.regular) return false;  // a pipe is waited on by no run
  std::string held(list.size() + 1, '\0');
  std::size_t got = 0;
  if (!file || !ReadFully(file.get(), held.data(), held.size(), &got)) {
    return false;
  }
  held.resize(got);
  const bool whole_lines =
      got == 0 || (got >= 2 && held.compare(got - 2, 2, "\r\n") == 0);
  return whole_lines && got <= list.size() && list.compare(0, got, held) == 0;
}

// Writes MORSE.LST as it stands, under the overwrite rule; one that an
// earlier run of the job left, stopped early, is replaced without -f.
ExtractStatus WriteList(ExtractionState* state, Findings* findings,
                        std::string* error) {
  const auto* bytes =
      reinterpret_cast<const unsigned char*>(state->list.data());
  std::string what;
  if (WhatIsFound(*state, kRebuildListName, bytes, 0, &what) ==
      Found::kReadByRun) {
    findings->Refusal("'" + state->folder + "/" + kRebuildListName + "' is " +
                      what + ": no " + kRebuildListName +
                      " is written in its place, with or without -f");
    state->list_written = ExtractStatus::kReadByRun;
    return state->list_written;
  }
  // A folder or another user's file in its place stays, -f or not.
  const std::string kept =
      Unreplaceable(state->folder + "/" + kRebuildListName);
  if (!kept.empty()) {
    findings->Refusal(kept + ": no " + std::string(kRebuildListName) +
                      " is written in its place, with or without -f");
    state->list_written = ExtractStatus::kReadByRun;
    return state->list_written;
  }
  std::string note;
  ExtractStatus written =
      WriteClipFile(state->folder, kRebuildListName, bytes, state->list.size(),
                    state->overwrite, &note, error);
  if (written == ExtractStatus::kExists &&
      HoldsFirstLinesOf(state->folder + "/" + kRebuildListName, state->list)) {
    written = WriteClipFile(state->folder, kRebuildListName, bytes,
                            state->list.size(), true, &note, error);
  }
  if (written != ExtractStatus::kError) {
    TellWritten(*state, written, kRebuildListName, note, findings);
  }
  state->list_written = written;
  return written;
}

}  // namespace

ExtractStatus FinishExtraction(Extraction* extraction, Findings* findings,
                               std::string* error) {
  ExtractionState* const state = extraction->state.get();
  std::string unused;
  if (!state->pending.empty() &&
      NameBatch(state, findings, &unused, error) == ExtractStatus::kError) {
    return ExtractStatus::kError;
  }
  const ExtractStatus written = WriteList(state, findings, error);
  if (written == ExtractStatus::kError) return written;
  // The clips' names and the list's, synced once for all of them.
  if (!SyncFolder(state->folder)) {
    findings->Note(SystemError("cannot sync the folder", state->folder, errno));
  }
  if (!state->unrebuildable.empty()) {
    findings->Problem("'" + state->folder + "/" + kRebuildListName +
                      "' cannot rebuild this bank: " + state->unrebuildable);
  }
  return written;
}

bool StopExtraction(Extraction* extraction, Findings* findings) {
  ExtractionState* const state = extraction->state.get();
  std::string unused, error;
  // What can still be named and listed is; what can't stays unnamed.
  if (!state->pending.empty()) {
    (void)NameBatch(state, findings, &unused, &error);
  }
  if (state->written + state->kept == 0) return false;
  if (WriteList(state, findings, &error) == ExtractStatus::kError) {
    state->list_written = ExtractStatus::kError;
  }
  (void)SyncFolder(state->folder);
  return true;
}

std::string ExtractionSummary(const Extraction& extraction,
                              const MessageSink& messages) {
  const ExtractionState& state = *extraction.state;
  const bool list_written = state.list_written == ExtractStatus::kWritten;
  const bool list_there = state.list_written == ExtractStatus::kUnchanged;
  const std::uint64_t refused =
      state.refused + (state.list_written == ExtractStatus::kExists ? 1 : 0);
  // The files of a fate as a phrase: "62 clips and MORSE.LST".
  const auto files = [](std::uint64_t clips, bool list) {
    std::string phrase = clips > 0 ? Clips(clips) : "";
    if (list) {
      phrase += (phrase.empty() ? "" : " and ") + std::string(kRebuildListName);
    }
    return phrase;
  };
  const std::string written = files(state.written, list_written);
  const std::string there = files(state.kept, list_there);
  std::string summary = written.empty()
                            ? "wrote nothing to " + state.folder
                            : "wrote " + written + " to " + state.folder;
  if (!there.empty()) {
    const bool one = state.kept + (list_there ? 1 : 0) == 1;
    summary += (written.empty() ? ": " : "; ") + there +
               (one ? " was there already" : " were there already");
  }
  if (state.list_written == ExtractStatus::kReadByRun) {
    summary += std::string("; ") + kRebuildListName + " was not written";
  }
  if (refused == 1) {
    summary += "; 1 file was kept in place of its new one (-f overwrites it)";
  } else if (refused > 1) {
    summary += "; " + std::to_string(refused) +
               " files were kept in place of their new ones (-f overwrites "
               "them)";
  }
  // The list's own bytes, kept where they name the files, are read in
  // DOS's default code page unless the rebuild is told otherwise.
  if ((list_written || list_there) && state.code_page != CodePage::k437 &&
      !IsUtf8(state.list)) {
    const int number = static_cast<int>(state.code_page);
    summary += std::string("; ") + kRebuildListName +
               " keeps names in code page " + std::to_string(number) + ": " +
               messages.CodePageAdvice({number}) + " to rebuild the bank";
  }
  return summary;
}
