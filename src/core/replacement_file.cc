#include "replacement_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "error_text.h"
#include "host.h"

namespace {

// Large writes: a bank of many small clips leaves in few system calls.
constexpr std::size_t kWriteBufferSize = std::size_t{256} * 1024;

std::string BaseOf(const std::string& path) {
  return path.substr(FolderOf(path).size());
}

bool Flush(ReplacementFile* file, std::string* error) {
  if (file->unwritten == 0) return true;
  if (!WriteAll(file->fd, file->data, file->unwritten)) {
    *error = SystemError("cannot write", file->destination, errno);
    return false;
  }
  file->unwritten = 0;
  return true;
}

// Gives an unnamed new file a fresh name beside the target, like
// ".MORSE.DAT.x7Qp2a", for the rename over it.
bool NameBesideTarget(ReplacementFile* file) {
  const std::string folder = FolderOf(file->target);
  const std::string base = BaseOf(file->target);
  for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
    file->temporary = TemporaryName(folder, base);
    RemoveOnSignal(file->temporary.c_str());
    if (NameTemporary(file->fd, file->temporary)) return true;
    RemoveOnSignal(nullptr);
    if (errno != EEXIST) break;
  }
  const int error_number = errno;
  file->temporary.clear();
  errno = error_number;
  return false;
}

// Copies the finished new file into the target, which keeps its own name,
// folder entry and mode.
CommitStatus RewriteInPlace(ReplacementFile* file, std::string* note,
                            std::string* error) {
  const bool copied = CopyInto(file->fd, file->rewrite_fd);
  const int copy_error = errno;
  const bool closed = CloseWritten(file->rewrite_fd);
  file->rewrite_fd = -1;
  if (!copied || !closed) {
    *error = SystemError("cannot write", file->destination,
                         copied ? errno : copy_error) +
             "; it may be incomplete";
    return CommitStatus::kFailed;
  }
  *note = "'" + file->destination +
          "' was rewritten in place: its folder lets no new file take its "
          "place";
  // The file keeps its owner and mode: say so where neither is the run's.
  // Its mode as it is now: the kernel drops set-user-ID and set-group-ID
  // from a file that another user writes.
  PathStatus now;
  if (file->rewritten_owner != RunningUser() && StatusOf(file->target, &now)) {
    std::string mode = "0000";  // four octal digits, as chmod takes them
    for (std::size_t digit = 0; digit < mode.size(); ++digit) {
      mode[mode.size() - 1 - digit] =
          static_cast<char>('0' + ((now.mode >> (3 * digit)) & 7));
    }
    *note += "; it stays another user's file, with the mode they gave it (" +
             mode + ")";
  }
  return CommitStatus::kCommitted;
}

// Sets file->target, the file that the destination names (links followed
// when the options say so), and *replaced to its status. False with
// *error set when it is there but must not be replaced.
bool ResolveTarget(ReplacementFile* file, PathStatus* replaced,
                   std::string* error) {
  const std::string& destination = file->destination;
  file->target = destination;
  // No file is written in a folder that another user may change, nor
  // through one: whatever they put in its place would take the write.
  Refusal refusal;
  if (!CheckFoldersOnTheWay(destination, &refusal)) {
    *error = RefusalError("cannot write", destination, refusal);
    return false;
  }
  if (!file->options.follow_links) {
    // The name itself is replaced, whatever it is; the rename says
    // whether it can be. A plain file's mode is kept, as far as it may be;
    // a link's or another kind's is none that a new file takes.
    if (!StatusOfEntry(destination, replaced) || !replaced->is_regular) {
      *replaced = PathStatus();
    }
    return true;
  }
  std::string refused;
  if (!FollowLinks(destination, &file->target, &refused)) {
    Refusal link;
    link.why = Refused::kAnotherUsersLink;
    link.path = refused;
    *error = refused.empty()
                 ? SystemError("cannot create", destination, errno)
                 : RefusalError("cannot replace", destination, link);
    return false;
  }
  if (file->target != destination &&
      !CheckFoldersOnTheWay(file->target, &refusal)) {
    *error = RefusalError("cannot write", destination, refusal);
    return false;
  }
  if (!StatusOf(file->target, replaced)) {
    *error = SystemError("cannot create", destination, errno);
    return false;
  }
  // A file that is to be kept needs no rights: the commit says kExists.
  if (!replaced->exists || !file->options.replace_existing) return true;
  if (replaced->is_folder) {
    *error = SystemError("cannot replace", destination, EISDIR);
    return false;
  }
  if (!replaced->is_regular) {
    *error = "cannot replace '" + destination + "': not a regular file";
    return false;
  }
  if (!MayWrite(file->target)) {
    *error = SystemError("cannot replace", destination, errno);
    return false;
  }
  return true;
}

// Why the file of that status at the target can't be rewritten in place,
// where its folder takes no new file in its place; "" where it can.
std::string RewriteRefusal(const ReplacementFile& file,
                           const PathStatus& replaced) {
  const std::string why = "cannot replace '" + file.destination +
                          "': its folder takes no new file in its place, and ";
  // A file of more than one name would change under its others too.
  if (replaced.links > 1) {
    return why + "it has " + std::to_string(replaced.links) +
           " names (hard links), which a rewrite in place would change too";
  }
  return "";
}

// Sets *folder to where the new file is made: beside the target, or in the
// temporary folder when the target's own folder refuses a new file in its
// place and the target is to be rewritten in place (opened here).
bool ChooseFolder(ReplacementFile* file, const PathStatus& replaced,
                  std::string* folder, std::string* error) {
  *folder = FolderOf(file->target);
  // Rewriting is replacing: never for a file that is to be kept.
  if (!replaced.exists || !file->options.rewrite_in_place ||
      !file->options.replace_existing || MayReplaceIn(file->target)) {
    return true;
  }
  *error = RewriteRefusal(*file, replaced);
  if (!error->empty()) return false;
  file->rewrite_fd = OpenForRewrite(file->target);
  file->rewritten_owner = replaced.owner;
  if (file->rewrite_fd < 0) {
    *error = SystemError("cannot replace", file->destination, errno);
    return false;
  }
  // The file keeps its name and its mode, but never set-user-ID or
  // set-group-ID bits through new bytes: the owner's are dropped here, and
  // another user's file, whose mode the user may not change, loses them as
  // the kernel writes into it.
  if ((replaced.mode & 07000u) != 0) {
    (void)SetMode(file->rewrite_fd, replaced.mode & 0777u);
  }
  *folder = TemporaryFolder();
  return true;
}

// Makes the new file in folder, with the replaced file's mode, and its
// buffer.
bool CreateNewFile(ReplacementFile* file, const std::string& folder,
                   const PathStatus& replaced, std::string* error) {
  file->fd = CreateTemporary(folder, BaseOf(file->target), &file->temporary);
  if (file->fd < 0) {
    // A file to be rewritten in place is built in the temporary folder
    // first: that folder is the one that refused, not the file's own.
    *error = file->rewrite_fd >= 0
                 ? SystemError("cannot build the new '" + file->destination +
                                   "' in the temporary folder",
                               folder, errno)
                 : SystemError("cannot create", file->destination, errno);
    return false;
  }
  if (!file->temporary.empty()) RemoveOnSignal(file->temporary.c_str());
  // The mode of the file named, else the replaced file's, as far as it
  // may be kept; else the usual one for a new file.
  const PathStatus& kept =
      file->options.mode_of != nullptr ? *file->options.mode_of : replaced;
  int mode = -1;
  if ((kept.exists && file->rewrite_fd < 0 &&
       !ModeToKeep(kept, file->fd, &mode)) ||
      (mode >= 0 && !SetMode(file->fd, static_cast<unsigned>(mode)))) {
    *error = SystemError("cannot create", file->destination, errno);
    return false;
  }
  if (file->options.buffer_writes) {
    file->buffer =
        NewAlignedBlock(file->options.buffer_offset + kWriteBufferSize);
    file->data = file->buffer.get() + file->options.buffer_offset;
  }
  file->unwritten = 0;
  return true;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  // Dropped, not committed: nothing of it is kept, so a failure to close
  // or remove it loses nothing and has no one to tell.
  if (fd >= 0) CloseDiscarded(fd);
  if (rewrite_fd >= 0) CloseDiscarded(rewrite_fd);
  if (!temporary.empty()) (void)RemoveFile(temporary);
  RemoveOnSignal(nullptr);
}

bool CreateReplacement(const std::string& destination,
                       const ReplaceOptions& options, ReplacementFile* file,
                       std::string* error) {
  file->destination = destination;
  file->options = options;
  PathStatus replaced;
  std::string folder;
  if (!ResolveTarget(file, &replaced, error) ||
      !ChooseFolder(file, replaced, &folder, error)) {
    return false;
  }
  return CreateNewFile(file, folder, replaced, error);
}

bool MayCreateReplacement(const std::string& destination,
                          const ReplaceOptions& options, std::string* error) {
  ReplacementFile file;
  file.destination = destination;
  file.options = options;
  PathStatus replaced;
  if (!ResolveTarget(&file, &replaced, error)) return false;
  if (!replaced.exists) {
    if (MayCreateIn(FolderOf(file.target))) return true;
    *error = SystemError("cannot create", destination, errno);
    return false;
  }
  // ResolveTarget found that the file itself may be written, so it can be
  // rewritten in place where its folder takes no new file.
  if (MayReplaceIn(file.target)) return true;
  if (options.rewrite_in_place && options.replace_existing) {
    *error = RewriteRefusal(file, replaced);
    return error->empty();
  }
  *error = SystemError("cannot replace", destination, EACCES);
  return false;
}

bool WriteReplacement(ReplacementFile* file, const void* data, std::size_t size,
                      std::string* error) {
  if (size == 0) return true;  // data may then be null, as for an empty clip
  if (file->buffer && size <= kWriteBufferSize - file->unwritten) {
    std::memcpy(file->data + file->unwritten, data, size);
    file->unwritten += size;
    return true;
  }
  if (!Flush(file, error)) return false;
  if (file->buffer && size < kWriteBufferSize) {
    return WriteReplacement(file, data, size, error);
  }
  if (WriteAll(file->fd, data, size)) return true;
  *error = SystemError("cannot write", file->destination, errno);
  return false;
}

unsigned char* ReserveReplacement(ReplacementFile* file, std::size_t size,
                                  std::string* error) {
  if (size > kWriteBufferSize - file->unwritten && !Flush(file, error)) {
    return nullptr;
  }
  return reinterpret_cast<unsigned char*>(file->data + file->unwritten);
}

void AppendReserved(ReplacementFile* file, std::size_t size) {
  file->unwritten += size;
}

bool ReadBackReplacement(ReplacementFile* file, std::uint64_t offset,
                         void* data, std::size_t size, std::string* error) {
  if (!Flush(file, error)) return false;
  std::size_t got = 0;
  const bool read = ReadFullyAt(file->fd, offset, data, size, &got);
  if (read && got == size) return true;
  *error =
      SystemError("cannot read back", file->destination, read ? EIO : errno);
  return false;
}

bool SyncReplacements(ReplacementFile* const* files, std::size_t count,
                      std::string* error) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!Flush(files[i], error)) return false;
  }
  // A sync of each file flushes the disk's cache once for each.
  if (count > 1 && SyncFileSystem(files[0]->fd)) return true;
  for (std::size_t i = 0; i < count; ++i) StartWriteback(files[i]->fd);
  for (std::size_t i = 0; i < count; ++i) {
    if (!SyncData(files[i]->fd)) {
      *error = SystemError("cannot write", files[i]->destination, errno);
      return false;
    }
  }
  return true;
}

CommitStatus CommitReplacement(ReplacementFile* file, std::string* note,
                               std::string* error) {
  note->clear();
  if (!Flush(file, error)) return CommitStatus::kFailed;
  if (file->rewrite_fd >= 0) return RewriteInPlace(file, note, error);
  // On the disk before it takes the destination's place.
  if (file->options.sync_data && !SyncData(file->fd)) {
    *error = SystemError("cannot write", file->destination, errno);
    return CommitStatus::kFailed;
  }
  const bool unnamed = file->temporary.empty();
  if (!file->options.replace_existing && unnamed) {
    // Named straight as the destination, which must not exist.
    if (!NameTemporary(file->fd, file->target)) {
      if (errno == EEXIST) return CommitStatus::kExists;
      *error = SystemError("cannot create", file->destination, errno);
      return CommitStatus::kFailed;
    }
  } else if (unnamed && !NameBesideTarget(file)) {
    *error = SystemError("cannot create", file->destination, errno);
    return CommitStatus::kFailed;
  }
  const bool closed = CloseWritten(file->fd);
  file->fd = -1;
  if (!closed) {
    *error = SystemError("cannot write", file->destination, errno);
    return CommitStatus::kFailed;
  }
  if (!file->temporary.empty()) {
    const bool moved = file->options.replace_existing
                           ? RenameOver(file->temporary, file->target)
                           : RenameNew(file->temporary, file->target);
    if (!moved) {
      if (errno == EEXIST) return CommitStatus::kExists;
      *error = SystemError("cannot replace", file->destination, errno);
      return CommitStatus::kFailed;
    }
    RemoveOnSignal(nullptr);
    file->temporary.clear();
  }
  if (file->options.sync_folder && !SyncFolder(FolderOf(file->target))) {
    *note = SystemError("cannot sync the folder of", file->destination, errno);
  }
  return CommitStatus::kCommitted;
}

bool IsTemporaryOf(const std::string& name, const std::string& base) {
  constexpr std::size_t kLetters = 6;  // as TemporaryName gives them
  const std::size_t mark = sizeof kTemporaryMark - 1;
  if (name.size() != 1 + base.size() + mark + kLetters || name[0] != '.' ||
      name.compare(1, base.size(), base) != 0 ||
      name.compare(1 + base.size(), mark, kTemporaryMark) != 0) {
    return false;
  }
  return std::all_of(name.end() - kLetters, name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9');
  });
}

void RemoveLeftTemporaries(const std::string& folder,
                           const std::vector<std::string>& bases,
                           const std::vector<std::string>* listed) {
  std::vector<std::string> names;
  if (listed == nullptr && !ListFolder(folder, &names)) return;
  for (const std::string& name : listed != nullptr ? *listed : names) {
    for (const std::string& base : bases) {
      if (!IsTemporaryOf(name, base)) continue;
      // Only a file of the user's own and of one name, as this program
      // makes them: a second name would lose its bytes with this one.
      PathStatus status;
      if (StatusOfEntry(folder + name, &status) && status.is_regular &&
          status.owner == RunningUser() && status.links == 1) {
        (void)RemoveFile(folder + name);
      }
    }
  }
}
