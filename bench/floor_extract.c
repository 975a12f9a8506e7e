/* The floor that sonadump -x is measured against: the system calls that
 * extracting every clip of a bank into a folder needs, with the same
 * guarantees (each clip in an unnamed file, synced, then given its name,
 * which must be new; the folder synced once at the end), and no other
 * work. A yardstick, not a tool. With --no-sync, the writer that never
 * syncs: the same calls but the syncs, which keep no promise after a crash.
 *
 * usage: floor_extract [--no-sync] BANK FOLDER   (FOLDER exists; Linux only)
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 256 * 1024, kMaxRecord = 2 + 65535 };

static char block[kBlock + kMaxRecord];

int main(int argc, char** argv) {
  const int sync = !(argc == 4 && strcmp(argv[1], "--no-sync") == 0);
  if (!sync) ++argv, --argc;
  if (argc != 3) return 2;
  const int bank = open(argv[1], O_RDONLY);
  if (bank < 0) return 3;
  size_t have = 0;
  unsigned long record = 0;
  for (ssize_t n; (n = read(bank, block + have, kBlock)) > 0;) {
    have += (size_t)n;
    size_t at = 0;
    while (have - at >= 2) {
      const size_t size = (unsigned char)block[at] |
                          (size_t)(unsigned char)block[at + 1] << 8;
      if (have - at < 2 + size) break;
      const int clip = open(argv[2], O_TMPFILE | O_WRONLY, 0666);
      char from[64], to[4096];
      snprintf(from, sizeof from, "/proc/self/fd/%d", clip);
      snprintf(to, sizeof to, "%s/%03lu.WAV", argv[2], ++record);
      if (clip < 0 || write(clip, block + at + 2, size) != (ssize_t)size ||
          (sync && fdatasync(clip) != 0) ||
          linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW) != 0 ||
          close(clip) != 0) {
        return 3;
      }
      at += 2 + size;
    }
    memmove(block, block + at, have - at);
    have -= at;
  }
  const int folder = open(argv[2], O_RDONLY);
  return folder >= 0 && (!sync || fsync(folder) == 0) && close(folder) == 0
             ? 0
             : 3;
}
