// The host's own options, on the command line and on the page: one table of every
// option, its value and that value's range, read by both parsers, by --help and by
// their messages. Arguments that begin with "--" are ours; everything else
// reaches the demo unchanged and in order.
#include "host/options.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "capture/formats.h"
#include "capture/shown_text.h"
#include "host/displays.h"
#include "host/numbers.h"

namespace {

// Where an option was given: its messages speak of "--hz=R" on the command line
// and of "hz=R" on the page.
enum class Place { CommandLine, Page };

struct Row;

// One option as its parser sees it.
struct Arg {
  std::string_view name;  // "--hz" (also on the page)
  std::string_view value;
  bool has_value;
  Place place;
};

// How an option's value is read, and where it goes. (A switch over these rather
// than a function per row: the browser build suspends its whole call stack at
// every wait, and code that makes calls through pointers pays for that in size.)
enum class Kind : uint8_t { Display, Text, Whole, Hz, Directory, Record, RecordFormat, RecordFps, Colors, Graphics, Dither, Cells, Switch };
enum class Field : uint8_t {
  None, Frames, Start, VideoQuality, Fps, Scale, ImageScale, Heap, Pause, Dump, Stages, Stats, Fullscreen, Strict, Help,
  Version
};

// The recording formats an option is for: without any of them in this build,
// --help does not offer it.
enum class Needs : uint8_t { Nothing, Recording, Quality, Video };

// One option. Its range and help may name the row's limits as {low} and {high},
// and its default as {default}; its help may name this build's recording formats
// as {extensions} (".gif, .mp4 or .apng"), {formats} (each with what it holds, as
// lines of help), {quality} (those that take --video-quality) and {qualities}
// (their defaults).
struct Row {
  std::string_view name;   // "--frames"
  std::string_view value;  // "N" (empty for a switch): the synopsis is "--frames=N"
  std::string_view range;  // what the value may be, for messages
  std::string_view help;   // for --help, lines separated by '\n'
  Kind kind;
  // The limits of a number, as text (read as whole numbers or rates).
  std::string_view low{};
  std::string_view high{};
  Field field = Field::None;  // where a whole number, a switch or a directory goes
  int64_t fallback = 0;   // the default that help may name
  bool on_command_line = true;
  bool on_page = false;
  Needs needs = Needs::Nothing;
};

// Whether --help offers the option: not when this build lacks every display that
// uses it, or every recording format it is for.
bool Offered(const Row& row) {
  bool some_display = false, built_display = false;
  for (const Display& display : Displays()) {
    for (const std::string_view option : display.options) {
      if (option != row.name) continue;
      some_display = true;
      built_display = built_display || display.lacking.empty();
    }
  }
  if (some_display && !built_display) return false;
  if (row.needs == Needs::Nothing) return true;
  const FormatsWith which = row.needs == Needs::Quality ? FormatsWith::Quality
                            : row.needs == Needs::Video ? FormatsWith::FrameRate
                                                        : FormatsWith::Any;
  return !BuiltInExtensions(which).empty();
}

// This build's formats as help lines of at most `width` characters, the first one
// going on after `line` characters: ".gif (animated GIF), .mp4 (H.264), ...".
std::string FormatLines(std::size_t line, std::size_t width) {
  std::string lines;
  for (const RecordingFormat& format : RecordingFormats()) {
    if (!format.built_in) continue;
    std::string item = std::string(format.extension) + " (" + std::string(format.what) + ")";
    if (!lines.empty()) {
      lines += ',';
      ++line;
      if (line + 1 + item.size() > width) {
        lines += '\n';
        line = 0;
      } else {
        lines += ' ';
        ++line;
      }
    }
    lines += item;
    line += item.size();
  }
  return lines;
}

// "20 for .mp4, 30 for .webm": the defaults of --video-quality.
std::string Qualities() {
  std::string text;
  for (const RecordingFormat& format : RecordingFormats()) {
    if (!format.built_in || format.default_quality < 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(format.default_quality) + " for " + std::string(format.extension);
  }
  return text;
}

// MP4 where this build has it, else the table's first format that it has (the
// animated PNG writer is always built).
const RecordingFormat& DefaultRecordingFormat() {
  const RecordingFormat* first = nullptr;
  for (const RecordingFormat& format : RecordingFormats()) {
    if (!format.built_in) continue;
    if (format.id == RecordingFormatId::Mp4) return format;
    if (first == nullptr) first = &format;
  }
  return *first;
}

std::string DefaultFormatName() { return std::string(DefaultRecordingFormat().name); }

// The pieces one after the other (one function for every message, instead of a
// chain of + at each).
std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (const std::string_view piece : pieces) joined += piece;
  return joined;
}

// The width of a line of help beside its option (less a mark that may follow).
constexpr std::size_t kHelpWidth = 58;

std::string Filled(std::string_view text, const Row& row) {
  std::string filled;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t open = text.find('{', at);
    const std::size_t close = text.find('}', open == std::string_view::npos ? at : open);
    if (open == std::string_view::npos || close == std::string_view::npos) {
      filled += text.substr(at);
      break;
    }
    filled += text.substr(at, open - at);
    const std::string_view key = text.substr(open + 1, close - open - 1);
    if (key == "low") filled += row.low;
    else if (key == "high") filled += row.high;
    else if (key == "default") filled += std::to_string(row.fallback);
    else filled += text.substr(open, close + 1 - open);
    at = close + 1;
  }
  return filled;
}

// Help as --help shows it: Filled, and this build's recording formats in place of
// {extensions}, {formats}, {quality} and {qualities}. (Apart from Filled, so that
// the page's program, whose messages never name a format, leaves the formats out.)
std::string HelpFilled(std::string_view text, const Row& row) {
  std::string filled = Filled(text, row);
  for (std::size_t open; (open = filled.find('{')) != std::string::npos;) {
    const std::size_t close = filled.find('}', open);
    if (close == std::string::npos) break;
    const std::string key = filled.substr(open + 1, close - open - 1);
    std::string value;
    if (key == "extensions") value = BuiltInExtensions();
    else if (key == "default_format") value = DefaultFormatName();
    else if (key == "quality") value = BuiltInExtensions(FormatsWith::Quality);
    else if (key == "qualities") value = Qualities();
    else if (key == "formats") {
      const std::size_t line_start = filled.rfind('\n', open);
      value = FormatLines(open - (line_start == std::string::npos ? 0 : line_start + 1), kHelpWidth - 1);
    } else break;
    filled.replace(open, close + 1 - open, value);
  }
  return filled;
}

std::string Synopsis(const Row& row);

// The message for a value that cannot be used: "--scale: expected --scale=N, a
// whole number from 1 to 16, got "0"" on the command line, "scale=0: expected a
// whole number from 1 to 16" on the page.
bool Bad(const Row& row, const Arg& arg, std::string& error, std::string_view more = {}) {
  const std::string range = Filled(row.range, row);
  error.clear();
  if (arg.place == Place::Page) {
    AddShown(error, arg.name.substr(2));
    error += '=';
    AddShown(error, arg.value);
    error += ": expected ";
    error += range.empty() ? row.value : std::string_view(range);
    return false;
  }
  AddShown(error, arg.name);
  error += ": expected ";
  error += Synopsis(row);
  if (!range.empty()) {
    error += ", ";
    error += range;
  }
  error += more;
  if (arg.has_value) {
    error += ", got \"";
    AddShown(error, arg.value);
    error += '"';
  }
  return false;
}

bool TakeFlag(bool& field, const Arg& arg, std::string& error) {
  if (arg.has_value) {
    error = Joined({Shown(arg.name), " takes no value, got \"", Shown(arg.name), "=", Shown(arg.value), "\""});
    return false;
  }
  field = true;
  return true;
}

// A whole number, with a '-' before it where `signed_allowed` (a range that
// reaches below 0).
bool ParseWhole(std::string_view text, bool signed_allowed, int64_t& value) {
  const bool negative = signed_allowed && text.size() > 1 && text.front() == '-';
  if (!ParseWholeNumber(negative ? text.substr(1) : text, value)) return false;
  if (negative) value = -value;
  return true;
}

int64_t Whole(std::string_view text) {
  int64_t value = 0;
  ParseWhole(text, true, value);
  return value;
}

bool TakeWhole(const Row& row, const Arg& arg, Options& o, std::string& error) {
  int64_t n = 0;
  const int64_t low = Whole(row.low);
  if (!arg.has_value || !ParseWhole(arg.value, low < 0, n) || n < low || n > Whole(row.high)) {
    return Bad(row, arg, error);
  }
  switch (row.field) {
    case Field::Frames: o.frames = n; break;
    case Field::VideoQuality: o.video_quality = static_cast<int>(n); break;
    case Field::Fps: o.max_fps = static_cast<int>(n); break;
    case Field::Scale: o.scale = static_cast<int>(n); break;
    case Field::ImageScale: o.image_scale = static_cast<int>(n); break;
    case Field::Heap: o.heap_bytes = static_cast<uint32_t>(n); break;
    case Field::Pause: o.pause = static_cast<int32_t>(n); break;
    case Field::Start: o.start = static_cast<int32_t>(n); break;
    default: break;
  }
  return true;
}

bool TakeDisplay(const Row& row, const Arg& arg, Options& o, std::string& error) {
  if (!arg.has_value) return Bad(row, arg, error);
  if (arg.value == "auto") {
    o.display = nullptr;
    return true;
  }
  const Display* display = FindDisplay(arg.value);
  if (display == nullptr) return Bad(row, arg, error);
  if (!display->lacking.empty()) {
    error = Joined({Shown(arg.name), "=", arg.value, ": this build has no ", arg.value, " display (", display->lacking,
                    ")"});
    return false;
  }
  o.display = display;
  return true;
}

bool TakeText(const Row& row, const Arg& arg, Options& o, std::string& error) {
  if (!arg.has_value) return Bad(row, arg, error);
  if (arg.value == "auto") o.text = TextPlace::Auto;
  else if (arg.value == "window") o.text = TextPlace::Window;
  else if (arg.value == "terminal") o.text = TextPlace::Terminal;
  else return Bad(row, arg, error);
  return true;
}

bool TakeHz(const Row& row, const Arg& arg, Options& o, std::string& error) {
  // The window's own pacing is for the command line; the page keeps its clock.
  const bool command_line = arg.place == Place::CommandLine;
  const std::string_view more = command_line ? ", or --hz=vsync" : "";
  if (!arg.has_value) return Bad(row, arg, error, more);
  if (command_line && arg.value == "vsync") {
    o.vsync = true;
    o.hz.reset();
    return true;
  }
  double low = 0, high = 0, r = 0;
  ParseRealNumber(row.low, low);
  ParseRealNumber(row.high, high);
  if (!ParseRealNumber(arg.value, r) || !(r == 0 || (r >= low && r <= high))) return Bad(row, arg, error, more);
  o.hz = r == 0 ? 0.0 : r;  // -0 counts as 0
  o.vsync = false;
  return true;
}

bool TakeDirectory(const Row& row, const Arg& arg, Options& o, std::string& error) {
  if (!arg.has_value || arg.value.empty()) return Bad(row, arg, error);
  (row.field == Field::Stages ? o.stages_dir : o.dump_dir) = std::string(arg.value);
  return true;
}

bool TakeRecord(const Row& row, const Arg& arg, Options& o, std::string& error) {
  // "-": standard output, in --record-format's format.
  const bool standard_output = arg.has_value && arg.value == "-";
  const RecordingFormat* format = arg.has_value ? RecordingFormatOf(arg.value) : nullptr;
  if (format == nullptr && !standard_output) {
    return Bad(row, arg, error, ", a file name ending in " + BuiltInExtensions() + ", or - for standard output");
  }
  if (format != nullptr && !format->built_in) {
    error = Joined({Shown(arg.name), "=", Shown(arg.value), ": ", LackedFormatMessage(*format)});
    const std::string others = BuiltInExtensions();
    if (!others.empty()) error += Joined({"; it records ", others});
    return false;
  }
  for (const std::string& given : o.record_files) {
    // Two recordings into one file would write over each other.
    if (given == arg.value) {
      error = Joined({Shown(arg.name), "=", Shown(arg.value), ": that file is recorded already"});
      return false;
    }
  }
  o.record_files.emplace_back(arg.value);
  return true;
}

bool TakeRecordFormat(const Row& row, const Arg& arg, Options& o, std::string& error) {
  for (const RecordingFormat& format : RecordingFormats()) {
    if (!arg.has_value || arg.value != format.name) continue;
    if (!format.built_in) {
      error = Joined({Shown(arg.name), "=", Shown(arg.value), ": ", LackedFormatMessage(format)});
      return false;
    }
    o.record_format = &format;
    return true;
  }
  return Bad(row, arg, error);
}

bool TakeRecordFps(const Row& row, const Arg& arg, Options& o, std::string& error) {
  double low = 0, high = 0, r = 0;
  ParseRealNumber(row.low, low);
  ParseRealNumber(row.high, high);
  if (!arg.has_value || !ParseRealNumber(arg.value, r) || !(r >= low && r <= high)) return Bad(row, arg, error);
  o.record_fps = r;
  return true;
}

bool TakeColors(const Row& row, const Arg& arg, Options& o, std::string& error) {
  if (!arg.has_value) return Bad(row, arg, error);
  // "24bit" as COLORTERM spells it.
  if (arg.value == "truecolor" || arg.value == "24bit") o.colors = TerminalColours::TrueColour;
  else if (arg.value == "256") o.colors = TerminalColours::Palette256;
  else if (arg.value == "16") o.colors = TerminalColours::Palette16;
  else return Bad(row, arg, error);
  return true;
}

bool TakeGraphics(const Row& row, const Arg& arg, Options& o, std::string& error) {
  if (!arg.has_value) return Bad(row, arg, error);
  if (arg.value == "auto") o.graphics = TerminalGraphics::Auto;
  else if (arg.value == "kitty") o.graphics = TerminalGraphics::Kitty;
  else if (arg.value == "sixel") o.graphics = TerminalGraphics::Sixel;
  else if (arg.value == "cells") o.graphics = TerminalGraphics::Cells;
  else return Bad(row, arg, error);
  return true;
}

bool TakeDither(const Row& row, const Arg& arg, Options& o, std::string& error) {
  if (!arg.has_value || (arg.value != "auto" && arg.value != "none")) return Bad(row, arg, error);
  o.dither_none = arg.value == "none";
  return true;
}

bool TakeCells(const Row& row, const Arg& arg, Options& o, std::string& error) {
  const size_t x = arg.value.find('x');
  int64_t columns = 0, rows = 0;
  const int64_t high = Whole(row.high);
  if (!arg.has_value || x == std::string_view::npos || !ParseWholeNumber(arg.value.substr(0, x), columns) ||
      !ParseWholeNumber(arg.value.substr(x + 1), rows) || columns < 1 || rows < 1 || columns > high ||
      rows > high) {
    return Bad(row, arg, error);
  }
  o.max_columns = static_cast<int>(columns);
  o.max_rows = static_cast<int>(rows);
  return true;
}

bool TakeSwitch(const Row& row, const Arg& arg, Options& o, std::string& error) {
  bool unused = false;
  bool& field = row.field == Field::Stats        ? o.stats
                : row.field == Field::Fullscreen ? o.fullscreen
                : row.field == Field::Strict     ? o.strict
                : row.field == Field::Help       ? o.help
                : row.field == Field::Version    ? o.version
                                                 : unused;
  return TakeFlag(field, arg, error);
}

bool Take(const Row& row, const Arg& arg, Options& o, std::string& error) {
  switch (row.kind) {
    case Kind::Display: return TakeDisplay(row, arg, o, error);
    case Kind::Text: return TakeText(row, arg, o, error);
    case Kind::Whole: return TakeWhole(row, arg, o, error);
    case Kind::Hz: return TakeHz(row, arg, o, error);
    case Kind::Directory: return TakeDirectory(row, arg, o, error);
    case Kind::Record: return TakeRecord(row, arg, o, error);
    case Kind::RecordFormat: return TakeRecordFormat(row, arg, o, error);
    case Kind::RecordFps: return TakeRecordFps(row, arg, o, error);
    case Kind::Colors: return TakeColors(row, arg, o, error);
    case Kind::Graphics: return TakeGraphics(row, arg, o, error);
    case Kind::Dither: return TakeDither(row, arg, o, error);
    case Kind::Cells: return TakeCells(row, arg, o, error);
    case Kind::Switch: return TakeSwitch(row, arg, o, error);
  }
  return false;
}

constexpr std::string_view kWholeRange = "a whole number from {low} to {high}";
constexpr std::string_view kMostFrames = "9223372036854775807";  // the largest 64-bit count
constexpr std::string_view kMostPause = "2147483647";           // the largest frame count

// Every option, in the order --help lists them.
constexpr Row kRows[] = {
    {"--display", "", "",
     "the presenter; auto (the default) takes a window when a\n"
     "graphical display is reachable, else the terminal",
     Kind::Display},
    {"--text", "auto|window|terminal", "",
     "text mode (the exit screen, reports) in the window, or\n"
     "on standard output only; auto (the default) takes the\n"
     "window when standard output is not a terminal",
     Kind::Text},
    {"--frames", "N", "a whole number of {low} or more", "exactly N frames: Esc is read in frame N", Kind::Whole,
     "1", kMostFrames, Field::Frames, 0, true, true},
    // Any count of the demo's signed 32-bit frame counter.
    {"--start", "N", kWholeRange,
     "begin the frame loop at frame N, any count of the demo's\n"
     "32-bit frame counter from {low} to {high}\n"
     "(default 1); --frames counts from there",
     Kind::Whole, "-2147483648", "2147483647", Field::Start, 1, true, true},
    // Down to a refresh every 100 s (slow motion), up to well past any monitor's.
    {"--hz", "R", "a rate from {low} to {high} (0: unthrottled)",
     "refresh rate of the emulated display, from {low} to {high},\n"
     "default 70.086; --hz=0 unthrottled; --hz=vsync one frame\n"
     "per monitor refresh (window only)",
     Kind::Hz, "0.01", "10000", Field::None, 0, true, true},
    {"--dump", "DIR", "a directory", "every presented frame as DIR/frame-000001.png ...", Kind::Directory, {}, {},
     Field::Dump},
    {"--stages", "DIR", "a directory",
     "each frame's picture after each drawing stage, as\n"
     "DIR/frame-000001-01-clear.png ... (--start=N --frames=1:\n"
     "the making of frame N); the last is the --dump picture",
     Kind::Directory, {}, {}, Field::Stages},
    {"--record", "FILE", "",
     "the run as a recording, the format by the extension:\n"
     "{formats};\n"
     "every refresh is in it, fades included; given more than\n"
     "once, every file is written; -: to standard output (a\n"
     "pipe), in --record-format's format",
     Kind::Record, {}, {}, Field::None, 0, true, false, Needs::Recording},
    {"--record-format", "", "",
     "the format of F9's recordings and of --record=-,\n"
     "{default_format} by default",
     Kind::RecordFormat, {}, {}, Field::None, 0, true, false, Needs::Recording},
    {"--video-quality", "CRF", kWholeRange,
     "the quality of a {quality}, {low} to {high}: lower is better\n"
     "and larger (default {qualities})",
     Kind::Whole, "0", "51", Field::VideoQuality, 0, true, false, Needs::Quality},
    // From a frame every 100 s (as the slowest refresh) to the display's own rate.
    {"--record-fps", "R", "a rate from {low} to {high}",
     "a video at R frames a second ({low} to {high}), each one\n"
     "showing the refresh on the display at its moment",
     Kind::RecordFps, "0.01", "70.086", Field::None, 0, true, false, Needs::Video},
    {"--stats", "", "", "timings of the drawing stages at the end", Kind::Switch, {}, {}, Field::Stats},
    {"--colors", "truecolor|256|16", "",
     "the terminal's colours; by default 24-bit when COLORTERM\n"
     "says so or the terminal answers that it has them, 16 for\n"
     "TERM=linux, vt100 and for xterm unless it answers that it\n"
     "has 256, otherwise 256 (24bit: truecolor)",
     Kind::Colors},
    {"--graphics", "auto|kitty|sixel|cells", "",
     "the terminal picture: auto asks the terminal and shows the\n"
     "frame's own pixels where it takes kitty or sixel images\n"
     "(not inside tmux or screen); cells: half blocks",
     Kind::Graphics},
    {"--dither", "auto|none", "",
     "with 256 or 16 colours: auto mixes two terminal colours\n"
     "where none passes for the picture's; none: the nearest",
     Kind::Dither},
    {"--cells", "COLUMNSxROWS", "each a whole number from {low} to {high} (for example 120x45)",
     "the terminal picture's largest size, default 120x45", Kind::Cells, "1", "10000"},
    {"--fps", "N", "a whole number from {low} (every refresh) to {high}",
     "the most frames a second sent to the terminal, default 30;\n"
     "0: one each refresh",
     Kind::Whole, "0", "1000", Field::Fps},
    {"--scale", "N", kWholeRange, "window size: N times 320x240, N from {low} to {high}", Kind::Whole, "1", "16",
     Field::Scale},
    {"--fullscreen", "", "", "start the window in fullscreen", Kind::Switch, {}, {}, Field::Fullscreen},
    {"--image-scale", "N", kWholeRange,
     "the pictures of --record and F12 at 4:3, 320N x 240N, N\n"
     "from {low} to {high} (default 2, 640x480); 0: the frame's own\n"
     "320x200",
     Kind::Whole, "0", "8", Field::ImageScale, 0, true, true},
    {"--heap", "BYTES", kWholeRange, "size of the emulated heap, from {low} to {high},\ndefault {default}",
     Kind::Whole, "1024", "16777216", Field::Heap, kDefaultHeapBytes, true, true},
    {"--pause", "N", kWholeRange, "the picture stops at frame N and stays", Kind::Whole, "1", kMostPause,
     Field::Pause, 0, false, true},
    {"--strict", "", "",
     "a --dump, --stages or --record that failed ends the run\n"
     "with exit code 4 where it would have ended with 0",
     Kind::Switch, {}, {}, Field::Strict},
    {"--help", "", "", "this text", Kind::Switch, {}, {}, Field::Help},
    {"--version", "", "", "the version, and the displays and recording formats of\nthis build", Kind::Switch, {}, {}, Field::Version},
};

// The --display value: "auto" and the name of each display, as the table of
// displays lists them.
std::string Synopsis(const Row& row) {
  std::string synopsis(row.name);
  if (row.kind == Kind::Display) {
    synopsis += "=auto";
    for (const Display& display : Displays()) {
      if (display.lacking.empty()) synopsis += "|" + std::string(display.name);
    }
  } else if (row.kind == Kind::RecordFormat) {
    // This build's formats.
    char joint = '=';
    for (const RecordingFormat& format : RecordingFormats()) {
      if (!format.built_in) continue;
      synopsis += joint + std::string(format.name);
      joint = '|';
    }
  } else if (!row.value.empty()) {
    synopsis += "=";
    synopsis += row.value;
  }
  return synopsis;
}

// The page's parameters are all numbers, read as the command line reads them. (The
// page's program then has no use for the other kinds' code, and leaves it out.)
constexpr bool PageTakesOnlyNumbers() {
  for (const Row& row : kRows) {
    if (row.on_page && row.kind != Kind::Whole && row.kind != Kind::Hz) return false;
  }
  return true;
}
static_assert(PageTakesOnlyNumbers());

bool TakePageValue(const Row& row, const Arg& arg, Options& o, std::string& error) {
  return row.kind == Kind::Hz ? TakeHz(row, arg, o, error) : TakeWhole(row, arg, o, error);
}

const Row* Find(std::string_view name, Place place) {
  for (const Row& row : kRows) {
    if (row.name == name && (place == Place::Page ? row.on_page : row.on_command_line)) return &row;
  }
  return nullptr;
}

// One "--name[=value]" argument, or "--name" with its value in `next` (null when
// there is none). Returns false with `error` set when it is unknown or its value is
// bad; sets `used_next` when the value was `next`.
bool ParseOne(std::string_view text, const char* next, Options& o, std::string& error, bool& used_next) {
  used_next = false;
  const size_t eq = text.find('=');
  Arg arg{text.substr(0, eq), eq != std::string_view::npos ? text.substr(eq + 1) : std::string_view(),
          eq != std::string_view::npos, Place::CommandLine};
  const Row* row = Find(arg.name, Place::CommandLine);
  if (row == nullptr) {
    error = "unknown option " + Shown(arg.name) + " (--help lists the options)";
    return false;
  }
  // "--frames 10" as "--frames=10"; an option that follows is not taken for a value.
  if (!arg.has_value && (!row->value.empty() || row->kind == Kind::Display) && next != nullptr && std::string_view(next).rfind("--", 0) != 0) {
    arg.value = next;
    arg.has_value = true;
    used_next = true;
  }
  o.given.push_back(row->name);
  return Take(*row, arg, o, error);
}

// An argument for the demo that looks like our option with one dash: "-record=x.gif"
// for --record, "-h" for --help. The demo's own switches begin with '/'.
void AddHint(std::string_view arg, std::vector<std::string>& hints) {
  if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') return;
  const std::string name = "-" + std::string(arg.substr(0, arg.find('=')));
  const bool help = arg == "-h";
  if (!help && Find(name, Place::CommandLine) == nullptr) return;
  hints.push_back(Joined({Shown(arg), " is not an option and reaches the demo as it is; did you mean ",
                          help ? "--help" : Shown("-" + std::string(arg)), "?"}));
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  Options parsed;
  // demo_args[0] is always the program name, even when the system gave none.
  parsed.demo_args.emplace_back(argc >= 1 && argv[0] != nullptr ? argv[0] : "");
  bool ours = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (ours && arg == "--") {
      ours = false;
    } else if (ours && arg.size() >= 2 && arg[0] == '-' && arg[1] == '-') {
      bool used_next = false;
      if (!ParseOne(arg, i + 1 < argc ? argv[i + 1] : nullptr, parsed, error, used_next)) return false;
      if (used_next) ++i;
    } else {
      if (ours) AddHint(arg, parsed.hints);
      parsed.demo_args.emplace_back(arg);
    }
  }
  options = std::move(parsed);
  return true;
}

bool ParsePageOptions(const std::vector<std::string>& parameters, Options& options, std::string& error,
                      std::size_t* bad) {
  Options parsed = options;
  for (const std::string& parameter : parameters) {
    if (bad != nullptr) *bad = static_cast<std::size_t>(&parameter - parameters.data());
    const size_t eq = parameter.find('=');
    const std::string name = "--" + parameter.substr(0, eq);
    const Row* row = Find(name, Place::Page);
    if (row == nullptr) {
      std::string known = "switches";
      for (const Row& r : kRows) {
        if (r.on_page) known += ", " + std::string(r.name.substr(2));
      }
      error = "unknown parameter " + Shown(parameter.substr(0, eq)) + " (known: " + known + ")";
      return false;
    }
    const Arg arg{row->name, eq == std::string::npos ? std::string_view() : std::string_view(parameter).substr(eq + 1),
                  true, Place::Page};
    parsed.given.push_back(row->name);
    if (!TakePageValue(*row, arg, parsed, error)) return false;
  }
  options = std::move(parsed);
  return true;
}

void SettingsFromOptions(const Options& options, const Display& shown, machine::Settings& settings) {
  settings.heap_bytes = options.heap_bytes;
  settings.command_line = options.demo_args;
  settings.frames = options.frames;
  // Frame N is drawn with the frames before it counted: N - 1, in 32 bits.
  settings.frame_count_at_start = static_cast<int32_t>(static_cast<uint32_t>(options.start) - 1u);
  settings.clock = options.hz || options.vsync ? machine::ClockKind::Real : shown.clock;
  settings.refresh_hz = options.hz ? *options.hz : kVgaRefreshHz;
}

const RecordingFormat& KeyRecordingFormat(const Options& options) {
  return options.record_format != nullptr ? *options.record_format : DefaultRecordingFormat();
}

std::vector<OptionSpec> OptionTable() {
  std::vector<OptionSpec> table;
  for (const Row& row : kRows) {
    table.push_back({row.name, Synopsis(row), HelpFilled(row.help, row), row.on_command_line, row.on_page, Offered(row)});
  }
  return table;
}

namespace {

constexpr char kUsageHead[] =
    "Usage: umbralux [OPTION]... [ARGUMENT]...\n"
    "A faceted sphere over a bobbing floor, drawn in software on an emulated VGA.\n"
    "Esc ends the demo. Arguments that do not begin with \"--\", such as the demo's\n"
    "own switches /SYSFONTS, /VGA, /CPU and /S3, and all after \"--\" reach the demo\n"
    "unchanged.\n"
    "\n";
// After the options: the keys and the exit codes, each a section of the manual page
// too (help2man makes a section of each heading).
constexpr char kUsageTail[] =
    "\n"
    "Keys:\n"
    "  Esc                 ends the demo (a rate below 70.086 Hz goes back to it, so\n"
    "                      the ending does not wait on slow motion)\n"
    "  F12                 saves a screenshot (umbralux-0001.png, ...) in the current\n"
    "                      directory\n"
    "  F9                  starts and stops a recording (umbralux-0001.mp4, ...,\n"
    "                      --record-format) in the current directory\n"
    "  F11, Alt+Enter      fullscreen on and off (window)\n"
    "  Pause, Space        pause: the demo halts (its clock stands still) until the\n"
    "                      next key; Esc still ends it\n"
    "  Right, .            while paused: one refresh, the next frame\n"
    "  [, ]                half and twice the refresh rate (70.086/128 Hz up to 16\n"
    "                      times 70.086 Hz, then unthrottled)\n"
    "  \\                   the refresh rate back to 70.086 Hz\n"
    "  The title shows the frame count, the rate and the pause. These keys are the\n"
    "  viewer's: the demo never sees them.\n"
    "\n"
    "Exit status:\n"
    "  0                   a normal run, ended with Esc or --frames\n"
    "  1                   a failed start-up check or model validation, a heap\n"
    "                      overflow report, a palette internal error\n"
    "  2                   a bad option, no usable display, or --help or --version\n"
    "                      that could not be written\n"
    "  3                   the display went away while the demo ran\n"
    "  4                   with --strict: a --dump, --stages or --record failed\n"
    "  100-149             an I/O run-time error (101: standard output closed or\n"
    "                      full)\n"
    "  200, 205, 207       run-time errors of the demo's arithmetic: division by\n"
    "                      zero, overflow, invalid operation\n"
    "  128+N               ended by signal N (129 SIGHUP, 130 Ctrl+C, 131 SIGQUIT,\n"
    "                      143 SIGTERM) through the normal ending\n";

}  // namespace

std::string HelpText() {
  constexpr std::size_t kHelpColumn = 22;  // where the explanations start
  constexpr std::size_t kWidth = 80;
  std::string text = kUsageHead;
  for (const Row& row : kRows) {
    if (!row.on_command_line || !Offered(row)) continue;
    const std::string synopsis = Synopsis(row);
    const std::string filled = HelpFilled(row.help, row);
    std::string_view help = filled;
    const std::string_view first = help.substr(0, help.find('\n'));
    text += "  ";
    text += synopsis;
    if (2 + synopsis.size() + 2 <= kHelpColumn) {
      text.append(kHelpColumn - 2 - synopsis.size(), ' ');
    } else if (2 + synopsis.size() + 2 + first.size() <= kWidth) {
      text += "  ";
    } else {
      text += '\n';
      text.append(kHelpColumn, ' ');
    }
    for (std::size_t end; (end = help.find('\n')) != std::string_view::npos; help.remove_prefix(end + 1)) {
      text += help.substr(0, end);
      text += '\n';
      text.append(kHelpColumn, ' ');
    }
    text += help;
    text += '\n';
  }
  return text + kUsageTail;
}
