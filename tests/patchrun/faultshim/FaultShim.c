/* Fault injection for the patch-run tests, preloaded (LD_PRELOAD) into the headless driver. Set by
 * environment variables; without them it changes nothing:
 *   QZ_FAULT_KILL_AT_RENAME=k   the process kills itself (SIGKILL) just before the k-th rename of
 *                               a built result into the game folder (counted from 1)
 *   QZ_FAULT_RENAME_FAIL=text   renames onto a path containing `text` fail with EPERM (as for an
 *                               immutable file)
 *   QZ_FAULT_WRITE_ENOSPC=1     writes to the apply's results fail with ENOSPC (a full disk)
 *   QZ_FAULT_KILL_AT_KEPT_REMOVAL=k  the process kills itself just before the k-th removal of a
 *                               file kept in the staging folder (after a commit, counted from 1)
 *   QZ_FAULT_KILL_AFTER_COMMIT=n  the process kills itself at the n-th file-system call (open,
 *                               write, fsync, rename, unlink, mkstemp, fchmod and their kin)
 *                               after the latest rename of a built result into the game folder:
 *                               between the commit's last rename and what the run records after it */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char kResultMark[] = "/.qzcommit/n";
static const char kKeptMark[] = ".qzcommit/o";

/* Kills the process at the k-th removal of a kept file when asked to. */
static void countKeptRemoval(const char* path) {
  static int removals = 0;
  const char* killAt = getenv("QZ_FAULT_KILL_AT_KEPT_REMOVAL");
  if (!killAt || !path || !strstr(path, kKeptMark)) return;
  if (atoi(killAt) == __atomic_add_fetch(&removals, 1, __ATOMIC_SEQ_CST)) kill(getpid(), SIGKILL);
}

/* Calls counted since the latest result rename; -1 before the first one. */
static volatile long g_callsAfterCommit = -1;

static void countCallAfterCommit(void) {
  const char* killAfter = getenv("QZ_FAULT_KILL_AFTER_COMMIT");
  if (!killAfter || g_callsAfterCommit < 0) return;
  if (__atomic_add_fetch(&g_callsAfterCommit, 1, __ATOMIC_SEQ_CST) == atol(killAfter)) kill(getpid(), SIGKILL);
}

/* The next definition of `name` (libc's), looked up once. */
#define REAL(name)                           \
  static __typeof__(&name) real_##name = 0; \
  if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*) = 0;
  static int renames = 0;
  const char* killAt = getenv("QZ_FAULT_KILL_AT_RENAME");
  const char* failOn = getenv("QZ_FAULT_RENAME_FAIL");
  if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  if (from && strstr(from, kResultMark)) {
    ++renames;
    if (killAt && atoi(killAt) == renames) kill(getpid(), SIGKILL);
    if (failOn && *failOn && to && strstr(to, failOn)) {
      errno = EPERM;
      return -1;
    }
    const int result = real(from, to);
    __atomic_store_n(&g_callsAfterCommit, 0, __ATOMIC_SEQ_CST);
    return result;
  }
  countCallAfterCommit();
  return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  REAL(renameat);
  countCallAfterCommit();
  return real_renameat(fromDir, from, toDir, to);
}

int unlink(const char* path) {
  REAL(unlink);
  countKeptRemoval(path);
  countCallAfterCommit();
  return real_unlink(path);
}

/* Removals relative to a folder descriptor (std::filesystem::remove_all) name the folder by its
 * descriptor: the kept files' names alone ("o<k>") are matched then. */
static void countKeptRemovalAt(int dir, const char* path) {
  if (path && dir != AT_FDCWD && path[0] == 'o' && strchr(path, '/') == 0) {
    char link[64], folder[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
    const ssize_t n = readlink(link, folder, sizeof folder - 1);
    if (n > 0) {
      folder[n] = '\0';
      char full[4200];
      snprintf(full, sizeof full, "%s/%s", folder, path);
      countKeptRemoval(full);
    }
  } else {
    countKeptRemoval(path);
  }
}

int unlinkat(int dir, const char* path, int flags) {
  REAL(unlinkat);
  countKeptRemovalAt(dir, path);
  countCallAfterCommit();
  return real_unlinkat(dir, path, flags);
}

int rmdir(const char* path) {
  REAL(rmdir);
  countCallAfterCommit();
  return real_rmdir(path);
}

int fsync(int fd) {
  REAL(fsync);
  countCallAfterCommit();
  return real_fsync(fd);
}

int fdatasync(int fd) {
  REAL(fdatasync);
  countCallAfterCommit();
  return real_fdatasync(fd);
}

int fchmod(int fd, mode_t mode) {
  REAL(fchmod);
  countCallAfterCommit();
  return real_fchmod(fd, mode);
}

int mkstemp(char* pattern) {
  REAL(mkstemp);
  countCallAfterCommit();
  return real_mkstemp(pattern);
}

int mkstemp64(char* pattern) {
  REAL(mkstemp64);
  countCallAfterCommit();
  return real_mkstemp64(pattern);
}

int open(const char* path, int flags, ...) {
  REAL(open);
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
  va_end(args);
  countCallAfterCommit();
  return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  REAL(open64);
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
  va_end(args);
  countCallAfterCommit();
  return real_open64(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  REAL(openat);
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
  va_end(args);
  countCallAfterCommit();
  return real_openat(dir, path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  static ssize_t (*real)(int, const void*, size_t) = 0;
  if (!real) real = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (fd > 2) countCallAfterCommit();
  if (fd > 2 && getenv("QZ_FAULT_WRITE_ENOSPC")) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n > 0) {
      path[n] = '\0';
      if (strstr(path, kResultMark)) {
        errno = ENOSPC;
        return -1;
      }
    }
  }
  return real(fd, data, size);
}
