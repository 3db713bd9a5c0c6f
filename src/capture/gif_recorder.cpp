// Animated GIF recording of the display, through giflib.
#include "capture/gif_recorder.h"

#include "capture/capture.h"
#include "capture/formats.h"
#include "capture/shown_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#if UMBRALUX_HAVE_GIF
#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include "capture/posix_calls.h"

#include <algorithm>
#include <array>
#include <new>
#endif

#if UMBRALUX_HAVE_GIF

namespace {

constexpr int kFramePixels = 320 * 200;
constexpr int kDacBytes = 768;
constexpr int64_t kMinDelayCs = 2;
constexpr int64_t kMaxDelayCs = 65535;  // the delay field is 16 bits
constexpr size_t kFlushBytes = 64 * 1024;

struct Rect {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
  bool empty() const { return right < left; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// A colour table: the 8-bit colours and the same packed for comparisons.
struct Colours {
  std::array<uint8_t, kDacBytes> rgb;
  std::array<uint32_t, 256> packed;
};

void ExpandColours(const uint8_t* dac, Colours& colours) {
  for (int i = 0; i < kDacBytes; ++i) colours.rgb[i] = ExpandDac(dac[i]);
  for (int i = 0; i < 256; ++i) {
    colours.packed[i] = (uint32_t{colours.rgb[3 * i]} << 16) |
                        (uint32_t{colours.rgb[3 * i + 1]} << 8) | colours.rgb[3 * i + 2];
  }
}

const char* GifMessage(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "GIF error";
}

}  // namespace

struct GifRecorder::Impl {
  // The picture buffers are allocated by Allocate, so that a recording too large
  // for the memory there is fails in Open instead of here.
  Impl(double hz, int scale)
      : refresh_hz(hz), image_scale(scale), width(scale > 0 ? 320 * scale : 320),
        height(scale > 0 ? 240 * scale : 200), pixels(width * height) {}
  ~Impl() {
    if (gif != nullptr) EGifCloseFile(gif, nullptr);
    if (fd >= 0) close(fd);
    if (map != nullptr) GifFreeMapObject(map);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  const double refresh_hz;
  const int image_scale;  // 0: the frame as it is; N: 320N x 240N
  // The size of the GIF's pictures.
  const int width;
  const int height;
  const int pixels;
  ScaledFrame scaled;
  std::string path;
  int fd = -1;
  bool stream = false;  // fd is a pipe, written in order only
  GifFileType* gif = nullptr;
  // Encoded bytes not yet written. They go to the file in whole images, so that
  // after a failed write the file can be cut back to its last complete image.
  std::vector<uint8_t> out;
  std::vector<size_t> image_ends;  // where each complete image in `out` ends
  uint64_t written = 0;            // bytes in the file
  uint64_t complete = 0;           // of them, up to the end of the last complete image
  int64_t complete_cs = 0;         // the playing time up to there
  bool open = false;
  bool failed = false;
  std::string error;
  std::string memory_error;  // the error when memory runs out

  uint64_t refreshes = 0;  // AddRefresh calls since Open
  bool started = false;    // the screen descriptor is out
  std::array<uint8_t, kDacBytes> global{};
  ColorMapObject* map = nullptr;  // scratch table handed to giflib, which copies it

  // What the GIF shows once the pending image is drawn, colour per pixel.
  std::vector<uint32_t> canvas;

  // The image whose delay is not known yet: it lasts until the next image starts.
  bool has_pending = false;
  std::vector<uint8_t> pending_frame;
  std::array<uint8_t, kDacBytes> pending_colours{};
  bool pending_local = false;
  Rect pending_rect;
  int64_t pending_start_cs = 0;

  // The latest refresh, and whether it shows something the GIF does not show yet
  // (it came too soon after the pending image's start).
  std::vector<uint8_t> last_frame;
  std::array<uint8_t, kDacBytes> last_dac{};
  bool last_deferred = false;

  // Refresh r begins r / refresh_hz seconds after the first; this is that moment in
  // whole centiseconds. Every image starts at such a rounded moment, so the delays
  // (differences of these) carry the rounding error forward instead of adding it up.
  int64_t CentisecondOf(uint64_t refresh) const {
    return static_cast<int64_t>(std::floor(100.0 * static_cast<double>(refresh) / refresh_hz + 0.5));
  }

  void Fail(const std::string& message) {
    if (failed) return;
    failed = true;
    error = message;
  }
  // Memory that ran out, said without taking more: the message and room for what is
  // added to it were made at Open.
  void FailForMemory() noexcept {
    if (failed) return;
    failed = true;
    error.swap(memory_error);
  }
  void MakeMemoryMessage() {
    memory_error = "cannot write " + Shown(path) + ": not enough memory";
    memory_error.reserve(memory_error.size() + 256);
  }
  void FailGif(const char* what) {
    if (failed) return;  // a write error reported by the output function comes first
    Fail("cannot write " + Shown(path) + ": " + what + ": " + GifMessage(gif->Error));
  }

  // Every buffer a recording needs, before anything is written; throws
  // std::bad_alloc when they do not fit.
  void Allocate() {
    canvas.assign(static_cast<size_t>(pixels), 0);
    pending_frame.assign(static_cast<size_t>(pixels), 0);
    last_frame.assign(kFramePixels, 0);
    if (image_scale > 0) scaled.pixels.reserve(static_cast<size_t>(pixels));
    out.reserve(kFlushBytes + static_cast<size_t>(pixels) / 2);
    error.reserve(512);
  }

  // Writes `count` bytes of `out` from `from`; the bytes written.
  size_t WriteOut(size_t from, size_t count, int& write_errno) {
    size_t done = 0;
    while (done < count) {
      const ssize_t n = write(fd, out.data() + from + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        write_errno = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<size_t>(n);
    }
    return done;
  }

  // Writes the buffered images. On a failed write the file is cut back to its
  // last complete image and closed with the trailer (or removed, if it holds no
  // image), so that it stays a GIF that plays.
  bool Flush() {
    int write_errno = 0;
    const size_t done = WriteOut(0, out.size(), write_errno);
    for (const size_t end : image_ends) {
      if (end <= done) complete = written + end;
    }
    written += done;
    out.clear();
    image_ends.clear();
    if (write_errno == 0) return true;
    Fail("cannot write " + Shown(path) + ": " + std::strerror(write_errno));
    Salvage();
    return false;
  }

  // A failed recording: the file ends after its last complete image, or is
  // removed when it has none. Says which in the error.
  void Salvage() {
    if (fd < 0) return;
    if (!out.empty() && !image_ends.empty()) {
      // The failure was not the file's: the complete images still buffered go out.
      int write_errno = 0;
      const size_t done = WriteOut(0, image_ends.back(), write_errno);
      for (const size_t end : image_ends) {
        if (end <= done) complete = written + end;
      }
      written += done;
    }
    out.clear();
    image_ends.clear();
    static const uint8_t kTrailer = 0x3B;
    if (stream) {
      // What went out stays out: the stream ends after its last complete image
      // where it can still be written.
      if (complete == written && write(fd, &kTrailer, 1) == 1) error += "; the stream ends after its last complete image";
      close(fd);
      fd = -1;
      return;
    }
    if (complete > 0 && ftruncate(fd, static_cast<off_t>(complete)) == 0 &&
        pwrite(fd, &kTrailer, 1, static_cast<off_t>(complete)) == 1) {
      char kept[96];
      std::snprintf(kept, sizeof kept, "; the file keeps the first %.2f s, up to its last complete image",
                    static_cast<double>(complete_cs) / 100.0);
      error += kept;
    } else {
      unlink(path.c_str());
      error += complete > 0 ? "; the file could not be closed after its last complete image and was removed"
                            : "; the file held no complete image and was removed";
    }
    close(fd);
    fd = -1;
  }

  // The image just encoded is complete: it may go to the file.
  void EndImage(int64_t end_cs) {
    image_ends.push_back(out.size());
    complete_cs = end_cs;
    if (out.size() >= kFlushBytes) Flush();
  }

  static int Output(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* self = static_cast<Impl*>(gif->UserData);
    if (self->failed) return 0;
    // Nothing may be thrown through giflib: a buffer that cannot grow is a failure.
    try {
      self->out.insert(self->out.end(), bytes, bytes + count);
    } catch (const std::bad_alloc&) {
      self->FailForMemory();
      return 0;
    }
    return count;
  }

  ColorMapObject* Map(const std::array<uint8_t, kDacBytes>& rgb) {
    for (int i = 0; i < 256; ++i) {
      map->Colors[i].Red = rgb[3 * i];
      map->Colors[i].Green = rgb[3 * i + 1];
      map->Colors[i].Blue = rgb[3 * i + 2];
    }
    return map;
  }

  bool PutScreen() {
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, width, height, 8, 0, Map(global)) == GIF_ERROR) {
      FailGif("screen descriptor");
      return false;
    }
    // Loop forever: the application extension NETSCAPE2.0 with loop count 0.
    static const GifByteType kLoop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 3, kLoop) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif) == GIF_ERROR) {
      FailGif("loop extension");
      return false;
    }
    started = true;
    return true;
  }

  bool PutControl(int64_t delay_cs) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = static_cast<int>(delay_cs);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType bytes[4];
    const size_t size = EGifGCBToExtension(&control, bytes);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), bytes) == GIF_ERROR) {
      FailGif("graphics control");
      return false;
    }
    return true;
  }

  // giflib keeps its copy of an image's local colour table until the next image
  // with one, and loses it when the next image has none; it is not needed once the
  // image's pixels are out.
  void DropLocalMap() {
    if (gif->Image.ColorMap != nullptr) {
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
  }

  // One pixel, unchanged, shown for `delay_cs`: carries a still picture past the
  // longest delay one image can have.
  bool PutHold(int64_t delay_cs) {
    if (!PutControl(delay_cs)) return false;
    const uint32_t colour = canvas[0];
    std::array<uint8_t, kDacBytes> rgb{};
    rgb[0] = static_cast<uint8_t>(colour >> 16);
    rgb[1] = static_cast<uint8_t>(colour >> 8);
    rgb[2] = static_cast<uint8_t>(colour);
    GifPixelType pixel = 0;
    if (EGifPutImageDesc(gif, 0, 0, 1, 1, false, Map(rgb)) == GIF_ERROR ||
        EGifPutLine(gif, &pixel, 1) == GIF_ERROR) {
      FailGif("image");
      return false;
    }
    DropLocalMap();
    return true;
  }

  // Writes the pending image, shown for `delay_cs` (at least 2).
  void WritePending(int64_t delay_cs) {
    has_pending = false;
    if (failed) return;
    int64_t first = delay_cs;
    if (first > kMaxDelayCs) first = std::min(kMaxDelayCs, delay_cs - kMinDelayCs);
    if (!PutControl(first)) return;
    const Rect& r = pending_rect;
    if (EGifPutImageDesc(gif, r.left, r.top, r.width(), r.height(), false,
                         pending_local ? Map(pending_colours) : nullptr) == GIF_ERROR) {
      FailGif("image");
      return;
    }
    for (int y = r.top; y <= r.bottom; ++y) {
      if (EGifPutLine(gif, pending_frame.data() + y * width + r.left, r.width()) == GIF_ERROR) {
        FailGif("image");
        return;
      }
    }
    DropLocalMap();
    for (int64_t rest = delay_cs - first; rest > 0;) {
      int64_t piece = rest;
      if (piece > kMaxDelayCs) piece = std::min(kMaxDelayCs, rest - kMinDelayCs);
      if (!PutHold(piece)) return;
      rest -= piece;
    }
    if (!failed) EndImage(pending_start_cs + delay_cs);
  }

  // The bounding rectangle of the pixels whose colour differs from the canvas.
  Rect ChangedRect(const uint8_t* frame, const Colours& colours) const {
    Rect r;
    r.left = width;
    r.top = height;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = frame + y * width;
      const uint32_t* shown = canvas.data() + y * width;
      int x = 0;
      while (x < width && colours.packed[row[x]] == shown[x]) ++x;
      if (x == width) continue;
      int right = width - 1;
      while (colours.packed[row[right]] == shown[right]) --right;
      r.left = std::min(r.left, x);
      r.right = std::max(r.right, right);
      if (r.top == height) r.top = y;
      r.bottom = y;
    }
    if (r.right < r.left) r = Rect{};
    return r;
  }

  void StartPending(const uint8_t* frame, const Colours& colours, const Rect& rect,
                    int64_t start_cs) {
    std::memcpy(pending_frame.data(), frame, pixels);
    pending_colours = colours.rgb;
    pending_local = colours.rgb != global;
    pending_rect = rect;
    pending_start_cs = start_cs;
    has_pending = true;
    for (int y = rect.top; y <= rect.bottom; ++y) {
      for (int x = rect.left; x <= rect.right; ++x) {
        canvas[y * width + x] = colours.packed[frame[y * width + x]];
      }
    }
  }

  void Add(const uint8_t* source, const uint8_t* dac) {
    const uint64_t refresh = refreshes++;
    const bool same_as_last = started && !last_deferred &&
                              std::memcmp(source, last_frame.data(), kFramePixels) == 0 &&
                              std::memcmp(dac, last_dac.data(), kDacBytes) == 0;
    if (same_as_last) return;  // the pending image simply lasts longer
    std::memcpy(last_frame.data(), source, kFramePixels);
    std::memcpy(last_dac.data(), dac, kDacBytes);
    const uint8_t* frame = source;
    if (image_scale > 0) {
      ScaleFrameTo4By3(source, image_scale, scaled);
      frame = scaled.pixels.data();
    }

    Colours colours;
    ExpandColours(dac, colours);
    if (!started) {
      global = colours.rgb;
      if (!PutScreen()) return;
      StartPending(frame, colours, Rect{0, 0, width - 1, height - 1}, 0);
      return;
    }
    const Rect rect = ChangedRect(frame, colours);
    if (rect.empty()) {
      last_deferred = false;  // back to what the GIF shows already
      return;
    }
    const int64_t now_cs = CentisecondOf(refresh);
    if (now_cs - pending_start_cs < kMinDelayCs) {
      last_deferred = true;
      return;
    }
    WritePending(now_cs - pending_start_cs);
    StartPending(frame, colours, rect, now_cs);
    last_deferred = false;
  }

  void Finish() {
    if (!started && !failed) {
      // Nothing was recorded. Decoders want at least one image: one black picture.
      const std::vector<uint8_t> black(pixels, 0);
      Colours colours{};
      global = colours.rgb;
      if (PutScreen()) StartPending(black.data(), colours, Rect{0, 0, width - 1, height - 1}, 0);
    }
    if (has_pending) {
      // A last refresh still deferred was on the display for less than the minimum
      // delay and is left out.
      WritePending(std::max(CentisecondOf(refreshes) - pending_start_cs, kMinDelayCs));
    }
    int gif_error = 0;
    if (EGifCloseFile(gif, &gif_error) == GIF_ERROR && !failed) {
      Fail("cannot write " + Shown(path) + ": " + GifMessage(gif_error));
    }
    gif = nullptr;
    if (!failed) Flush();
    if (failed) Salvage();
    if (fd >= 0 && close(fd) != 0) Fail("cannot write " + Shown(path) + ": " + std::strerror(errno));
    fd = -1;
    open = false;
  }
};

GifRecorder::GifRecorder(double refresh_hz, int image_scale)
    : impl_(std::make_unique<Impl>(refresh_hz, image_scale)) {}

GifRecorder::~GifRecorder() {
  std::string ignored;
  Close(ignored);
}

bool GifRecorder::Open(const std::string& path, std::string& error) {
  if (impl_->open) {
    error = "cannot record " + Shown(path) + ": a recording is already open";
    return false;
  }
  const double hz = impl_->refresh_hz;
  if (!(hz > 0.0) || !std::isfinite(hz)) {
    error = "cannot record " + Shown(path) + ": the refresh rate must be a positive number";
    return false;
  }
  try {
    auto fresh = std::make_unique<Impl>(hz, impl_->image_scale);
    fresh->Allocate();
    fresh->path = path;
    fresh->MakeMemoryMessage();
    impl_ = std::move(fresh);
  } catch (const std::bad_alloc&) {
    error = "cannot record " + Shown(path) + ": not enough memory for its pictures";
    return false;
  }
  Impl& s = *impl_;
  s.stream = stream_fd_ >= 0;
  s.fd = s.stream ? stream_fd_ : OpenRecordingFile(path, error);
  if (s.fd < 0) return false;
  int gif_error = 0;
  s.gif = EGifOpen(&s, &Impl::Output, &gif_error);
  s.map = GifMakeMapObject(256, nullptr);
  if (s.gif == nullptr || s.map == nullptr) {
    error = "cannot record " + Shown(path) + ": " + GifMessage(s.gif == nullptr ? gif_error : E_GIF_ERR_NOT_ENOUGH_MEM);
    if (s.stream) {
      s.fd = -1;  // still the caller's
    } else {
      unlink(path.c_str());
    }
    return false;
  }
  s.open = true;
  return true;
}

void GifRecorder::AddRefresh(const uint8_t* frame, const uint8_t* dac) {
  if (!impl_->open || impl_->failed) return;
  try {
    impl_->Add(frame, dac);
  } catch (const std::bad_alloc&) {
    impl_->FailForMemory();
  }
  if (impl_->failed) impl_->Salvage();
}

bool GifRecorder::Close(std::string& error) {
  Impl& s = *impl_;
  if (s.open) {
    try {
      s.Finish();
    } catch (const std::bad_alloc&) {
      s.FailForMemory();
      s.Salvage();
      s.open = false;
    }
  }
  error = s.error;
  return !s.failed;
}

void GifRecorder::Abandon() {
  Impl& s = *impl_;
  if (!s.open) return;
  s.open = false;
  // giflib's last bytes go to the buffer, which is dropped.
  if (s.gif != nullptr) EGifCloseFile(s.gif, nullptr);
  s.gif = nullptr;
  s.out.clear();
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  if (!s.stream) unlink(s.path.c_str());
}

bool GifRecorder::failed() const { return impl_->failed; }
const std::string& GifRecorder::error() const { return impl_->error; }

#else  // !UMBRALUX_HAVE_GIF

struct GifRecorder::Impl {
  std::string error;
};

GifRecorder::GifRecorder(double, int) : impl_(std::make_unique<Impl>()) {}
GifRecorder::~GifRecorder() = default;

bool GifRecorder::Open(const std::string& path, std::string& error) {
  for (const RecordingFormat& format : RecordingFormats()) {
    if (format.recorder == RecorderKind::Gif) error = "cannot record " + Shown(path) + ": " + LackedFormatMessage(format);
  }
  return false;
}
void GifRecorder::AddRefresh(const uint8_t*, const uint8_t*) {}
bool GifRecorder::Close(std::string& error) {
  error = impl_->error;
  return true;
}
void GifRecorder::Abandon() {}
bool GifRecorder::failed() const { return false; }
const std::string& GifRecorder::error() const { return impl_->error; }

#endif
