// Indexed PNG pictures of the frame memory, for --dump and screenshots.
#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>

#include "capture/capture.h"
#include "capture/posix_calls.h"
#include "pc/machine.h"

namespace {

// libpng's own message, for failures that are not the system's.
struct PngFailure {
  char message[128] = {};
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  if (auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png)); failure != nullptr && message != nullptr) {
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
  }
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp out of its calls, so nothing in here may own
// a resource with a destructor.
bool EncodePng(FILE* file, const uint8_t* pixels, int width, int height, const uint8_t* dac,
               int colours, int zlib_level, PngFailure& failure) {
  png_color palette[256];
  for (int i = 0; i < colours; ++i) {
    const uint8_t* v = dac + 3 * i;
    palette[i].red = ExpandDac(v[0]);
    palette[i].green = ExpandDac(v[1]);
    palette[i].blue = ExpandDac(v[2]);
  }

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  if (zlib_level >= 0) png_set_compression_level(png, zlib_level);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, colours);
  // The picture fills a 4:3 screen whatever its size, so a pixel is 3 x width wide
  // for every 4 x height it is tall: 5:6 for the 320x200 frame, 20:27 for the
  // 720x400 text screen. Viewers that read pHYs show it at the monitor's shape.
  png_uint_32 per_unit_x = 3u * static_cast<png_uint_32>(width);
  png_uint_32 per_unit_y = 4u * static_cast<png_uint_32>(height);
  const png_uint_32 common = std::gcd(per_unit_x, per_unit_y);
  per_unit_x /= common;
  per_unit_y /= common;
  png_set_pHYs(png, info, per_unit_x, per_unit_y, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<size_t>(y) * width);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

constexpr char kTemporaryMark[] = ".tmp-";

// Creates a fresh file next to `path` (so that the final rename stays within one
// file system) and returns its descriptor, or -1.
int CreateTemporary(const std::string& path, std::string& temp) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path + kTemporaryMark + std::to_string(getpid()) + "-" + std::to_string(serial++);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The process id in a temporary's name ("NAME.tmp-PID-N"), or 0.
pid_t TemporaryOwner(const std::string& name) {
  const size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string::npos || mark == 0) return 0;
  const char* digits = name.c_str() + mark + std::strlen(kTemporaryMark);
  if (*digits < '0' || *digits > '9') return 0;
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(digits, &end, 10);
  if (errno != 0 || end == digits || *end != '-' || pid <= 0 || pid > INT32_MAX) return 0;
  const char* serial = end + 1;
  if (*serial == '\0') return 0;
  for (const char* c = serial; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
  }
  return static_cast<pid_t>(pid);
}

}  // namespace

int RemoveStaleTemporaries(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const pid_t owner = TemporaryOwner(name);
    // Only a process that is gone: a living one (another run, or whatever has the
    // number now) may still be writing it.
    if (owner == 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
#ifdef _WIN32
    if (unlink((directory + "/" + name).c_str()) == 0) ++removed;
#else
    if (unlinkat(dirfd(dir), name.c_str(), 0) == 0) ++removed;
#endif
  }
  closedir(dir);
  return removed;
}

bool WriteIndexedPng(const std::string& path, const uint8_t* frame, const uint8_t* dac, std::string* reason) {
  return WriteIndexedPng(path, frame, kScreenWidth, kScreenHeight, dac, 256, reason);
}

namespace {

bool WritePngFile(const std::string& path, const uint8_t* pixels, int width, int height,
                  const uint8_t* dac, int colours, int zlib_level, std::string* reason,
                  const std::function<bool()>* keep = nullptr) {
  if (path.empty() || pixels == nullptr || dac == nullptr || width <= 0 || height <= 0 ||
      colours < 1 || colours > 256) {
    if (reason != nullptr) *reason = "no picture to write";
    return false;
  }
  // Written under a temporary name and renamed at the end: a failed write leaves
  // no partial picture behind, and an existing one is replaced whole. The first
  // failure's errno is the reason.
  int failed_errno = 0;
  const auto failed = [&failed_errno](bool ok) {
    if (!ok && failed_errno == 0) failed_errno = errno != 0 ? errno : EIO;
    return ok;
  };
  std::string temp;
  errno = 0;
  const int fd = CreateTemporary(path, temp);
  PngFailure failure;
  bool ok = failed(fd >= 0);
  if (ok) {
    FILE* file = fdopen(fd, "wb");
    ok = failed(file != nullptr);
    if (!ok) {
      close(fd);
    } else {
      errno = 0;
      ok = EncodePng(file, pixels, width, height, dac, colours, zlib_level, failure);
      // A failure of libpng's own (memory) leaves errno as it was.
      if (!ok && errno != 0) failed_errno = errno;
      ok = failed(std::fflush(file) == 0) && ok;
      ok = failed(std::fclose(file) == 0) && ok;
    }
    if (ok && keep != nullptr && !(*keep)()) {
      unlink(temp.c_str());
      if (reason != nullptr) reason->clear();
      return false;
    }
    ok = ok && failed(RenameReplacing(temp.c_str(), path.c_str()) == 0);
    if (!ok) unlink(temp.c_str());
  }
  if (!ok && reason != nullptr) {
    *reason = failed_errno != 0 ? std::strerror(failed_errno)
              : failure.message[0] != '\0' ? failure.message
                                           : "the picture could not be encoded";
  }
  return ok;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const uint8_t* dac, int colours, std::string* reason) {
  RealFaultsMasked masked;
  return WritePngFile(path, pixels, width, height, dac, colours, -1, reason);
}

bool WriteFramePngOnOwnThread(const std::string& path, const uint8_t* frame, const uint8_t* dac,
                              int zlib_level, std::string* reason, const std::function<bool()>& keep) {
  return WritePngFile(path, frame, kScreenWidth, kScreenHeight, dac, 256, zlib_level, reason,
                      keep ? &keep : nullptr);
}
