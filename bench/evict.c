/* Makes the pages of files cold without root: each file's cached pages are
 * dropped (POSIX_FADV_DONTNEED), and mincore, which asks the kernel which
 * pages of a mapping are in memory, confirms that none is left. Folders
 * are walked. Only the files' data goes; their names and inodes stay in
 * the kernel's caches (drop_caches, as root, takes those too).
 *
 * usage: evict PATH...   prints nothing, and fails if a page stays
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static long resident;  /* pages still in memory after the drop */

static int Evict(const char* path);

static int EvictFolder(const char* path) {
  DIR* folder = opendir(path);
  if (folder == NULL) return -1;
  int failed = 0;
  for (struct dirent* entry; (entry = readdir(folder)) != NULL;) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    char child[4096];
    snprintf(child, sizeof child, "%s/%s", path, entry->d_name);
    failed |= Evict(child);
  }
  closedir(folder);
  return failed;
}

static int Evict(const char* path) {
  struct stat status;
  if (lstat(path, &status) != 0) return -1;
  if (S_ISDIR(status.st_mode)) return EvictFolder(path);
  if (!S_ISREG(status.st_mode) || status.st_size == 0) return 0;
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  int failed = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0;
  void* map = mmap(NULL, (size_t)status.st_size, PROT_READ, MAP_SHARED, fd, 0);
  if (map != MAP_FAILED) {
    const long page = sysconf(_SC_PAGESIZE);
    const size_t pages = ((size_t)status.st_size + (size_t)page - 1) / (size_t)page;
    unsigned char* in_memory = malloc(pages);
    if (in_memory != NULL &&
        mincore(map, (size_t)status.st_size, in_memory) == 0) {
      for (size_t i = 0; i < pages; ++i) resident += in_memory[i] & 1;
    }
    free(in_memory);
    munmap(map, (size_t)status.st_size);
  }
  close(fd);
  return failed ? -1 : 0;
}

int main(int argc, char** argv) {
  int failed = 0;
  for (int i = 1; i < argc; ++i) failed |= Evict(argv[i]);
  if (resident > 0) {
    fprintf(stderr, "evict: %ld pages stayed in memory\n", resident);
    return 1;
  }
  return failed ? 1 : 0;
}
