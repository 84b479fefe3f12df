/* Preloaded into a session to stand for a file system that keeps no locks: every flock()
   fails as it does there. */
#include <errno.h>
#include <sys/file.h>

int flock(int fd, int operation) {
  (void)fd;
  (void)operation;
  errno = ENOLCK;
  return -1;
}
