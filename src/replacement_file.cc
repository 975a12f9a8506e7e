/*
 * Collects a file's new contents in a temporary and puts them at the destination on commit.
 * CreateReplacement must succeed first; bytes then enter through WriteReplacement, or by filling
 * the room that ReserveReplacement returns and counting it with AppendReserved, and
 * CommitReplacement comes last. ReplacementFile carries the state between these calls: an empty
 * temporary means there is no temporary name to remove, and a rewrite_fd of 0 or more means the
 * target will be overwritten, not renamed over.
 */
#include "replacement_file.h"

#include <cerrno>
#include <cstring>

#include "host.h"

namespace {

// Large writes: a bank of many small clips leaves in few system calls.
constexpr std::size_t kWriteBufferSize = std::size_t{256} * 1024;

std::string BaseOf(const std::string& path) {
  return path.substr(FolderOf(path).size());
}

bool Flush(ReplacementFile* file, std::string* error) {
  if (file->buffered == 0) return true;
  if (!WriteAll(file->fd, file->data, file->buffered)) {
    *error = SystemError("cannot write", file->destination, errno);
    return false;
  }
  file->buffered = 0;
  return true;
}

// Gives an unnamed new file a fresh name beside the target, like
// ".MORSE.DAT.x7Qp2a", for the rename over it.
bool NameBesideTarget(ReplacementFile* file) {
  const std::string folder = FolderOf(file->target);
  const std::string base = BaseOf(file->target);
  for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
    file->temporary = TemporaryName(folder, base);
    // Registered before the name exists, so that a signal arriving just after the naming doesn't
    // leave the file behind; a failed try withdraws it again.
    RemoveOnSignal(file->temporary.c_str());
    if (NameTemporary(file->fd, file->temporary)) return true;
    RemoveOnSignal(nullptr);
    if (errno != EEXIST) break;
  }
  // The name is cleared because it isn't this file's: the destructor would otherwise remove
  // whatever holds it. errno is kept across that for the caller's message.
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
  // Saved at once, since the close below can change errno; the message gives the copy's error if
  // the copy failed, otherwise the close's.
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
  return CommitStatus::kCommitted;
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
  file->target = destination;
  std::string refused;
  if (options.follow_links &&
      !FollowLinks(destination, &file->target, &refused)) {
    *error = refused.empty()
                 ? SystemError("cannot create", destination, errno)
                 : "cannot replace '" + destination + "': '" + refused +
                       "' is another user's link in a shared folder";
    return false;
  }
  // Without following links the name itself is replaced, whatever it is;
  // the rename says whether it can be.
  PathStatus status;
  if (options.follow_links && !StatusOf(file->target, &status)) {
    *error = SystemError("cannot create", destination, errno);
    return false;
  }
  const bool replacing = status.exists;
  std::string folder = FolderOf(file->target);
  if (replacing) {
    if (status.is_folder) {
      *error = SystemError("cannot replace", destination, EISDIR);
      return false;
    }
    if (!status.is_regular) {
      *error = "cannot replace '" + destination + "': not a regular file";
      return false;
    }
    if (!MayWrite(file->target)) {
      *error = SystemError("cannot replace", destination, errno);
      return false;
    }
    // This target can be written but not renamed over, so it is opened now, before any data is
    // accepted, and the temporary goes to another folder until the commit copies it across.
    if (options.rewrite_in_place && !MayReplaceIn(file->target)) {
      file->rewrite_fd = OpenForRewrite(file->target);
      if (file->rewrite_fd < 0) {
        *error = SystemError("cannot replace", destination, errno);
        return false;
      }
      folder = TemporaryFolder();
    }
  }

  file->fd = CreateTemporary(folder, BaseOf(file->target), &file->temporary);
  if (file->fd < 0) {
    *error = SystemError("cannot create", destination, errno);
    return false;
  }
  if (!file->temporary.empty()) RemoveOnSignal(file->temporary.c_str());
  if (replacing && file->rewrite_fd < 0 && !SetMode(file->fd, status.mode)) {
    *error = SystemError("cannot create", destination, errno);
    return false;
  }
  if (options.buffered) {
    // The offset is added to the size so that kWriteBufferSize bytes stay usable behind it: with
    // an offset of 62, 262206 bytes are allocated and 262144 can be filled.
    file->buffer = NewAlignedBlock(options.buffer_offset + kWriteBufferSize);
    file->data = file->buffer.get() + options.buffer_offset;
  }
  file->buffered = 0;
  return true;
}

bool WriteReplacement(ReplacementFile* file, const void* data, std::size_t size,
                      std::string* error) {
  if (size == 0) return true;  // data may then be null, as for an empty clip
  // buffered must not exceed kWriteBufferSize, or the subtraction wraps. With 262000 bytes held,
  // 144 more still fit and 145 cause a flush.
  if (file->buffer && size <= kWriteBufferSize - file->buffered) {
    std::memcpy(file->data + file->buffered, data, size);
    file->buffered += size;
    return true;
  }
  if (!Flush(file, error)) return false;
  // The buffer is empty now, so the repeated call copies into it and recurses no further. Larger
  // data, or any without a buffer, is written directly.
  if (file->buffer && size < kWriteBufferSize) {
    return WriteReplacement(file, data, size, error);
  }
  if (WriteAll(file->fd, data, size)) return true;
  *error = SystemError("cannot write", file->destination, errno);
  return false;
}

// Needs a file created with options.buffered and a size of at most kWriteBufferSize, as a flush
// frees no more than that. The next flush reuses the room, so fill and count it before then. Size
// 0 never flushes and gives the place of the next byte.
unsigned char* ReserveReplacement(ReplacementFile* file, std::size_t size,
                                  std::string* error) {
  if (size > kWriteBufferSize - file->buffered && !Flush(file, error)) {
    return nullptr;
  }
  return reinterpret_cast<unsigned char*>(file->data + file->buffered);
}

// Nothing is checked here: size must not exceed the room last reserved, or buffered runs past the
// end of the buffer.
void AppendReserved(ReplacementFile* file, std::size_t size) {
  file->buffered += size;
}

CommitStatus CommitReplacement(ReplacementFile* file, std::string* note,
                               std::string* error) {
  note->clear();
  if (!Flush(file, error)) return CommitStatus::kFailed;
  if (file->rewrite_fd >= 0) return RewriteInPlace(file, note, error);
  // On the disk before it takes the destination's place.
  if (!SyncData(file->fd)) {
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
  // temporary is empty here if the file was named straight as its target, and no rename is due. If
  // the rename fails it stays set, so that the destructor removes the file.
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
  // The new file is already in place, so a failed sync becomes a note and the commit still counts.
  if (file->options.sync_folder && !SyncFolder(FolderOf(file->target))) {
    *note = SystemError("cannot sync the folder of", file->destination, errno);
  }
  return CommitStatus::kCommitted;
}
