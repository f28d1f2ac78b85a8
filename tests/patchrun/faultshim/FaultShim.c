/* Fault injection for the patch-run tests, preloaded (LD_PRELOAD) into the headless driver. Set by
 * environment variables; without them it changes nothing:
 *   QZ_FAULT_KILL_AT_RENAME=k   the process kills itself (SIGKILL) just before the k-th rename of
 *                               a built result into the game folder (counted from 1)
 *   QZ_FAULT_RENAME_FAIL=text   renames onto a path containing `text` fail with EPERM (as for an
 *                               immutable file)
 *   QZ_FAULT_WRITE_ENOSPC=1     writes to the apply's results fail with ENOSPC (a full disk)
 *   QZ_FAULT_KILL_AT_KEPT_REMOVAL=k  the process kills itself just before the k-th removal of a
 *                               file kept in the staging folder (after a commit, counted from 1) */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <errno.h>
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
  if (atoi(killAt) == ++removals) kill(getpid(), SIGKILL);
}

int unlink(const char* path) {
  static int (*real)(const char*) = 0;
  if (!real) real = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
  countKeptRemoval(path);
  return real(path);
}

/* Removals relative to a folder descriptor (std::filesystem::remove_all) name the folder by its
 * descriptor: the kept files' names alone ("o<k>") are matched then. */
int unlinkat(int dirfd, const char* path, int flags) {
  static int (*real)(int, const char*, int) = 0;
  if (!real) real = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
  if (path && dirfd != AT_FDCWD && path[0] == 'o' && strchr(path, '/') == 0) {
    char link[64], folder[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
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
  return real(dirfd, path, flags);
}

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
  }
  return real(from, to);
}

ssize_t write(int fd, const void* data, size_t size) {
  static ssize_t (*real)(int, const void*, size_t) = 0;
  if (!real) real = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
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
