// A stand-in for NFS's rule on flock: an exclusive lock on a descriptor
// opened for reading only is refused with EBADF; every other flock is the
// system's. Preloaded (LD_PRELOAD) into the program by the instances script.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

int flock(int fd, int operation) {
  static int (*real)(int, int);
  if (!real) real = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
  const int mode = fcntl(fd, F_GETFL);
  if ((operation & LOCK_EX) && mode >= 0 && (mode & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  return real ? real(fd, operation) : -1;
}
