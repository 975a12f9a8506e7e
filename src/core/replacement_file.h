// A file that replaces its destination whole or not at all.
//
// The data goes to a new temporary file: an unnamed one where the host
// allows it, so that even a crash or kill -9 leaves nothing behind, and
// otherwise one named beside the destination, which an interrupt,
// terminate or hang-up signal removes. The commit syncs the data to the
// disk, then puts the file in the destination's place in one rename and
// syncs the folder, so that a power cut leaves the old file or the new one,
// whole. Until the commit the destination stays exactly as it was, and a
// replacement dropped uncommitted leaves no file of its own.
//
// A commit that must not replace an existing file takes the destination's
// name in one step where the file system can; on one with neither such a
// rename nor links (FAT through FUSE) it first takes the name with an
// empty file, which a crash before the rename leaves under that name.
//
// One exception, for a destination that the user may write in a folder
// that refuses a new file in its place (a read-only folder, or a sticky one
// holding another user's file), and that is to be replaced: the whole new
// file is built in the system's temporary folder first and then copied into
// the destination in place. A failure during that copy may leave the
// destination incomplete. A destination that must not be replaced is never
// rewritten.
#ifndef SONABIND_CORE_REPLACEMENT_FILE_H_
#define SONABIND_CORE_REPLACEMENT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "aligned_block.h"
#include "host.h"

struct ReplaceOptions {
  // A symbolic link stays and the file it names is replaced; otherwise the
  // name itself is replaced, whatever it is.
  bool follow_links = true;
  // False: an existing destination is kept, and the commit says kExists.
  bool replace_existing = true;
  // Rewrite in place where the folder refuses a new file (see above); only
  // where replace_existing is set.
  bool rewrite_in_place = true;
  // False: each write goes straight to the file, for data written whole.
  bool buffer_writes = true;
  // Where the buffered bytes start in the buffer's first page, for a caller
  // whose data reads faster into a particular place.
  std::size_t buffer_offset = 0;
  // False: the folder is not synced at the commit; the caller syncs it,
  // once for many files.
  bool sync_folder = true;
  // False: the data is not synced at the commit either; the caller has
  // synced it before, with SyncReplacements.
  bool sync_data = true;
  // The file whose permission bits the new file keeps, as far as they may
  // be kept (host.h's ModeToKeep: never set-user-ID, set-group-ID or
  // sticky, and none of another user's file); nullptr for the replaced
  // file's, or the usual ones for a new file.
  const PathStatus* mode_of = nullptr;
};

struct ReplacementFile {
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();  // discards the new file unless committed

  std::string destination;  // as given; named in messages
  ReplaceOptions options;
  std::string target;     // the file replaced: destination, links followed
  std::string temporary;  // the new file's name while it has one
  int fd = -1;            // the new file
  int rewrite_fd = -1;    // the target, when it is rewritten in place
  std::uint64_t rewritten_owner = 0;  // and its owner, then
  AlignedBlock buffer;
  char* data = nullptr;       // the buffer's bytes, options.buffer_offset in
  std::size_t unwritten = 0;  // bytes of data not yet written
};

enum class CommitStatus {
  kCommitted,  // the destination holds the new data
  kExists,     // replace_existing was off and the destination exists
  kFailed,     // *error says why; the destination is as it was, but for a
               // rewrite in place that failed midway
};

// Starts replacing destination. A new file gets the mode that creating it
// would give (0666 less the umask), and a replaced one keeps its
// permission bits where the user owns it (host.h's ModeToKeep). Fails,
// touching nothing, when the destination is another user's link in a
// shared folder or, where it is to be replaced, is a folder, is not a
// regular file, may not be written, or would be rewritten in place though
// it has more than one name.
bool CreateReplacement(const std::string& destination,
                       const ReplaceOptions& options, ReplacementFile* file,
                       std::string* error);

// True when CreateReplacement and the commit could replace (or create)
// destination, as far as the user's rights and what is there tell, found
// without writing anything; false with *error set as they would set it.
bool MayCreateReplacement(const std::string& destination,
                          const ReplaceOptions& options, std::string* error);

// Appends size bytes; false with *error set if they can't be written.
bool WriteReplacement(ReplacementFile* file, const void* data, std::size_t size,
                      std::string* error);

// Room for size bytes behind the buffered ones, for the caller to build
// them in place; size is at most 256 KiB, and the file must be buffered.
// nullptr with *error set if the bytes buffered before can't be written.
unsigned char* ReserveReplacement(ReplacementFile* file, std::size_t size,
                                  std::string* error);

// Appends size bytes built in the room that ReserveReplacement gave.
void AppendReserved(ReplacementFile* file, std::size_t size);

// Reads back size bytes of the new file from offset on, what is buffered
// written out first; false with *error set if they can't be read.
bool ReadBackReplacement(ReplacementFile* file, std::uint64_t offset,
                         void* data, std::size_t size, std::string* error);

// Writes out what is buffered of each of files, all in one file system,
// and syncs their data to the disk: together, in one sync of the file
// system, where the host can; false with *error set when one fails.
bool SyncReplacements(ReplacementFile* const* files, std::size_t count,
                      std::string* error);

// True when the new file has no name until its commit, so that a crash
// leaves nothing of it.
inline bool IsUnnamed(const ReplacementFile& file) {
  return file.fd >= 0 && file.temporary.empty() && file.rewrite_fd < 0;
}

// Writes out what is buffered, syncs it and puts it in place. *note gets a
// line worth telling the user (a rewrite in place; a folder that could not
// be synced after the rename) or is left empty.
CommitStatus CommitReplacement(ReplacementFile* file, std::string* note,
                               std::string* error);

// Removes from folder the temporaries that runs now gone left beside the
// files named bases (".MORSE.DAT.sonabind-x7Qp2a" for "MORSE.DAT"): a kill -9,
// a power cut, or a host with no unnamed files leaves one. Only under the
// folder's lock (RunFiles::LockFolder), when no run that is still going can
// be writing one; nothing is told, whatever fails.
// listed, when given, is the folder's listing, just read.
void RemoveLeftTemporaries(const std::string& folder,
                           const std::vector<std::string>& bases,
                           const std::vector<std::string>* listed = nullptr);

// True when name is the name of a temporary beside the file base, as
// TemporaryName makes them.
bool IsTemporaryOf(const std::string& name, const std::string& base);

#endif  // SONABIND_CORE_REPLACEMENT_FILE_H_
