// Animated PNG recording: the chunks written here, the bands deflated with
// libdeflate where it is built in (else zlib) on a few threads of their own.
#include "capture/apng_recorder.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#ifndef UMBRALUX_HAVE_LIBDEFLATE
#define UMBRALUX_HAVE_LIBDEFLATE 0
#endif
#if UMBRALUX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "capture/posix_calls.h"
#include "capture/shown_text.h"
#include "pc/machine.h"

namespace {

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 200;
constexpr int kFramePixels = kFrameWidth * kFrameHeight;
constexpr int kDacBytes = 768;
constexpr unsigned kMostThreads = 4;
// By measurement on the demo's pictures at 640x480: levels 1 and 2 (no lazy
// matching) make files 60% larger, Z_RLE 70%; level 4 is a third smaller than
// level 2 for 65% more work, level 6 another 10% smaller for 8% more.
constexpr int kZlibLevel = 4;
#if UMBRALUX_HAVE_LIBDEFLATE
// libdeflate on the same pictures: level 6 makes files 5% smaller than zlib's level
// 4 for 55% of its CPU time; level 5 is 3% larger than 6 for about the same work,
// level 8 10% smaller than 6 for 70% more.
constexpr int kLibdeflateLevel = 6;
#endif
// The most memory the bands in flight may take.
constexpr size_t kMostQueuedBytes = size_t{48} << 20;

// PNG's filter types, per row.
constexpr uint8_t kFilterNone = 0;
constexpr uint8_t kFilterSub = 1;
constexpr uint8_t kFilterUp = 2;

void Put32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 24);
  at[1] = static_cast<uint8_t>(v >> 16);
  at[2] = static_cast<uint8_t>(v >> 8);
  at[3] = static_cast<uint8_t>(v);
}
void Put16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 8);
  at[1] = static_cast<uint8_t>(v);
}

// A chunk of `length` data bytes whose type and data are in place at `chunk + 4`:
// its length before them and its check value after.
void SealChunk(uint8_t* chunk, uint32_t length) {
  Put32(chunk, length);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), chunk + 4, length + 4);
  Put32(chunk + 8 + length, static_cast<uint32_t>(crc));
}

std::vector<uint8_t> Chunk(const char* type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> chunk(12 + data.size());
  std::memcpy(chunk.data() + 4, type, 4);
  if (!data.empty()) std::memcpy(chunk.data() + 8, data.data(), data.size());
  SealChunk(chunk.data(), static_cast<uint32_t>(data.size()));
  return chunk;
}

// The delay of a frame at `rate` frames a second as a fraction of 16-bit terms:
// 500/35043 s at 70.086 Hz exactly, else the closest fraction there is (the
// continued fraction's last convergent within the limit).
void DelayOf(double rate, uint16_t& num, uint16_t& den) {
  if (rate == kVgaRefreshHz || rate == 70.086) {
    num = 500;
    den = 35043;
    return;
  }
  const double delay = 1.0 / rate;
  uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;  // convergents p/q
  double x = delay;
  for (int i = 0; i < 64; ++i) {
    const double a = std::floor(x);
    const uint64_t ai = static_cast<uint64_t>(a);
    const uint64_t p2 = ai * p1 + p0, q2 = ai * q1 + q0;
    if (p2 > 65535 || q2 > 65535) break;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    if (x - a < 1e-12) break;
    x = 1.0 / (x - a);
  }
  if (p1 == 0 || q1 == 0) {  // below 1/65535 s, or above 65535 s
    p1 = delay < 1 ? 1 : 65535;
    q1 = delay < 1 ? 65535 : 1;
  }
  num = static_cast<uint16_t>(p1);
  den = static_cast<uint16_t>(q1);
}

// One thread's deflater: the rows of a band into a zlib stream, with zlib or with
// libdeflate (which does the whole buffer at once, and faster).
class Deflater {
 public:
  explicit Deflater(ApngRecorder::Library library) {
#if UMBRALUX_HAVE_LIBDEFLATE
    if (library != ApngRecorder::Library::Zlib) {
      compressor_ = libdeflate_alloc_compressor(kLibdeflateLevel);
      ready_ = compressor_ != nullptr;
      return;
    }
#else
    (void)library;
#endif
    ready_ = deflateInit2(&stream_, kZlibLevel, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    zlib_ = ready_;
  }
  ~Deflater() {
#if UMBRALUX_HAVE_LIBDEFLATE
    if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
#endif
    if (zlib_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // False when the library's state could not be had (no memory).
  bool ready() const { return ready_; }

  // The most bytes `count` bytes can deflate to.
  size_t Bound(size_t count) {
#if UMBRALUX_HAVE_LIBDEFLATE
    if (compressor_ != nullptr) return libdeflate_zlib_compress_bound(compressor_, count);
#endif
    return deflateBound(&stream_, static_cast<uLong>(count));
  }

  // The length of the stream written to `out` (room for Bound bytes), 0 on failure.
  size_t Deflate(const uint8_t* in, size_t count, uint8_t* out, size_t room) {
#if UMBRALUX_HAVE_LIBDEFLATE
    if (compressor_ != nullptr) return libdeflate_zlib_compress(compressor_, in, count, out, room);
#endif
    stream_.next_in = const_cast<uint8_t*>(in);
    stream_.avail_in = static_cast<uInt>(count);
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(room);
    if (deflateReset(&stream_) != Z_OK || deflate(&stream_, Z_FINISH) != Z_STREAM_END) return 0;
    return stream_.total_out;
  }

 private:
  bool ready_ = false;
  bool zlib_ = false;
  z_stream stream_{};
#if UMBRALUX_HAVE_LIBDEFLATE
  libdeflate_compressor* compressor_ = nullptr;
#endif
};

// One frame on its way to the file: the source rows it shows and their colours,
// then its rows filtered, then its chunks.
struct Band {
  enum class State { Free, Queued, Deflating, Done };
  State state = State::Free;
  bool first = false;  // the PNG's own image (IDAT) rather than an fdAT
  uint32_t sequence = 0;  // the fcTL's; the fdAT's is the next
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<uint8_t> source;  // the frame's rows from source_top on, as indices
  int source_top = 0;
  uint32_t colours[256] = {};  // packed 0xRRGGBB
  bool filtered = false;       // `rows` made already
  std::vector<uint8_t> rows;   // each a filter byte then RGB
  std::vector<uint8_t> bytes;  // fcTL and the data chunk, ready to write
  bool ok = true;
  bool memory = false;  // not deflated for want of memory
};

}  // namespace

struct ApngRecorder::Impl {
  explicit Impl(const Settings& s)
      : settings(s), width(s.image_scale > 0 ? kFrameWidth * s.image_scale : kFrameWidth),
        height(s.image_scale > 0 ? 240 * s.image_scale : kFrameHeight) {}
  ~Impl() { StopWorkers(); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  const Settings settings;
  const int width;
  const int height;
  std::string path;
  int fd = -1;
  bool stream = false;  // fd is a pipe, written in order only
  bool open = false;
  bool failed = false;
  std::string error;
  std::string memory_error;  // the error when memory runs out

  uint16_t delay_num = 1, delay_den = 1;
  // Output frame j is at j / output rate; it shows refresh floor(j * per_frame /
  // per_refresh), the one on the display at that moment.
  int64_t per_frame = 1;
  int64_t per_refresh = 1;
  uint64_t refreshes = 0;
  int64_t next_frame = 0;

  int64_t size = 0;        // bytes written
  int64_t whole = 0;       // the length after the last whole frame
  uint32_t whole_frames = 0;  // and the frames it holds
  int64_t actl_at = 0;     // where the animation chunk starts
  uint32_t sequence = 0;   // the next chunk's sequence number
  uint32_t frames_written = 0;
  bool header_written = false;

  // What is shown: the 320x200 frame's indices and their colours, packed 0xRRGGBB;
  // the source row of
  // each output row and the source column of each output column.
  std::vector<uint8_t> shown;
  uint32_t shown_colours[256] = {};
  bool anything_shown = false;
  std::vector<int> source_row;
  std::vector<int> source_column;

  // The bands in flight, a ring written in order from `oldest`.
  std::vector<Band> bands;
  size_t oldest = 0;
  size_t in_flight = 0;
  std::mutex mutex;
  std::condition_variable queued;
  std::condition_variable done;
  bool stopping = false;
  std::vector<std::thread> workers;

  bool Fail(const std::string& message) {
    if (!failed) {
      failed = true;
      error = message;
    }
    return false;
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

  bool Start(std::string& message) {
    const double hz = settings.refresh_hz;
    const double rate = settings.output_fps > 0 ? settings.output_fps : hz;
    DelayOf(rate, delay_num, delay_den);
    // Refresh r spans [r, r+1) / hz; frame j is at j / rate. In whole numbers, as
    // per_frame / per_refresh = hz / rate.
    if (settings.output_fps > 0) {
      per_frame = static_cast<int64_t>(std::llround(hz * 1000000));
      per_refresh = static_cast<int64_t>(std::llround(settings.output_fps * 1000000));
    }
    try {
      MakeMemoryMessage();
      shown.assign(kFramePixels, 0);
      source_row.resize(height);
      source_column.resize(width);
      for (int y = 0; y < height; ++y) {
        source_row[y] = settings.image_scale > 0 ? static_cast<int>(int64_t{y} * kFrameHeight / height) : y;
      }
      for (int x = 0; x < width; ++x) source_column[x] = settings.image_scale > 0 ? x / settings.image_scale : x;
      const size_t band_bytes = size_t(height) * (1 + size_t(width) * 3);
      const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
      const unsigned threads =
          settings.threads > 0 ? static_cast<unsigned>(settings.threads) : std::min(cores, kMostThreads);
      const size_t ring = std::clamp<size_t>(kMostQueuedBytes / (2 * band_bytes), 2, 2 * threads + 2);
      bands.resize(ring);
      for (unsigned i = 0; i < threads; ++i) {
        try {
          workers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
          break;  // fewer threads; with none, the bands are deflated here
        }
      }
    } catch (const std::bad_alloc&) {
      message = "cannot record " + Shown(path) + ": not enough memory";
      return false;
    }
    if (stream) return true;
    fd = OpenRecordingFile(path, message);
    return fd >= 0;
  }

  void StopWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    queued.notify_all();
    for (std::thread& worker : workers) worker.join();
    workers.clear();
  }

  bool Write(const uint8_t* bytes, size_t count) {
    while (count > 0) {
      const ssize_t n = stream ? write(fd, bytes, count) : pwrite(fd, bytes, count, static_cast<off_t>(size));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail("cannot write " + Shown(path) + ": " + std::strerror(n < 0 ? errno : ENOSPC));
      bytes += n;
      count -= static_cast<size_t>(n);
      size += n;
    }
    return true;
  }

  // The frame count and plays of the animation chunk, with its check value.
  bool WriteFrameCount() {
    if (stream) return true;  // it cannot go back: the count stays the most it can say
    uint8_t chunk[20];
    std::memcpy(chunk + 4, "acTL", 4);
    Put32(chunk + 8, frames_written);
    Put32(chunk + 12, 0);  // plays: forever
    SealChunk(chunk, 8);
    const ssize_t n = pwrite(fd, chunk + 8, 12, static_cast<off_t>(actl_at + 8));
    if (n != 12) return Fail("cannot write " + Shown(path) + ": " + std::strerror(n < 0 ? errno : ENOSPC));
    return true;
  }

  bool WriteHeader() {
    header_written = true;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr(13);
    Put32(&ihdr[0], static_cast<uint32_t>(width));
    Put32(&ihdr[4], static_cast<uint32_t>(height));
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = 2;  // RGB
    std::vector<uint8_t> header(kSignature, kSignature + 8);
    const auto add = [&header](const std::vector<uint8_t>& chunk) { header.insert(header.end(), chunk.begin(), chunk.end()); };
    add(Chunk("IHDR", ihdr));
    if (settings.image_scale == 0) {
      // The frame's pixels are 5:6, as the dumped pictures say: 6 per unit across, 5 down.
      std::vector<uint8_t> phys(9);
      Put32(&phys[0], 6);
      Put32(&phys[4], 5);
      add(Chunk("pHYs", phys));
    }
    actl_at = static_cast<int64_t>(header.size());
    std::vector<uint8_t> actl(8);  // no frames yet, played forever
    // A stream's count cannot be brought up to date: the most a PNG number holds.
    if (stream) Put32(&actl[0], 0x7FFFFFFFu);
    add(Chunk("acTL", actl));
    if (!Write(header.data(), header.size())) return false;
    whole = size;
    return true;
  }

  // The band's rows filtered, from its source rows: a row that repeats the one
  // above (the 4:3 scaling's) as Up, all zeros; the others as Sub, each pixel less
  // the one before it (zeros where a pixel is repeated across).
  void FilterRows(Band& band) const {
    const size_t row_bytes = 1 + size_t(width) * 3;
    band.rows.resize(row_bytes * size_t(band.height));
    uint8_t* out = band.rows.data();
    for (int y = band.y; y < band.y + band.height; ++y, out += row_bytes) {
      if (y > band.y && source_row[y] == source_row[y - 1]) {
        out[0] = kFilterUp;
        std::memset(out + 1, 0, row_bytes - 1);
        continue;
      }
      out[0] = kFilterSub;
      const uint8_t* row = &band.source[size_t(source_row[y] - band.source_top) * kFrameWidth];
      uint32_t before = 0;
      uint8_t* at = out + 1;
      for (int x = 0; x < width; ++x, at += 3) {
        const uint32_t c = band.colours[row[source_column[x]]];
        at[0] = static_cast<uint8_t>((c >> 16) - (before >> 16));
        at[1] = static_cast<uint8_t>((c >> 8) - (before >> 8));
        at[2] = static_cast<uint8_t>(c - before);
        before = c;
      }
    }
    band.filtered = true;
  }

  // Deflates a band's rows into its chunks. `deflater` is the calling thread's own.
  static void Deflate(Band& band, Deflater& deflater, uint16_t delay_num, uint16_t delay_den) {
    const size_t bound = deflater.Bound(band.rows.size());
    constexpr size_t kFctl = 12 + 26;
    const size_t head = band.first ? 8 : 12;  // length and type, and an fdAT's sequence number
    band.bytes.resize(kFctl + head + bound + 4);
    uint8_t* fctl = band.bytes.data();
    std::memcpy(fctl + 4, "fcTL", 4);
    Put32(fctl + 8, band.sequence);
    Put32(fctl + 12, static_cast<uint32_t>(band.width));
    Put32(fctl + 16, static_cast<uint32_t>(band.height));
    Put32(fctl + 20, static_cast<uint32_t>(band.x));
    Put32(fctl + 24, static_cast<uint32_t>(band.y));
    Put16(fctl + 28, delay_num);
    Put16(fctl + 30, delay_den);
    fctl[32] = 0;  // dispose: none
    fctl[33] = 0;  // blend: source
    SealChunk(fctl, 26);

    uint8_t* data = band.bytes.data() + kFctl;
    std::memcpy(data + 4, band.first ? "IDAT" : "fdAT", 4);
    if (!band.first) Put32(data + 8, band.sequence + 1);
    const size_t deflated = deflater.Deflate(band.rows.data(), band.rows.size(), data + head, bound);
    band.ok = deflated > 0;
    if (!band.ok) return;
    const uint32_t length = static_cast<uint32_t>(head - 8 + deflated);
    SealChunk(data, length);
    band.bytes.resize(kFctl + 12 + length);
  }

  void Work() {
    Deflater deflater(settings.library);
    const bool ready = deflater.ready();
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      Band* band = nullptr;
      queued.wait(lock, [&] {
        for (size_t i = 0; i < in_flight && band == nullptr; ++i) {
          Band& b = bands[(oldest + i) % bands.size()];
          if (b.state == Band::State::Queued) band = &b;
        }
        return band != nullptr || stopping;
      });
      if (band == nullptr) break;
      band->state = Band::State::Deflating;
      lock.unlock();
      if (ready) {
        try {
          if (!band->filtered) FilterRows(*band);
          Deflate(*band, deflater, delay_num, delay_den);
        } catch (const std::bad_alloc&) {
          band->ok = false;
          band->memory = true;
        }
      } else {
        band->ok = false;
        band->memory = true;  // the deflater's state could not be had
      }
      lock.lock();
      band->state = Band::State::Done;
      done.notify_all();
    }
  }

  // Writes the oldest bands that are deflated, in order; with `wait`, all of them,
  // waiting for each.
  void WriteDone(bool wait, size_t keep = 0) {
    for (;;) {
      Band* band = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (in_flight <= keep) return;
        Band& b = bands[oldest];
        if (wait) done.wait(lock, [&b] { return b.state == Band::State::Done; });
        if (b.state != Band::State::Done) return;
        band = &b;
      }
      if (!band->ok && band->memory) FailForMemory();
      if (!band->ok) Fail("cannot record " + Shown(path) + ": a frame could not be deflated");
      if (!failed && Write(band->bytes.data(), band->bytes.size())) {
        ++frames_written;
        if (WriteFrameCount()) {
          whole = size;
          whole_frames = frames_written;
        }
      }
      std::lock_guard<std::mutex> lock(mutex);
      band->state = Band::State::Free;
      oldest = (oldest + 1) % bands.size();
      --in_flight;
    }
  }

  void Add(const uint8_t* frame, const uint8_t* dac) {
    if (!header_written && !WriteHeader()) return;
    const uint64_t refresh = refreshes++;
    if (next_frame * per_frame >= static_cast<int64_t>(refresh + 1) * per_refresh) return;
    ++next_frame;

    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i] = (uint32_t{ExpandDac(dac[3 * i])} << 16) | (uint32_t{ExpandDac(dac[3 * i + 1])} << 8) |
                   ExpandDac(dac[3 * i + 2]);
    }
    // The source rows whose colours changed: the first and the last, searched for
    // from the top and from the bottom. A row whose indices are the same under the
    // same colours is unchanged; otherwise its colours are compared.
    const bool same_colours = std::memcmp(colours, shown_colours, sizeof colours) == 0;
    const auto changed = [&](int y) {
      const uint8_t* in = frame + y * kFrameWidth;
      const uint8_t* was = &shown[size_t(y) * kFrameWidth];
      if (same_colours && std::memcmp(in, was, kFrameWidth) == 0) return false;
      for (int x = 0; x < kFrameWidth; ++x) {
        if (colours[in[x]] != shown_colours[was[x]]) return true;
      }
      return false;
    };
    int top = 0, bottom = kFrameHeight - 1;
    if (anything_shown) {
      while (top < kFrameHeight && !changed(top)) ++top;
      if (top == kFrameHeight) bottom = -1;
      while (bottom > top && !changed(bottom)) --bottom;
    }

    // A free place in the ring: the oldest band is written first when it is full.
    WriteDone(true, bands.size() - 1);
    if (failed) return;
    Band& band = bands[(oldest + in_flight) % bands.size()];
    band.first = !anything_shown;
    band.sequence = sequence;
    sequence += band.first ? 1 : 2;
    anything_shown = true;
    if (bottom < 0) {
      // Nothing changed: one pixel, as it is.
      const uint32_t c = colours[frame[0]];
      band.rows.assign({kFilterNone, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
      band.x = band.y = 0;
      band.width = band.height = 1;
      band.filtered = true;
    } else {
      // The output rows that show source rows top to bottom, filtered where the
      // band is deflated.
      int first = 0, last = height - 1;
      while (source_row[first] < top) ++first;
      while (source_row[last] > bottom) --last;
      band.source.assign(frame + size_t(top) * kFrameWidth, frame + size_t(bottom + 1) * kFrameWidth);
      band.source_top = top;
      std::memcpy(band.colours, colours, sizeof colours);
      band.x = 0;
      band.y = first;
      band.width = width;
      band.height = last - first + 1;
      band.filtered = false;
    }
    // Rows outside the band show the same colours under the new indices.
    std::memcpy(shown.data(), frame, kFramePixels);
    std::memcpy(shown_colours, colours, sizeof colours);
    band.memory = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      band.state = Band::State::Queued;
      ++in_flight;
    }
    if (workers.empty()) {
      Deflater deflater(settings.library);
      band.ok = deflater.ready();
      band.memory = !band.ok;
      if (band.ok) {
        try {
          if (!band.filtered) FilterRows(band);
          Deflate(band, deflater, delay_num, delay_den);
        } catch (const std::bad_alloc&) {
          band.ok = false;
          band.memory = true;
        }
      }
      band.state = Band::State::Done;
    } else {
      queued.notify_one();
    }
    WriteDone(false);
  }

  // The end chunk after the last whole frame; the file cut back there after a
  // failed write. False when no frame is whole (the file is then removed).
  bool WriteEnd() {
    static const uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    if (failed) {
      frames_written = whole_frames;
      if (stream) return false;
      if (frames_written == 0 || ftruncate(fd, static_cast<off_t>(whole)) != 0) return false;
      size = whole;
      if (!WriteFrameCount()) return false;
      const ssize_t n = pwrite(fd, kEnd, sizeof kEnd, static_cast<off_t>(size));
      return n == static_cast<ssize_t>(sizeof kEnd);
    }
    return frames_written > 0 && Write(kEnd, sizeof kEnd);
  }

  void Finish() {
    open = false;
    WriteDone(true);
    StopWorkers();
    const bool ended = WriteEnd();
    if (close(fd) != 0 && !failed) Fail("cannot write " + Shown(path) + ": " + std::strerror(errno));
    fd = -1;
    if (stream) {
      if (!ended && !failed) Fail("cannot record " + Shown(path) + ": the run ended before its first refresh");
    } else if (!ended) {
      unlink(path.c_str());
      if (!failed) Fail("cannot record " + Shown(path) + ": the run ended before its first refresh");
      error += "; the file is removed";
    } else if (failed) {
      error += "; the file holds the first " + std::to_string(frames_written) + " frames";
    }
  }
};

ApngRecorder::ApngRecorder(const Settings& settings) : impl_(std::make_unique<Impl>(settings)) {}

ApngRecorder::~ApngRecorder() {
  if (impl_->open) impl_->Finish();
}

bool ApngRecorder::Open(const std::string& path, std::string& error) {
  if (impl_->open) {
    error = "cannot record " + Shown(path) + ": a recording is already open";
    return false;
  }
  const Settings settings = impl_->settings;
  const double hz = settings.refresh_hz;
  if (!(hz > 0.0) || !std::isfinite(hz)) {
    error = "cannot record " + Shown(path) + ": the refresh rate must be a positive number";
    return false;
  }
  if (settings.output_fps < 0 || settings.output_fps > hz || !std::isfinite(settings.output_fps)) {
    error = "cannot record " + Shown(path) + ": the video's frame rate must be at most the refresh rate";
    return false;
  }
  try {
    impl_ = std::make_unique<Impl>(settings);
  } catch (const std::bad_alloc&) {
    error = "cannot record " + Shown(path) + ": not enough memory";
    return false;
  }
  impl_->path = path;
  impl_->stream = stream_fd_ >= 0;
  impl_->fd = stream_fd_;
  if (!impl_->Start(error)) {
    impl_->StopWorkers();
    return false;
  }
  impl_->open = true;
  return true;
}

void ApngRecorder::AddRefresh(const uint8_t* frame, const uint8_t* dac) {
  if (!impl_->open || impl_->failed) return;
  try {
    impl_->Add(frame, dac);
  } catch (const std::bad_alloc&) {
    impl_->FailForMemory();
  }
}

bool ApngRecorder::Close(std::string& error) {
  Impl& s = *impl_;
  if (s.open) s.Finish();
  error = s.error;
  return !s.failed;
}

void ApngRecorder::Abandon() {
  Impl& s = *impl_;
  if (!s.open) return;
  s.open = false;
  s.StopWorkers();
  close(s.fd);
  s.fd = -1;
  if (!s.stream) unlink(s.path.c_str());
}

bool ApngRecorder::failed() const { return impl_->failed; }

bool ApngRecorder::HasLibdeflate() { return UMBRALUX_HAVE_LIBDEFLATE != 0; }
