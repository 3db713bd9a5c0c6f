// Opening the files that recordings are written to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "capture/capture.h"
#include "capture/posix_calls.h"
#include "capture/shown_text.h"

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string Refusal(const std::string& path, mode_t mode) {
  return "cannot record " + Shown(path) + ": it is " + KindOf(mode) + ", and only a regular file can hold a recording";
}

}  // namespace

int OpenRecordingFile(const std::string& path, std::string& error) {
  // Said before the open, which would fail or wait on most such files.
  struct stat before {};
  if (stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    error = Refusal(path, before.st_mode);
    return -1;
  }
  // O_NONBLOCK: whatever the path has become since, the open returns at once.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    error = "cannot create " + Shown(path) + ": " + std::strerror(errno);
    return -1;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    error = Refusal(path, opened.st_mode);
    close(fd);
    return -1;
  }
#ifndef _WIN32
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
  return fd;
}
