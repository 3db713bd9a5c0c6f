/*
 * Decodes the best video stream of a file into memory through FFmpeg, one entry per picture with
 * its time and, on request, its RGB bytes. Packets go from the demuxer to the decoder one at a
 * time, and the decoder is emptied after each, then once more when the input ends. A recording cut
 * off in its last packet still counts as readable, but loses its tail. Built without FFmpeg, the
 * same two functions compile to stubs that report failure.
 */
#include "support/video_reader.h"

#if UMBRALUX_HAVE_VIDEO
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

bool VideoReadable() { return true; }

namespace {

std::string AvMessage(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Owns the FFmpeg objects, so every early return in ReadVideo frees what was made so far. The
// members start as null because the free functions accept null for objects never reached.
struct Reader {
  AVFormatContext* input = nullptr;
  AVCodecContext* decoder = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* to_rgb = nullptr;
  ~Reader() {
    sws_freeContext(to_rgb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
  }
};

}  // namespace

bool ReadVideo(const std::string& path, VideoFile& video, std::string& error, bool keep_pixels) {
  video = VideoFile{};
  Reader r;
  // This level is global to the process: FFmpeg stays quiet after the call too, and errors surface
  // only through `error`.
  av_log_set_level(AV_LOG_QUIET);
  int code = avformat_open_input(&r.input, path.c_str(), nullptr, nullptr);
  if (code < 0) {
    error = "cannot open " + path + ": " + AvMessage(code);
    return false;
  }
  code = avformat_find_stream_info(r.input, nullptr);
  if (code < 0) {
    error = "cannot read " + path + ": " + AvMessage(code);
    return false;
  }
  const int index = av_find_best_stream(r.input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    error = path + " has no video stream";
    return false;
  }
  AVStream* stream = r.input->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  r.decoder = avcodec_alloc_context3(codec);
  r.frame = av_frame_alloc();
  r.packet = av_packet_alloc();
  // The null checks come first, so the calls after them never see a missing codec or decoder.
  if (codec == nullptr || r.decoder == nullptr || r.frame == nullptr || r.packet == nullptr ||
      avcodec_parameters_to_context(r.decoder, stream->codecpar) < 0 ||
      avcodec_open2(r.decoder, codec, nullptr) < 0) {
    error = "cannot decode " + path;
    return false;
  }
  video.format = r.input->iformat->name;
  video.codec = codec->name;
  const char* pixels = av_get_pix_fmt_name(static_cast<AVPixelFormat>(stream->codecpar->format));
  video.pixel_format = pixels != nullptr ? pixels : "";
  video.width = stream->codecpar->width;
  video.height = stream->codecpar->height;
  video.sar_num = stream->sample_aspect_ratio.num;
  video.sar_den = stream->sample_aspect_ratio.den;
  // A numerator of 0 means the container gives no aspect ratio; the codec's own is taken then,
  // which may be 0 as well.
  if (video.sar_num == 0) {
    video.sar_num = stream->codecpar->sample_aspect_ratio.num;
    video.sar_den = stream->codecpar->sample_aspect_ratio.den;
  }
  video.time_base_num = stream->time_base.num;
  video.time_base_den = stream->time_base.den;

  const auto take = [&]() -> bool {
    for (;;) {
      const int got = avcodec_receive_frame(r.decoder, r.frame);
      // EAGAIN asks for another packet and EOF follows the final flush; both mean there is nothing
      // more to take now, not a failure.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) {
        error = "cannot decode " + path + ": " + AvMessage(got);
        return false;
      }
      VideoFrame out;
      out.pts = r.frame->best_effort_timestamp;
      if (keep_pixels) {
        // BT.601 video range, as the recorder converts; chroma at full resolution
        // from the nearest sample.
        r.to_rgb = sws_getCachedContext(r.to_rgb, r.frame->width, r.frame->height,
                                        static_cast<AVPixelFormat>(r.frame->format), r.frame->width,
                                        r.frame->height, AV_PIX_FMT_RGB24,
                                        SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                        nullptr, nullptr);
        // Rows are packed without padding: a 320 x 200 picture takes 192000 bytes, 960 to a row.
        out.rgb.resize(static_cast<size_t>(r.frame->width) * r.frame->height * 3);
        uint8_t* planes[4] = {out.rgb.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {r.frame->width * 3, 0, 0, 0};
        sws_scale(r.to_rgb, r.frame->data, r.frame->linesize, 0, r.frame->height, planes, strides);
      }
      video.frames.push_back(std::move(out));
      av_frame_unref(r.frame);
    }
  };
  // A file cut off in the middle of a packet (a killed recording) gives that packet
  // short and flagged corrupt. The video then ends at the last key frame before
  // the cut: the pictures after it may lack a picture they are predicted from (an
  // MP4's fragment that the cut falls in begins there). A corrupt packet anywhere
  // else is a fault of the file.
  int64_t last_key_pts = AV_NOPTS_VALUE;
  bool cut_off = false;
  while ((code = av_read_frame(r.input, r.packet)) >= 0) {
    if (r.packet->flags & AV_PKT_FLAG_CORRUPT) {
      // Worked out before the unref, which resets these fields. In a file of 10000 bytes, a
      // corrupt packet of 1000 at 9000 reaches the end and counts as cut off; one at 5000, or at
      // an unknown position (-1), does not.
      cut_off = r.packet->pos >= 0 && r.packet->pos + r.packet->size >= avio_size(r.input->pb);
      av_packet_unref(r.packet);
      if (!cut_off) {
        error = "cannot read " + path + ": a corrupt packet before its end";
        return false;
      }
      break;
    }
    if (r.packet->stream_index == index && (r.packet->flags & AV_PKT_FLAG_KEY)) last_key_pts = r.packet->pts;
    if (r.packet->stream_index == index) {
      const int sent = avcodec_send_packet(r.decoder, r.packet);
      av_packet_unref(r.packet);
      if (sent < 0) {
        error = "cannot decode " + path + ": " + AvMessage(sent);
        return false;
      }
      if (!take()) return false;
    } else {
      av_packet_unref(r.packet);
    }
  }
  // A null packet flushes the decoder, which may hold back pictures for reordering; without it the
  // last ones could be missing.
  avcodec_send_packet(r.decoder, nullptr);
  if (!take()) return false;
  if (cut_off && last_key_pts != AV_NOPTS_VALUE) {
    // The key frame goes too: with key frames at 0 and 30 and the cut after 47, only times below
    // 30 remain.
    std::erase_if(video.frames, [&](const VideoFrame& frame) { return frame.pts >= last_key_pts; });
  }
  return true;
}

#else

bool VideoReadable() { return false; }
bool ReadVideo(const std::string& path, VideoFile& video, std::string& error, bool) {
  video = VideoFile{};
  error = "cannot read " + path + ": the tests are built without FFmpeg's libraries";
  return false;
}

#endif
