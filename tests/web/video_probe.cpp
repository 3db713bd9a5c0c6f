// What FFmpeg's libraries read in a video file, for the page's recording test:
//   video_probe FILE [INDEX OUT.rgb]
// prints "codec NAME", "size WxH", "time_base N/D", "frames N" and "pts P0 P1 ..."
// (each decoded frame's time in the stream's time base), and with INDEX writes
// that decoded frame (counted from 0) to OUT.rgb as RGB24, row by row.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// Gives back main's exit code for a failure, so that a caller can return it directly; the message
// goes to stderr and leaves standard output to the report.
int Fail(const std::string& what) {
  std::fprintf(stderr, "video_probe: %s\n", what.c_str());
  return 1;
}

// Converts at the frame's own size, so only the pixel format changes; true only when the whole
// picture reached the file.
bool WriteRgb(const AVFrame* frame, const char* path) {
  SwsContext* scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr,
                                      nullptr);
  if (scaler == nullptr) return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(frame->width) * frame->height * 3);
  uint8_t* planes[1] = {rgb.data()};
  // Rows without padding, so that the buffer can go out in one piece: 320 pixels take 960 bytes.
  const int strides[1] = {frame->width * 3};
  sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
  sws_freeContext(scaler);
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
  // The close comes first in the expression, so it happens after a short write too, and an error
  // in flushing the last bytes counts.
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return Fail("usage: video_probe FILE [INDEX OUT.rgb]");
  // Without INDEX it is -1, which no frame count equals, so nothing is written.
  const long wanted = argc == 4 ? std::atol(argv[2]) : -1;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, argv[1], nullptr, nullptr) < 0) return Fail("cannot open the file");
  if (avformat_find_stream_info(format, nullptr) < 0) return Fail("no stream information");
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return Fail("no video stream");
  const AVStream* video = format->streams[stream];
  const AVCodec* codec = avcodec_find_decoder(video->codecpar->codec_id);
  if (codec == nullptr) return Fail("no decoder");
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, video->codecpar);
  if (avcodec_open2(decoder, codec, nullptr) < 0) return Fail("cannot open the decoder");

  std::vector<int64_t> times;
  // With INDEX this stays false until that frame is on disk; an index past the last frame
  // therefore still gets the report, then exit code 1.
  bool written = wanted < 0;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // One packet may give no frame or several, so the decoder is read until it has no more.
  const auto drain = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      // Compared before the push, while the number of times is still this frame's index.
      if (static_cast<long>(times.size()) == wanted) written = WriteRgb(frame, argv[3]);
      times.push_back(frame->best_effort_timestamp);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) == 0) drain();
    av_packet_unref(packet);
  }
  // The null packet marks the end of input: frames the decoder holds back for reordering come out
  // now, and would otherwise be missing from the count.
  avcodec_send_packet(decoder, nullptr);
  drain();

  std::printf("codec %s\nsize %dx%d\ntime_base %d/%d\nframes %zu\npts", codec->name, video->codecpar->width,
              video->codecpar->height, video->time_base.num, video->time_base.den, times.size());
  for (const int64_t t : times) std::printf(" %lld", static_cast<long long>(t));
  std::printf("\n");
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  if (!written) return Fail("frame " + std::to_string(wanted) + " not written");
  return 0;
}
