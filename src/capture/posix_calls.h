// The few POSIX file calls capture makes that the Windows C runtime lacks, given
// there the meaning the code relies on; elsewhere the system's own. Included after
// <fcntl.h> and <unistd.h>.
#pragma once

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// A descriptor that child processes do not inherit.
#define O_CLOEXEC O_NOINHERIT
// Opening a file never waits on Windows; there are no FIFOs to wait on.
#define O_NONBLOCK 0
#define S_ISSOCK(mode) 0

// Writes `count` bytes at offset `at` (the file position moves; the callers keep
// none of their own).
ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at);
ssize_t pread(int fd, void* bytes, size_t count, off_t at);
// Only `kill(pid, 0)`: 0 while the process lives, else -1 with ESRCH.
int kill(pid_t pid, int signal_number);
// Renames `from` to `to`, replacing a file of that name as POSIX rename does.
int RenameReplacing(const char* from, const char* to);
#else
inline int RenameReplacing(const char* from, const char* to) { return std::rename(from, to); }
#endif
