// The table of recording formats (see formats.h).
#include "capture/formats.h"

#include <vector>

namespace {

#if UMBRALUX_HAVE_GIF
// An undefined macro counts as 0 in #if, so a build that says nothing about a format lacks it; its
// row stays in the table with built_in false.
constexpr bool kGif = true;
#else
constexpr bool kGif = false;
#endif
#if UMBRALUX_HAVE_VIDEO
constexpr bool kVideo = true;
#else
constexpr bool kVideo = false;
#endif

constexpr std::string_view kFfmpeg = "FFmpeg's libraries";

// The H.264 and VP9 qualities keep the floor's dots and the facets' edges sharp at
// the default size (tests/video_recorder_test.cpp holds them above 40 dB).
constexpr RecordingFormat kFormats[] = {
    {RecordingFormatId::Gif, "gif", ".gif", RecorderKind::Gif, "animated GIF", -1, kGif, "giflib"},
    {RecordingFormatId::Mp4, "mp4", ".mp4", RecorderKind::Video, "H.264", 20, kVideo, kFfmpeg},
    {RecordingFormatId::WebM, "webm", ".webm", RecorderKind::Video, "VP9", 30, kVideo, kFfmpeg},
    {RecordingFormatId::Mkv, "mkv", ".mkv", RecorderKind::Video, "FFV1, lossless", -1, kVideo, kFfmpeg},
    {RecordingFormatId::Apng, "apng", ".apng", RecorderKind::Apng, "animated PNG, lossless", -1, true, "zlib"},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is lowered, so `extension` must be lower case already: "a.GIF" matches ".gif". The
// <= refuses a bare ".gif" (4 characters against 4), though "out/.gif" passes.
bool EndsWith(std::string_view text, std::string_view extension) {
  if (text.size() <= extension.size()) return false;
  const std::string_view tail = text.substr(text.size() - extension.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    if (Lower(tail[i]) != extension[i]) return false;
  }
  return true;
}

// Quality rests on the -1 that marks a row without a rate factor, so a new lossless row must keep
// it.
bool Has(const RecordingFormat& format, FormatsWith which) {
  switch (which) {
    case FormatsWith::Any: return true;
    case FormatsWith::Quality: return format.default_quality >= 0;
    case FormatsWith::VideoRecorder: return format.recorder == RecorderKind::Video;
    case FormatsWith::FrameRate: return format.recorder != RecorderKind::Gif;
  }
  return false;
}

}  // namespace

std::span<const RecordingFormat> RecordingFormats() { return kFormats; }

// Row order cannot change the result, since each extension starts with its only dot and so none
// ends another. The pointer is into the static table: it stays valid and is not to be freed.
const RecordingFormat* RecordingFormatOf(std::string_view path) {
  for (const RecordingFormat& format : kFormats) {
    if (EndsWith(path, format.extension)) return &format;
  }
  return nullptr;
}

// Gathered first, joined after, because the last joint can be placed only once the number of
// matches is known.
std::string BuiltInExtensions(FormatsWith which, std::string_view last_joint) {
  std::vector<std::string_view> extensions;
  for (const RecordingFormat& format : kFormats) {
    if (format.built_in && Has(format, which)) extensions.push_back(format.extension);
  }
  std::string text;
  for (size_t i = 0; i < extensions.size(); ++i) {
    // With three matches, i = 1 puts ", " and i = 2 `last_joint`; with two, `last_joint` alone
    // stands between them.
    if (i > 0) text += i + 1 == extensions.size() ? last_joint : std::string_view(", ");
    text += extensions[i];
  }
  return text;
}

// Does not look at built_in itself, so call it only for a format whose built_in is false.
std::string LackedFormatMessage(const RecordingFormat& format) {
  std::string message = "this build has no ";
  message += format.extension;
  message += " (";
  message += format.what;
  message += ") recording: it was built without ";
  message += format.needs;
  return message;
}
