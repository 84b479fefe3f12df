/* Preloaded into a session to hold it at a known point of its work: the first time it opens a
   file named VARESKO_STOP_AT_OPEN (the last component of the name), the process stops itself
   (SIGSTOP) before the open, so that a test waiting for the stop (waitpid with WUNTRACED) finds
   it there however fast or slow the machine is, and goes on with SIGCONT or ends it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int stopped = 0;

static void stop_at(const char* path) {
  if (stopped || path == NULL) return;
  const char* wanted = getenv("VARESKO_STOP_AT_OPEN");
  if (wanted == NULL || *wanted == '\0') return;
  const char* base = strrchr(path, '/');
  base = base != NULL ? base + 1 : path;
  if (strcmp(base, wanted) != 0) return;
  stopped = 1;
  raise(SIGSTOP);
}

static mode_t mode_of(int flags, va_list ap) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef FILE* (*fopen_fn)(const char*, const char*);

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

#define OPEN(name)                                       \
  int name(const char* path, int flags, ...) {           \
    static open_fn real = NULL;                          \
    if (real == NULL) *(void**)&real = next(#name);      \
    va_list ap;                                          \
    va_start(ap, flags);                                 \
    const mode_t mode = mode_of(flags, ap);              \
    va_end(ap);                                          \
    stop_at(path);                                       \
    return real(path, flags, mode);                      \
  }

#define OPENAT(name)                                     \
  int name(int dir, const char* path, int flags, ...) {  \
    static openat_fn real = NULL;                        \
    if (real == NULL) *(void**)&real = next(#name);      \
    va_list ap;                                          \
    va_start(ap, flags);                                 \
    const mode_t mode = mode_of(flags, ap);              \
    va_end(ap);                                          \
    stop_at(path);                                       \
    return real(dir, path, flags, mode);                 \
  }

#define FOPEN(name)                                      \
  FILE* name(const char* path, const char* mode) {       \
    static fopen_fn real = NULL;                         \
    if (real == NULL) *(void**)&real = next(#name);      \
    stop_at(path);                                       \
    return real(path, mode);                             \
  }

OPEN(open)
OPEN(open64)
OPENAT(openat)
OPENAT(openat64)
FOPEN(fopen)
FOPEN(fopen64)
