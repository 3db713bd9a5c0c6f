// Video recording of the display through FFmpeg's libraries.
#include "capture/video_recorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "capture/capture.h"
#include "capture/formats.h"
#include "capture/shown_text.h"
#include "pc/machine.h"

#if UMBRALUX_HAVE_VIDEO
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fenv.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#endif

#if UMBRALUX_HAVE_VIDEO

namespace {

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 200;
constexpr int kFramePixels = kFrameWidth * kFrameHeight;
constexpr int kDacBytes = 768;
// Encoder threads: enough for several times real time at 640x480 without taking
// a whole machine.
constexpr unsigned kMostThreads = 4;
// Converted frames waiting for the encoder's thread, and the pictures converted into
// (those waiting, those the encoder still holds, and one being converted).
constexpr size_t kWaitingFrames = 3;
constexpr size_t kPictures = kWaitingFrames + 3;

using Kind = RecordingFormatId;

// How FFmpeg writes each of the video recorder's formats.
struct Format {
  Kind kind;
  const char* muxer;
  const char* encoder;
  const char* what;  // for messages
  AVPixelFormat pixels;
};

const Format kFormats[] = {
    {Kind::Mp4, "mp4", "libx264", "H.264 (libx264)", AV_PIX_FMT_YUV420P},
    {Kind::WebM, "webm", "libvpx-vp9", "VP9 (libvpx)", AV_PIX_FMT_YUV420P},
    {Kind::Mkv, "matroska", "ffv1", "FFV1", AV_PIX_FMT_BGR0},
};

const Format* FormatOf(Kind kind) {
  for (const Format& f : kFormats) {
    if (f.kind == kind) return &f;
  }
  return nullptr;
}

std::string AvMessage(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Whether `bytes` more of address space could be had now (under a memory limit,
// ulimit -v, that is the memory left); nothing is taken.
bool RoomFor(size_t bytes) {
  void* const probe = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return false;
  munmap(probe, bytes);
  return true;
}

// Whether a failure of the encoder or muxer (`code`) came of memory that ran out.
// FFmpeg says so itself; the encoders' libraries report it as other codes
// (libvpx's as invalid data or arguments, x264's as an external error), so then
// there is no room left for a few megabytes more.
bool OutOfMemory(int code) {
  constexpr size_t kSpare = size_t{32} << 20;
  return code == AVERROR(ENOMEM) || !RoomFor(kSpare);
}

// Standard error taken away while an encoder opens: x264 prints its own lines there
// when an allocation fails, and the failure is said in one line of ours instead.
// Only at the start, on the program's own thread, while nothing else writes there.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  const int saved_;
};

// How many of `want` threads can be started now: a process limit (ulimit -u) or the
// room for their stacks (ulimit -v) may allow fewer, or none.
unsigned ThreadsThatStart(unsigned want) {
  std::mutex mutex;
  std::condition_variable go;
  bool done = false;
  std::vector<std::thread> started;
  started.reserve(want);
  for (unsigned i = 0; i < want; ++i) {
    try {
      started.emplace_back([&] {
        std::unique_lock<std::mutex> lock(mutex);
        go.wait(lock, [&] { return done; });
      });
    } catch (const std::exception&) {
      break;  // std::system_error, or std::bad_alloc for the thread's own record
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  go.notify_all();
  for (std::thread& thread : started) thread.join();
  return static_cast<unsigned>(started.size());
}

// The display's rate as a fraction: 70.086 Hz is 35043/500 exactly.
AVRational RateOf(double hz) {
  if (hz == kVgaRefreshHz || hz == 70.086) return AVRational{35043, 500};
  return av_d2q(hz, 1 << 20);
}

// The frames a finished file holds, as a reader finds them; -1 when it cannot be
// read.
int64_t FramesIn(const std::string& path) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return -1;
  int64_t frames = -1;
  if (avformat_find_stream_info(input, nullptr) >= 0) {
    AVPacket* packet = av_packet_alloc();
    frames = packet != nullptr ? 0 : -1;
    while (packet != nullptr && av_read_frame(input, packet) >= 0) {
      frames += (packet->flags & AV_PKT_FLAG_CORRUPT) == 0;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&input);
  return frames;
}

// The fragmented MP4 at `from` as an MP4 whose index comes first (it plays while it
// loads, and seeks at once), written to `to`: the same packets, none decoded.
bool WriteIndexedMp4(const std::string& from, const std::string& to) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, from.c_str(), nullptr, nullptr) < 0) return false;
  AVFormatContext* output = nullptr;
  AVPacket* packet = av_packet_alloc();
  bool ok = packet != nullptr && avformat_find_stream_info(input, nullptr) >= 0 && input->nb_streams == 1 &&
            avformat_alloc_output_context2(&output, nullptr, "mp4", to.c_str()) >= 0;
  AVStream* stream = ok ? avformat_new_stream(output, nullptr) : nullptr;
  ok = stream != nullptr && avcodec_parameters_copy(stream->codecpar, input->streams[0]->codecpar) >= 0;
  if (ok) {
    stream->codecpar->codec_tag = 0;
    stream->time_base = input->streams[0]->time_base;
    stream->avg_frame_rate = input->streams[0]->avg_frame_rate;
    stream->r_frame_rate = input->streams[0]->r_frame_rate;
    stream->sample_aspect_ratio = input->streams[0]->sample_aspect_ratio;
    ok = avio_open(&output->pb, to.c_str(), AVIO_FLAG_WRITE) >= 0;
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "+faststart", 0);
  ok = ok && avformat_write_header(output, &options) >= 0;
  av_dict_free(&options);
  // The fragments' times begin at the encoder's delay (its reordering of frames);
  // the first frame is shown at 0, the index saying the delay instead.
  const int64_t start = ok && input->streams[0]->start_time != AV_NOPTS_VALUE ? input->streams[0]->start_time : 0;
  while (ok && av_read_frame(input, packet) >= 0) {
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= start;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= start;
    av_packet_rescale_ts(packet, input->streams[0]->time_base, stream->time_base);
    packet->stream_index = 0;
    packet->pos = -1;
    ok = av_write_frame(output, packet) >= 0;
    av_packet_unref(packet);
  }
  ok = ok && av_write_trailer(output) >= 0;
  if (output != nullptr) {
    if (output->pb != nullptr) ok = avio_closep(&output->pb) >= 0 && ok;
    avformat_free_context(output);
  }
  av_packet_free(&packet);
  avformat_close_input(&input);
  return ok;
}

}  // namespace

struct VideoRecorder::Impl {
  explicit Impl(const Settings& s)
      : settings(s), width(s.image_scale > 0 ? kFrameWidth * s.image_scale : kFrameWidth),
        height(s.image_scale > 0 ? 240 * s.image_scale : kFrameHeight) {}
  ~Impl() { Release(); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  const Settings settings;
  const int width;
  const int height;
  const Format* format = nullptr;
  int default_quality = -1;  // the format table's
  std::string path;

  AVFormatContext* mux = nullptr;
  AVCodecContext* encoder = nullptr;
  AVStream* stream = nullptr;
  SwsContext* converter = nullptr;
  AVPacket* packet = nullptr;

  // The pictures are converted on the caller's thread and encoded on a thread of
  // the recorder's own, so that the two overlap. Each is converted into one of
  // `pictures` that nobody else holds (the encoder may keep a frame it was sent, as
  // FFV1 keeps the one before); `waiting` holds the encoder thread's references,
  // in order, `first_waiting` the oldest of `waiting_count`.
  std::vector<AVFrame*> pictures;
  AVFrame* picture = nullptr;  // the last one converted, sent again for a repeat
  AVFrame* waiting[kWaitingFrames] = {};
  size_t first_waiting = 0;
  size_t waiting_count = 0;
  bool closing = false;  // no more frames come; the thread ends when `waiting` is empty
  std::mutex stage_mutex;
  std::condition_variable stage_changed;
  std::thread encoding;  // not joinable where it could not start: each frame is encoded at once

  bool created = false;  // the file exists (Open made it)
  int stream_fd = -1;    // a pipe written in order instead of a file, or -1
  bool header_written = false;
  bool open = false;
  std::atomic<bool> failed{false};
  std::string error;  // written under stage_mutex; read once the encoder's thread has ended
  std::string memory_error;  // the error when memory runs out

  // Output frame j is at j / output rate; it shows refresh floor(j * per_frame /
  // per_refresh), the one on the display at that moment.
  int64_t per_frame = 1;
  int64_t per_refresh = 1;
  uint64_t refreshes = 0;  // AddRefresh calls since Open
  int64_t next_frame = 0;  // the next output frame's number
  uint64_t written = 0;    // frames whose packets the file has taken

  ScaledFrame scaled;
  uint32_t palette[256] = {};
  std::vector<uint8_t> last_frame = std::vector<uint8_t>(kFramePixels);
  std::vector<uint8_t> last_dac = std::vector<uint8_t>(kDacBytes);
  bool converted = false;  // `picture` holds last_frame through last_dac

  // The file's length after its last whole unit (a cluster, a frame): what a
  // failed write cuts it back to.
  int64_t whole_bytes = 0;

  void Release() {
    EndStage(false);
    if (mux != nullptr) {
      if (mux->pb != nullptr) avio_closep(&mux->pb);
      avformat_free_context(mux);
      mux = nullptr;
    }
    avcodec_free_context(&encoder);
    for (AVFrame*& waiting_frame : waiting) av_frame_free(&waiting_frame);
    for (AVFrame*& each : pictures) av_frame_free(&each);
    pictures.clear();
    picture = nullptr;
    av_packet_free(&packet);
    sws_freeContext(converter);
    converter = nullptr;
  }

  bool Fail(const std::string& message) {
    std::lock_guard<std::mutex> lock(stage_mutex);
    if (!failed) {
      error = message;
      failed = true;
    }
    return false;
  }
  // Memory that ran out, said without taking more: the message and room for what is
  // added to it were made at the start.
  bool FailForMemory() noexcept {
    std::lock_guard<std::mutex> lock(stage_mutex);
    if (!failed) {
      error.swap(memory_error);
      failed = true;
    }
    return false;
  }
  bool FailAv(const char* what, int code) {
    // A write fails for the file's sake (a full disk) unless FFmpeg says memory.
    const bool memory = std::string_view(what) == "write" ? code == AVERROR(ENOMEM) : OutOfMemory(code);
    if (memory) return FailForMemory();
    return Fail("cannot write " + Shown(path) + ": " + what + ": " + AvMessage(code));
  }

  // The encoder for `codec` on `threads` threads, set up for the format and opened;
  // the codec's code when it cannot be opened.
  int OpenEncoder(const AVCodec* codec, AVRational frame_rate, unsigned threads) {
    avcodec_free_context(&encoder);
    encoder = avcodec_alloc_context3(codec);
    if (encoder == nullptr) return AVERROR(ENOMEM);
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = format->pixels;
    encoder->time_base = av_inv_q(frame_rate);
    encoder->framerate = frame_rate;
    // Without a scale the pixels are 5:6, so that the 320x200 frame fills 4:3.
    const AVRational pixel_shape = settings.image_scale > 0 ? AVRational{1, 1} : AVRational{5, 6};
    encoder->sample_aspect_ratio = pixel_shape;
    if (format->pixels == AV_PIX_FMT_YUV420P) {
      // swscale's conversion: BT.601 coefficients, video range.
      encoder->colorspace = AVCOL_SPC_SMPTE170M;
      encoder->color_range = AVCOL_RANGE_MPEG;
      encoder->color_primaries = AVCOL_PRI_BT709;
      encoder->color_trc = AVCOL_TRC_IEC61966_2_1;
    }
    encoder->thread_count = static_cast<int>(threads);
    if (mux->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    const int quality = settings.quality >= 0 ? settings.quality : default_quality;
    AVDictionary* options = nullptr;
    switch (format->kind) {
      case Kind::Mp4:
        // By measurement: a fifth less work than "faster", and no larger.
        av_dict_set(&options, "preset", "veryfast", 0);
        // A key frame, and so a fragment of the file, every two seconds.
        encoder->gop_size = static_cast<int>(2 * av_q2d(frame_rate) + 0.5);
        av_dict_set(&options, "tune", "animation", 0);
        av_dict_set_int(&options, "crf", quality, 0);
        break;
      case Kind::WebM:
        encoder->bit_rate = 0;  // constant quality
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "tile-columns", "2", 0);
        av_dict_set_int(&options, "crf", quality, 0);
        break;
      case Kind::Mkv:
        // Every frame on its own, each in slices that check themselves.
        encoder->gop_size = 1;
        encoder->thread_type = FF_THREAD_SLICE;
        av_dict_set(&options, "level", "3", 0);
        av_dict_set(&options, "slices", "4", 0);
        av_dict_set(&options, "slicecrc", "1", 0);
        break;
      case Kind::Apng:  // the animated PNG writer's
      case Kind::Gif:   // the GIF recorder's
        break;
    }
    const int code = avcodec_open2(encoder, codec, &options);
    av_dict_free(&options);
    return code;
  }

  bool Start(std::string& message) {
    const AVCodec* codec = avcodec_find_encoder_by_name(format->encoder);
    if (codec == nullptr) {
      message = "cannot record " + Shown(path) + ": this FFmpeg has no " + format->what + " encoder";
      return false;
    }
    int code = avformat_alloc_output_context2(&mux, nullptr, format->muxer, path.c_str());
    if (code < 0 || mux == nullptr) {
      message = "cannot record " + Shown(path) + ": " + (OutOfMemory(code) ? "not enough memory" : AvMessage(code));
      return false;
    }
    stream = avformat_new_stream(mux, nullptr);
    packet = av_packet_alloc();
    converter = sws_getContext(width, height, AV_PIX_FMT_PAL8, width, height, format->pixels,
                               SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    bool frames_made = true;
    for (AVFrame*& waiting_frame : waiting) frames_made = (waiting_frame = av_frame_alloc()) != nullptr && frames_made;
    try {
      pictures.reserve(kPictures);
    } catch (const std::bad_alloc&) {
      frames_made = false;
    }
    if (stream == nullptr || packet == nullptr || converter == nullptr || !frames_made) {
      message = "cannot record " + Shown(path) + ": not enough memory";
      return false;
    }

    const AVRational refresh_rate = RateOf(settings.refresh_hz);
    const AVRational frame_rate =
        settings.output_fps > 0 ? av_d2q(settings.output_fps, 100000) : refresh_rate;
    per_frame = int64_t{frame_rate.den} * refresh_rate.num;
    per_refresh = int64_t{frame_rate.num} * refresh_rate.den;

    // The encoders start a thread or two of their own beside their workers. Where
    // that many cannot start (a process limit, no room for their stacks), one works
    // on the recording's own thread.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned startable = ThreadsThatStart(kMostThreads + 2);
    const unsigned threads = startable >= 3 ? std::min({cores, kMostThreads, startable - 2}) : 1;
    {
      QuietStandardError quiet;
      code = OpenEncoder(codec, frame_rate, threads);
      // On one thread, which takes less, where several cannot open.
      if (code < 0 && threads > 1) code = OpenEncoder(codec, frame_rate, 1);
    }
    if (code < 0 && OutOfMemory(code)) {
      message = "cannot record " + Shown(path) + ": not enough memory for the " + format->what + " encoder";
      return false;
    }
    if (code < 0) {
      message = "cannot record " + Shown(path) + ": the " + format->what + " encoder: " + AvMessage(code);
      return false;
    }
    code = avcodec_parameters_from_context(stream->codecpar, encoder);
    if (code < 0) {
      message = "cannot record " + Shown(path) + ": " + (OutOfMemory(code) ? "not enough memory" : AvMessage(code));
      return false;
    }
    stream->time_base = encoder->time_base;
    stream->avg_frame_rate = frame_rate;
    stream->r_frame_rate = frame_rate;
    stream->sample_aspect_ratio = encoder->sample_aspect_ratio;  // the two must agree

    // What the frames need later, taken before the file exists.
    try {
      if (settings.image_scale > 0) scaled.pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
      error.reserve(512);
      memory_error = "cannot write " + Shown(path) + ": not enough memory";
      memory_error.reserve(memory_error.size() + 256);
    } catch (const std::bad_alloc&) {
      message = "cannot record " + Shown(path) + ": not enough memory";
      return false;
    }

    // The first picture now, the others when the encoder holds every one there is.
    if (NewPicture() == nullptr) {
      message = "cannot record " + Shown(path) + ": not enough memory";
      return false;
    }
    if (threads > 1) {
      try {
        encoding = std::thread([this] { EncodeWaiting(); });
      } catch (const std::exception&) {
        // No thread (a process limit, no room for its stack): each frame is encoded
        // on the caller's thread instead.
      }
    }

    if (stream_fd >= 0) {
      // FFmpeg's pipe output writes into the descriptor and leaves it open; the
      // muxers see that they cannot go back.
      code = avio_open(&mux->pb, ("pipe:" + std::to_string(stream_fd)).c_str(), AVIO_FLAG_WRITE);
      if (code < 0) message = "cannot record " + Shown(path) + ": " + AvMessage(code);
      return code >= 0;
    }
    // Created (and anything but a regular file refused) without waiting, then
    // written through FFmpeg's own file output.
    const int fd = OpenRecordingFile(path, message);
    if (fd < 0) return false;
    close(fd);
    created = true;
    code = avio_open(&mux->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
      message = "cannot create " + Shown(path) + ": " + AvMessage(code);
      return false;
    }
    return true;
  }

  // The file's header goes out with the first refresh, so that a run that ends
  // before any (a start-up that fails) leaves the file empty rather than a header
  // that plays as nothing.
  bool WriteHeader() {
    header_written = true;
    AVDictionary* mux_options = nullptr;
    if (format->kind == Kind::Mp4) {
      // In fragments, one from each key frame (every two seconds), each with its own
      // index, while it is written: a file cut short (a full disk, SIGKILL) plays up
      // to its last whole fragment. Finished, it is rewritten with one index at the
      // front.
      av_dict_set(&mux_options, "movflags", "+frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
    }
    // Short clusters: a write that fails loses at most a second.
    if (format->kind == Kind::Mkv || format->kind == Kind::WebM) {
      av_dict_set(&mux_options, "cluster_time_limit", "1000", 0);
    }
    const int code = avformat_write_header(mux, &mux_options);
    av_dict_free(&mux_options);
    if (code < 0) return FailAv("header", code);
    return MarkWhole();
  }

  // After each packet: the file holds everything but the unit being built.
  bool MarkWhole() {
    avio_flush(mux->pb);
    if (mux->pb->error < 0) return FailAv("write", mux->pb->error);
    whole_bytes = avio_tell(mux->pb);
    return true;
  }

  bool Drain() {
    int code;
    while ((code = avcodec_receive_packet(encoder, packet)) == 0) {
      if (packet->duration == 0) packet->duration = 1;
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      code = av_write_frame(mux, packet);
      av_packet_unref(packet);
      if (code < 0) return FailAv("write", code);
      if (!MarkWhole()) return false;
      ++written;
    }
    if (code != AVERROR(EAGAIN) && code != AVERROR_EOF) return FailAv("encode", code);
    return true;
  }

  // A picture of the encoder's size and pixels, with a buffer of its own; null
  // when there is no memory for it.
  AVFrame* NewPicture() {
    AVFrame* made = av_frame_alloc();
    if (made == nullptr) return nullptr;
    made->format = format->pixels;
    made->width = width;
    made->height = height;
    if (av_frame_get_buffer(made, 0) < 0) {
      av_frame_free(&made);
      return nullptr;
    }
    pictures.push_back(made);  // reserved
    return made;
  }

  // A picture to convert into that nothing else refers to: one the encoder has let
  // go of, else a new one; with all of them held, the oldest gets a new buffer (the
  // encoder's reference keeps the old one).
  AVFrame* FreePicture() {
    for (AVFrame* each : pictures) {
      if (av_frame_is_writable(each)) return each;
    }
    if (pictures.size() < kPictures) {
      AVFrame* made = NewPicture();
      if (made == nullptr) FailForMemory();
      return made;
    }
    AVFrame* oldest = pictures.front();
    pictures.erase(pictures.begin());
    pictures.push_back(oldest);  // the next to be taken over last
    av_frame_unref(oldest);
    oldest->format = format->pixels;
    oldest->width = width;
    oldest->height = height;
    const int code = av_frame_get_buffer(oldest, 0);
    if (code < 0) {
      FailAv("frame", code);
      return nullptr;
    }
    return oldest;
  }

  bool Convert(const uint8_t* frame, const uint8_t* dac) {
    AVFrame* into = FreePicture();
    if (into == nullptr) return false;
    const uint8_t* indices = frame;
    if (settings.image_scale > 0) {
      ScaleFrameTo4By3(frame, settings.image_scale, scaled);
      indices = scaled.pixels.data();
    }
    for (int i = 0; i < 256; ++i) {
      palette[i] = 0xFF000000u | (uint32_t{ExpandDac(dac[3 * i])} << 16) |
                   (uint32_t{ExpandDac(dac[3 * i + 1])} << 8) | ExpandDac(dac[3 * i + 2]);
    }
    const uint8_t* source[4] = {indices, reinterpret_cast<const uint8_t*>(palette), nullptr, nullptr};
    const int strides[4] = {width, 0, 0, 0};
    sws_scale(converter, source, strides, 0, height, into->data, into->linesize);
    picture = into;
    return true;
  }

  // One frame to the encoder and its packets to the file, on the encoder's thread
  // (or the caller's, without one).
  void Encode(AVFrame* frame) {
    if (failed) return;
    if (!header_written && !WriteHeader()) return;
    const int code = avcodec_send_frame(encoder, frame);
    if (code < 0) {
      FailAv("encode", code);
      return;
    }
    Drain();
  }

  // The encoder's thread: the waiting frames in order, until closing with none left.
  void EncodeWaiting() {
    // The encoders compute with reals of their own: the program's fault traps stay
    // off on this thread and on those the encoder starts from it.
#if defined(__GLIBC__)
    fedisableexcept(FE_ALL_EXCEPT);
#endif
    std::unique_lock<std::mutex> lock(stage_mutex);
    for (;;) {
      stage_changed.wait(lock, [this] { return waiting_count > 0 || closing; });
      if (waiting_count == 0) break;
      AVFrame* frame = waiting[first_waiting];
      lock.unlock();
      try {
        Encode(frame);
      } catch (const std::bad_alloc&) {
        FailForMemory();
      }
      av_frame_unref(frame);
      lock.lock();
      first_waiting = (first_waiting + 1) % kWaitingFrames;
      --waiting_count;
      stage_changed.notify_all();
    }
  }

  // `picture`, as it is now (its time), to the encoder: queued for its thread,
  // waiting for room when that is behind.
  void Hand() {
    if (!encoding.joinable()) {
      Encode(picture);
      return;
    }
    std::unique_lock<std::mutex> lock(stage_mutex);
    stage_changed.wait(lock, [this] { return waiting_count < kWaitingFrames; });
    AVFrame* slot = waiting[(first_waiting + waiting_count) % kWaitingFrames];
    const int code = av_frame_ref(slot, picture);
    if (code < 0) {
      lock.unlock();
      FailAv("frame", code);
      return;
    }
    ++waiting_count;
    lock.unlock();
    stage_changed.notify_all();
  }

  // Ends the encoder's thread: after the frames waiting for it are encoded, or, with
  // `encode_waiting` false, dropped.
  void EndStage(bool encode_waiting) {
    if (!encoding.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(stage_mutex);
      closing = true;
      if (!encode_waiting) {
        for (; waiting_count > 0; --waiting_count) {
          av_frame_unref(waiting[first_waiting]);
          first_waiting = (first_waiting + 1) % kWaitingFrames;
        }
      }
    }
    stage_changed.notify_all();
    encoding.join();
  }

  void Add(const uint8_t* frame, const uint8_t* dac) {
    const uint64_t refresh = refreshes++;
    // Output frames at most as often as refreshes: this one is shown by at most one.
    if (next_frame * per_frame >= static_cast<int64_t>(refresh + 1) * per_refresh) return;
    // The same picture again is sent again as it is: the encoder only reads it.
    const bool same = converted && std::memcmp(frame, last_frame.data(), kFramePixels) == 0 &&
                      std::memcmp(dac, last_dac.data(), kDacBytes) == 0;
    if (!same) {
      if (!Convert(frame, dac)) return;
      std::memcpy(last_frame.data(), frame, kFramePixels);
      std::memcpy(last_dac.data(), dac, kDacBytes);
      converted = true;
    }
    picture->pts = next_frame++;
    picture->pkt_duration = 1;
    Hand();
  }

  // The file after a failed write: cut back to its last whole unit and finished
  // where the format allows it, else removed.
  void Salvage() {
    if (mux != nullptr && mux->pb != nullptr) avio_closep(&mux->pb);
    if (stream_fd >= 0) return;  // what went out stays out
    const bool cut = whole_bytes > 0 && written > 0 &&
                     truncate(path.c_str(), whole_bytes) == 0;
    const int64_t kept = cut ? FramesIn(path) : -1;
    if (kept > 0) {
      error += "; the file holds the first " + std::to_string(kept) + " frames";
    } else {
      unlink(path.c_str());
      error += "; the file is removed";
    }
  }

  void Finish() {
    open = false;
    EndStage(true);
    if (!failed && !header_written) WriteHeader();
    if (!failed) {
      const int code = avcodec_send_frame(encoder, nullptr);
      if (code < 0) FailAv("encode", code);
    }
    if (!failed) Drain();
    if (!failed) {
      const int code = av_write_trailer(mux);
      if (code < 0) FailAv("write", code);
    }
    if (!failed) {
      const int code = avio_closep(&mux->pb);
      if (code < 0) FailAv("write", code);
    }
    if (failed) Salvage();
    Release();
    if (stream_fd >= 0) {
      if (close(stream_fd) != 0 && !failed) Fail("cannot write " + Shown(path) + ": " + std::strerror(errno));
      stream_fd = -1;
      return;  // a stream stays in its fragments
    }
    if (!failed && format->kind == Kind::Mp4) {
      // Where there is no room for the copy, the fragmented file stays: it plays all
      // the same.
      const std::string indexed = path + ".tmp-" + std::to_string(getpid()) + "-index";
      if (!WriteIndexedMp4(path, indexed) || std::rename(indexed.c_str(), path.c_str()) != 0) {
        unlink(indexed.c_str());
      }
    }
  }
};

VideoRecorder::VideoRecorder(const Settings& settings) : impl_(std::make_unique<Impl>(settings)) {}

VideoRecorder::~VideoRecorder() {
  if (impl_->open) impl_->Finish();
}

bool VideoRecorder::Open(const std::string& path, std::string& error) {
  if (impl_->open) {
    error = "cannot record " + Shown(path) + ": a recording is already open";
    return false;
  }
  const Settings settings = impl_->settings;
  const RecordingFormat* table_format = stream_format_ != nullptr ? stream_format_ : RecordingFormatOf(path);
  const Format* format = table_format != nullptr ? FormatOf(table_format->id) : nullptr;
  if (format == nullptr) {
    error = "cannot record " + Shown(path) + ": not a file name ending in " +
            BuiltInExtensions(FormatsWith::VideoRecorder);
    return false;
  }
  const double hz = settings.refresh_hz;
  if (!(hz > 0.0) || !std::isfinite(hz)) {
    error = "cannot record " + Shown(path) + ": the refresh rate must be a positive number";
    return false;
  }
  if (settings.output_fps < 0 || settings.output_fps > hz || !std::isfinite(settings.output_fps)) {
    error = "cannot record " + Shown(path) + ": the video's frame rate must be at most the refresh rate";
    return false;
  }
  av_log_set_level(AV_LOG_QUIET);  // failures come back as codes and are reported as such
  impl_ = std::make_unique<Impl>(settings);
  Impl& s = *impl_;
  s.path = path;
  s.format = format;
  s.default_quality = table_format->default_quality;
  s.stream_fd = stream_fd_;
  if (!s.Start(error)) {
    s.Release();
    if (s.created) unlink(path.c_str());
    return false;
  }
  s.open = true;
  return true;
}

void VideoRecorder::AddRefresh(const uint8_t* frame, const uint8_t* dac) {
  if (!impl_->open || impl_->failed) return;
  try {
    impl_->Add(frame, dac);
  } catch (const std::bad_alloc&) {
    impl_->FailForMemory();
  }
}

bool VideoRecorder::Close(std::string& error) {
  Impl& s = *impl_;
  if (s.open) {
    try {
      s.Finish();
    } catch (const std::bad_alloc&) {
      s.open = false;
      s.Release();
      unlink(s.path.c_str());
      s.FailForMemory();
    }
  }
  error = s.error;
  return !s.failed;
}

void VideoRecorder::Abandon() {
  Impl& s = *impl_;
  if (!s.open) return;
  s.open = false;
  s.Release();
  if (s.created) unlink(s.path.c_str());
  if (s.stream_fd >= 0) close(s.stream_fd);
  s.stream_fd = -1;
}

bool VideoRecorder::failed() const { return impl_->failed; }

#else  // !UMBRALUX_HAVE_VIDEO

struct VideoRecorder::Impl {
  Settings settings;
};

VideoRecorder::VideoRecorder(const Settings& settings) : impl_(std::make_unique<Impl>(Impl{settings})) {}
VideoRecorder::~VideoRecorder() = default;
bool VideoRecorder::Open(const std::string& path, std::string& error) {
  const RecordingFormat* format = RecordingFormatOf(path);
  error = "cannot record " + Shown(path) + ": " +
          (format != nullptr ? LackedFormatMessage(*format) : std::string("video recording is not built in"));
  return false;
}
void VideoRecorder::AddRefresh(const uint8_t*, const uint8_t*) {}
bool VideoRecorder::Close(std::string& error) {
  error.clear();
  return true;
}
void VideoRecorder::Abandon() {}
bool VideoRecorder::failed() const { return false; }

#endif
