/* Preloaded into a session to stand for a system on which it can make no socket (a sandbox
   that refuses them): the sessions of the machine cannot take turns through the abstract
   socket namespace. */
#include <errno.h>
#include <sys/socket.h>

int socket(int domain, int type, int protocol) {
  (void)domain;
  (void)type;
  (void)protocol;
  errno = EACCES;
  return -1;
}
