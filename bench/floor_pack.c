/* The floor that sonabind is measured against: the system calls that packing
 * a list into MORSE.DAT needs, with the same guarantees (an unnamed
 * temporary, synced, named and renamed over the bank, the folder synced;
 * the bank replaced counted, record by record, and kept as MORSE.BAK when
 * it holds more clips than the new one), and no other work: names used
 * exactly as they stand, carriage returns dropped, no messages, no checks
 * beyond stopping. A yardstick, not a tool.
 *
 * usage: floor_pack LIST   (in the folder of the clips; Linux only)
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { kMaxClip = 50000, kOutSize = 256 * 1024, kListBlock = 64 * 1024 };

static char out[kOutSize];
static size_t used;
static int bank;
static unsigned long packed;

/* The records of the bank at path: windows of counts read where they lie,
 * large ones where records are small, small ones over large records. */
static unsigned long Records(const char* path) {
  static unsigned char window[kOutSize];
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  const off_t size = lseek(fd, 0, SEEK_END);
  unsigned long records = 0, in_window = 0;
  off_t start = 0, at = 0;
  ssize_t got = 0;
  while (at + 2 <= size) {
    if (at + 2 > start + got) {
      const int large = in_window > 0 && (at - start) / in_window >= 16384;
      got = pread(fd, window, large ? 4096 : sizeof window, at);
      if (got < 2) break;
      start = at;
      in_window = 0;
    }
    const off_t next = at + 2 + (window[at - start] | window[at - start + 1] << 8);
    if (next > size) break;
    ++records, ++in_window;
    at = next;
  }
  close(fd);
  return records;
}

static void Flush(void) {
  if (used > 0 && write(bank, out, used) != (ssize_t)used) _exit(3);
  used = 0;
}

/* Reads the clip straight into the bank's buffer, behind its count. */
static int Pack(char* name, size_t length) {
  memcpy(name + length, ".WAV", 5);
  const int clip = open(name, O_RDONLY);
  if (clip < 0) return 0;
  if (kOutSize - used < 2 + kMaxClip) Flush();
  size_t got = 0;
  for (ssize_t n; got < kMaxClip &&
                  (n = read(clip, out + used + 2 + got, kMaxClip - got)) > 0;) {
    got += (size_t)n;
  }
  close(clip);
  out[used] = (char)(got & 0xFF);
  out[used + 1] = (char)(got >> 8);
  used += 2 + got;
  ++packed;
  return 1;
}

/* Keeps the bank that the new one replaces as MORSE.BAK where it holds
 * more clips: copied into an unnamed file, synced, named and renamed.
 * (Whether MORSE.BAK holds more still, which the tool weighs, is left out:
 * the benchmark never shrinks a bank.) */
static int KeepReplaced(void) {
  if (Records("MORSE.DAT") <= packed) return 1;
  const int from = open("MORSE.DAT", O_RDONLY);
  const int to = open(".", O_TMPFILE | O_RDWR, 0666);
  if (from < 0 || to < 0) return 0;
  for (ssize_t n; (n = read(from, out, sizeof out)) > 0;) {
    if (write(to, out, (size_t)n) != n) return 0;
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", to);
  return fdatasync(to) == 0 &&
         linkat(AT_FDCWD, path, AT_FDCWD, ".MORSE.BAK.floor",
                AT_SYMLINK_FOLLOW) == 0 &&
         close(to) == 0 && close(from) == 0 &&
         rename(".MORSE.BAK.floor", "MORSE.BAK") == 0;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int list = open(argv[1], O_RDONLY);
  bank = open(".", O_TMPFILE | O_RDWR, 0666);
  if (list < 0 || bank < 0) return 3;
  static char block[kListBlock];
  static char name[4096 + 5];
  size_t length = 0;
  int going = 1;
  for (ssize_t n; going && (n = read(list, block, sizeof block)) > 0;) {
    for (ssize_t i = 0; going && i < n; ++i) {
      const char c = block[i];
      if (c == '\r') continue;
      if (c != '\n') {
        if (length < 4096) name[length++] = c;
        continue;
      }
      going = Pack(name, length);
      length = 0;
    }
  }
  if (going && length > 0) Pack(name, length);
  Flush();
  if (!KeepReplaced()) return 3;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", bank);
  if (fdatasync(bank) != 0 ||
      linkat(AT_FDCWD, path, AT_FDCWD, ".MORSE.DAT.floor", AT_SYMLINK_FOLLOW) !=
          0 ||
      close(bank) != 0 || rename(".MORSE.DAT.floor", "MORSE.DAT") != 0) {
    return 3;
  }
  const int folder = open(".", O_RDONLY);
  if (folder < 0 || fsync(folder) != 0) return 3;
  return close(folder) == 0 && write(1, "Ok.\n", 4) == 4 ? 0 : 3;
}
