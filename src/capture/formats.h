// The recording formats, one row each: the extension that asks for it, which
// recorder writes it, what it holds, and whether this build has it. --record's
// parser, --help and the manual page, the messages, --version and the recorders all
// read this table: a new format is a row here and its encoder.
#pragma once

#include <span>
#include <string>
#include <string_view>

enum class RecordingFormatId { Gif, Mp4, WebM, Mkv, Apng };

// Which recorder writes a format: the GIF recorder (giflib), the video recorder
// (FFmpeg's libraries) or the animated PNG writer (zlib); the last two give every
// refresh a frame at the refresh clock's exact time (or --record-fps's).
enum class RecorderKind { Gif, Video, Apng };

struct RecordingFormat {
  RecordingFormatId id;
  std::string_view name;       // "mp4": the extension without its dot
  std::string_view extension;  // ".mp4", matched in any letter case
  RecorderKind recorder;
  std::string_view what;       // "H.264", as --help and the messages name it
  // The constant rate factor --video-quality replaces; -1: lossless, no quality.
  int default_quality;
  bool built_in;               // whether this build writes it
  std::string_view needs;      // what a build needs for it: "FFmpeg's libraries"
};

// Every format, in the order --help lists them.
std::span<const RecordingFormat> RecordingFormats();

// The format whose extension ends `path` (any letter case, after at least one
// other character), built in or not; null when there is none.
const RecordingFormat* RecordingFormatOf(std::string_view path);

// The formats of this build, by a property (any; taking --video-quality; written
// by the video recorder; taking --record-fps): ".gif, .mp4 or .apng". Empty when
// none.
enum class FormatsWith { Any, Quality, VideoRecorder, FrameRate };
std::string BuiltInExtensions(FormatsWith which = FormatsWith::Any, std::string_view last_joint = " or ");

// Why `format` cannot be recorded by this build: "this build has no .mp4
// (H.264) recording: it was built without FFmpeg's libraries".
std::string LackedFormatMessage(const RecordingFormat& format);
