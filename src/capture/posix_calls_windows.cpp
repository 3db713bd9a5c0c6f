// The POSIX file calls of posix_calls.h on Windows.
#ifdef _WIN32
#include "capture/posix_calls.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at) {
  // Seek and write are two calls sharing one file position, so two threads must not use the same
  // descriptor at once.
  if (_lseeki64(fd, at, SEEK_SET) < 0) return -1;
  return _write(fd, bytes, static_cast<unsigned>(count));
}

ssize_t pread(int fd, void* bytes, size_t count, off_t at) {
  if (_lseeki64(fd, at, SEEK_SET) < 0) return -1;
  return _read(fd, bytes, static_cast<unsigned>(count));
}

int kill(pid_t pid, int /*signal_number*/) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) {
    // A process that exists but is not ours to query still lives.
    if (GetLastError() == ERROR_ACCESS_DENIED) return 0;
    errno = ESRCH;
    return -1;
  }
  DWORD code = 0;
  // A process that has ended can still be opened while someone holds a handle to it, so opening it
  // proves nothing and the exit code decides.
  const bool living = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  if (living) return 0;
  errno = ESRCH;
  return -1;
}

int RenameReplacing(const char* from, const char* to) {
  // Without the flag the move fails when `to` exists. Failures other than denied access come back
  // as EIO.
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return -1;
}
#endif
