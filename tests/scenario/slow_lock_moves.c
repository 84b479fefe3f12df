/* Preloaded into a session to stand for a slow file system: moving the folder's lock file
   aside takes a tenth of a second, so that sessions started together meet in the middle of a
   take-over. Other renames are not slowed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

int rename(const char* from, const char* to) {
  static int (*real_rename)(const char*, const char*) = NULL;
  if (real_rename == NULL) *(void**)&real_rename = dlsym(RTLD_NEXT, "rename");
  const char* base = strrchr(from, '/');
  base = base != NULL ? base + 1 : from;
  if (strcmp(base, ".varesko-session.lock") == 0) {
    struct timespec pause = {0, 100000000};
    nanosleep(&pause, NULL);
  }
  return real_rename(from, to);
}
