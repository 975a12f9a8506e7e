/* A network share, as the benchmark needs one: a FUSE file system that
 * passes every call through to a folder of this machine and waits a fixed
 * time in each lookup, open and read first, as a client of an SMB or NFS
 * server waits for the network. It serves up to 1,024 calls at once, and
 * lookups in one folder in parallel, as those clients allow; the kernel
 * keeps what it learns (names, attributes, pages) as they do.
 *
 * usage: delayfs SOURCE MOUNTPOINT MICROSECONDS   (root; stays in front)
 * Needs libfuse3 (Debian package libfuse3-dev to build); as root it mounts
 * without fusermount3.
 */
#define FUSE_USE_VERSION 314
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <stddef.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/fuse.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

/* libfuse 3.14 takes FUSE_CAP_PARALLEL_DIROPS from the file system but
 * leaves FUSE_PARALLEL_DIROPS out of its reply to the kernel's INIT, so the
 * kernel would look up one name of a folder at a time. Its replies go out
 * through writev, which this program's own writev stands in for: it sets
 * the flag in the INIT reply, the first reply of a session, and writes
 * every reply as it is. */
static int init_replied;

ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (!init_replied && count >= 2 &&
      iov[0].iov_len == sizeof(struct fuse_out_header) &&
      iov[1].iov_len >= offsetof(struct fuse_init_out, flags) + 4) {
    init_replied = 1;
    struct fuse_init_out* init = iov[1].iov_base;
    init->flags |= FUSE_PARALLEL_DIROPS;
  }
  return syscall(SYS_writev, fd, iov, count);
}

static const char* source;
static long delay_us;

static void Wait(void) {
  struct timespec wait = {delay_us / 1000000, (delay_us % 1000000) * 1000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

static void Real(const char* path, char* real) {
  snprintf(real, PATH_MAX, "%s%s", source, path);
}

static void* Init(struct fuse_conn_info* conn, struct fuse_config* config) {
  /* libfuse 3.14 knows the capability but does not ask for it itself. */
  if (conn->capable & FUSE_CAP_PARALLEL_DIROPS) {
    conn->want |= FUSE_CAP_PARALLEL_DIROPS;
  }
  /* Reads through the page cache go to the file system as background
   * requests, of which the kernel sends 12 at a time unless told more. */
  conn->max_background = 1024;
  conn->congestion_threshold = 768;
  config->entry_timeout = 60;
  config->attr_timeout = 60;
  config->negative_timeout = 0;
  config->use_ino = 1;
  return NULL;
}

static int GetAttr(const char* path, struct stat* status,
                   struct fuse_file_info* file) {
  (void)file;
  char real[PATH_MAX];
  Real(path, real);
  Wait();
  return lstat(real, status) == 0 ? 0 : -errno;
}

static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill,
                   off_t offset, struct fuse_file_info* file,
                   enum fuse_readdir_flags flags) {
  (void)offset;
  (void)file;
  (void)flags;
  char real[PATH_MAX];
  Real(path, real);
  Wait();
  DIR* folder = opendir(real);
  if (folder == NULL) return -errno;
  for (struct dirent* entry; (entry = readdir(folder)) != NULL;) {
    if (fill(buffer, entry->d_name, NULL, 0, 0) != 0) break;
  }
  closedir(folder);
  return 0;
}

static int Open(const char* path, struct fuse_file_info* file) {
  char real[PATH_MAX];
  Real(path, real);
  Wait();
  const int fd = open(real, file->flags);
  if (fd < 0) return -errno;
  file->fh = (uint64_t)fd;
  return 0;
}

static int Read(const char* path, char* buffer, size_t size, off_t offset,
                struct fuse_file_info* file) {
  (void)path;
  Wait();
  const ssize_t got = pread((int)file->fh, buffer, size, offset);
  return got >= 0 ? (int)got : -errno;
}

static int Release(const char* path, struct fuse_file_info* file) {
  (void)path;
  close((int)file->fh);
  return 0;
}

static const struct fuse_operations kOperations = {
    .init = Init,
    .getattr = GetAttr,
    .readdir = ReadDir,
    .open = Open,
    .read = Read,
    .release = Release,
};

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: delayfs SOURCE MOUNTPOINT MICROSECONDS\n");
    return 2;
  }
  source = argv[1];
  delay_us = strtol(argv[3], NULL, 10);
  char* fuse_argv[] = {argv[0], "-o", "default_permissions,allow_other"};
  struct fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
  struct fuse* fuse = fuse_new(&args, &kOperations, sizeof kOperations, NULL);
  if (fuse == NULL || fuse_mount(fuse, argv[2]) != 0) return 1;
  struct fuse_loop_config* config = fuse_loop_cfg_create();
  fuse_loop_cfg_set_max_threads(config, 1024);
  fuse_loop_cfg_set_idle_threads(config, 1024);
  const int status = fuse_loop_mt(fuse, config);
  fuse_loop_cfg_destroy(config);
  fuse_unmount(fuse);
  fuse_destroy(fuse);
  return status == 0 ? 0 : 1;
}
