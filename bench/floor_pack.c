/* The floor that sonabind is measured against: the system calls that packing
 * a list into MORSE.DAT needs, with the same guarantees (an unnamed
 * temporary, synced, named and renamed over the bank, the folder synced),
 * and no other work: names used exactly as they stand, carriage returns
 * dropped, no messages, no checks beyond stopping. A yardstick, not a tool.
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
  return 1;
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
