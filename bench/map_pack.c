/* A second floor for sonabind, built another way than floor_pack.c, so that
 * no quirk of one yardstick flatters the tool: the list read through the C
 * library's streams, each clip read straight into a shared mapping of the
 * new bank (no write calls, no copy out of a buffer), the bank replaced
 * counted through a mapping of its own, and the same guarantees: a new
 * file beside the bank (named by mkstemp), synced and renamed over it, the
 * folder synced, and the replaced bank kept as MORSE.BAK where it holds
 * more clips. Names are used exactly as they stand and nothing is checked
 * beyond stopping. A yardstick, not a tool.
 *
 * usage: map_pack LIST   (in the folder of the clips; Linux, 64-bit)
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kMaxClip = 50000 };

static unsigned char* map;
static size_t mapped;
static int bank;

/* The records of the bank at path, walked by their counts in a mapping:
 * only the pages that hold a count are read. */
static unsigned long Records(const char* path) {
  const int fd = open(path, O_RDONLY);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0 || status.st_size == 0) return 0;
  const size_t size = (size_t)status.st_size;
  const unsigned char* old = mmap(NULL, size, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (old == MAP_FAILED) return 0;
  unsigned long records = 0;
  for (size_t at = 0; at + 2 <= size;) {
    at += 2 + (old[at] | (size_t)old[at + 1] << 8);
    if (at > size) break;
    ++records;
  }
  munmap((void*)old, size);
  return records;
}

/* Makes room in the mapping for the bank's first size bytes. */
static int Room(size_t size) {
  if (size <= mapped) return 1;
  size_t grown = mapped > 0 ? mapped : (size_t)64 << 20;
  while (grown < size) grown *= 2;
  if (ftruncate(bank, (off_t)grown) != 0) return 0;
  void* moved = mapped > 0 ? mremap(map, mapped, grown, MREMAP_MAYMOVE)
                           : mmap(NULL, grown, PROT_READ | PROT_WRITE,
                                  MAP_SHARED, bank, 0);
  if (moved == MAP_FAILED) return 0;
  map = moved;
  mapped = grown;
  return 1;
}

/* A new file beside the bank, named like .NAME.XXXXXX in *name. */
static int Create(char* name) {
  const int fd = mkstemp(name);
  return fd < 0 || fchmod(fd, 0644) != 0 ? -1 : fd;
}

/* Syncs fd and renames it from name to target. */
static int Replace(int fd, const char* name, const char* target) {
  return fdatasync(fd) == 0 && close(fd) == 0 && rename(name, target) == 0;
}

static int KeepReplaced(unsigned long packed) {
  if (Records("MORSE.DAT") <= packed) return 1;
  char name[] = ".MORSE.BAK.XXXXXX";
  const int from = open("MORSE.DAT", O_RDONLY);
  const int to = Create(name);
  struct stat status;
  if (from < 0 || to < 0 || fstat(from, &status) != 0) return 0;
  for (off_t left = status.st_size; left > 0;) {
    const ssize_t n = copy_file_range(from, NULL, to, NULL, (size_t)left, 0);
    if (n <= 0) return 0;
    left -= n;
  }
  return close(from) == 0 && Replace(to, name, "MORSE.BAK");
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* list = fopen(argv[1], "rb");
  char name[] = ".MORSE.DAT.XXXXXX";
  bank = Create(name);
  if (list == NULL || bank < 0) return 3;
  static char line[4096 + 5];
  unsigned long packed = 0;
  size_t at = 0;
  while (fgets(line, 4096, list) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    strcat(line, ".WAV");
    const int clip = open(line, O_RDONLY);
    if (clip < 0) break;
    if (!Room(at + 2 + kMaxClip)) return 3;
    size_t got = 0;
    for (ssize_t n; got < kMaxClip &&
                    (n = read(clip, map + at + 2 + got, kMaxClip - got)) > 0;) {
      got += (size_t)n;
    }
    close(clip);
    map[at] = (unsigned char)(got & 0xFF);
    map[at + 1] = (unsigned char)(got >> 8);
    at += 2 + got;
    ++packed;
  }
  if ((mapped > 0 && munmap(map, mapped) != 0) ||
      ftruncate(bank, (off_t)at) != 0 || !KeepReplaced(packed) ||
      !Replace(bank, name, "MORSE.DAT")) {
    return 3;
  }
  const int folder = open(".", O_RDONLY);
  if (folder < 0 || fsync(folder) != 0 || close(folder) != 0) return 3;
  return puts("Ok.") >= 0 && fflush(stdout) == 0 ? 0 : 3;
}
