// The host's own options, on the command line and on the page: one table of every
// option, its value and that value's range, read by both parsers, by --help and by
// their messages. Arguments that begin with "--" are ours; everything else
// reaches the demo unchanged and in order.
#include "host/options.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "host/displays.h"
#include "host/numbers.h"

namespace {

constexpr int64_t kMostFrames = std::numeric_limits<int64_t>::max();
constexpr int64_t kMostPause = std::numeric_limits<int32_t>::max();
constexpr int64_t kMinScale = 1;
constexpr int64_t kMaxScale = 16;
constexpr int64_t kMaxImageScale = 8;
constexpr int64_t kMinHeap = 1024;
constexpr int64_t kMaxHeap = 16 * 1024 * 1024;
constexpr int64_t kMaxCells = 10000;
constexpr int64_t kMaxFps = 1000;
// The refresh rates the clock can keep: down to a refresh every 100 s (slow motion)
// and up to well past any monitor's.
constexpr double kMinHz = 0.01;
constexpr double kMaxHz = 10000;

constexpr int64_t kMostVideoQuality = 51;
// The most frames a second of a video: the display's own rate.
constexpr double kMostRecordFps = 70.086;

// The recordings' formats, by the file's extension (any letter case).
constexpr std::string_view kRecordExtensions[] = {".gif", ".mp4", ".webm", ".mkv", ".apng"};

bool EndsWithRecordable(std::string_view text) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const std::string_view extension : kRecordExtensions) {
    if (text.size() <= extension.size()) continue;
    const std::string_view tail = text.substr(text.size() - extension.size());
    bool same = true;
    for (size_t i = 0; i < tail.size(); ++i) same = same && lower(tail[i]) == extension[i];
    if (same) return true;
  }
  return false;
}

// Text from the command line as it may stand in a one-line message: control bytes
// (a newline, an escape sequence) are shown as \xHH instead of acting on the
// terminal or breaking the line.
std::string Shown(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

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

using Take = bool (*)(const Row& row, const Arg& arg, Options& o, std::string& error);

// A whole number's range, and where it goes.
struct Whole {
  int64_t low;
  int64_t high;
  void (*set)(Options& o, int64_t value);
};

struct Row {
  std::string_view name;   // "--frames"
  std::string value;       // "N" (empty for a switch): the synopsis is "--frames=N"
  std::string range;       // what the value may be ("a whole number from 1 to 16"), for messages
  std::string help;        // for --help, lines separated by '\n'
  Take take;
  Whole whole{};           // for the options that take a whole number
  bool on_command_line = true;
  bool on_page = false;
};

std::string Synopsis(const Row& row) {
  return row.value.empty() ? std::string(row.name) : std::string(row.name) + "=" + row.value;
}

std::string WholeRange(int64_t low, int64_t high) {
  if (high == kMostFrames) return "a whole number of " + std::to_string(low) + " or more";
  return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

// The message for a value that cannot be used: "--scale: expected --scale=N, a
// whole number from 1 to 16, got "0"" on the command line, "scale=0: expected a
// whole number from 1 to 16" on the page.
bool Bad(const Row& row, const Arg& arg, std::string& error, std::string_view more = {}) {
  if (arg.place == Place::Page) {
    error = Shown(arg.name.substr(2)) + "=" + Shown(arg.value) + ": expected " +
            (row.range.empty() ? row.value : row.range);
    return false;
  }
  error = Shown(arg.name) + ": expected " + Synopsis(row);
  if (!row.range.empty()) error += ", " + row.range;
  error += more;
  if (arg.has_value) error += ", got \"" + Shown(arg.value) + "\"";
  return false;
}

bool TakeFlag(bool& field, const Arg& arg, std::string& error) {
  if (arg.has_value) {
    error = Shown(arg.name) + " takes no value, got \"" + Shown(arg.name) + "=" + Shown(arg.value) + "\"";
    return false;
  }
  field = true;
  return true;
}

bool TakeWhole(const Row& row, const Arg& arg, Options& o, std::string& error) {
  int64_t n = 0;
  if (!arg.has_value || !ParseWholeNumber(arg.value, n) || n < row.whole.low || n > row.whole.high) {
    return Bad(row, arg, error);
  }
  row.whole.set(o, n);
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
  double r = 0;
  if (!ParseRealNumber(arg.value, r) || !(r == 0 || (r >= kMinHz && r <= kMaxHz))) {
    return Bad(row, arg, error, more);
  }
  o.hz = r == 0 ? 0.0 : r;  // -0 counts as 0
  o.vsync = false;
  return true;
}

bool TakeDump(const Row& row, const Arg& arg, Options& o, std::string& error) {
  if (!arg.has_value || arg.value.empty()) return Bad(row, arg, error);
  o.dump_dir = std::string(arg.value);
  return true;
}

bool TakeRecord(const Row& row, const Arg& arg, Options& o, std::string& error) {
  if (!arg.has_value || !EndsWithRecordable(arg.value)) return Bad(row, arg, error);
  o.record_file = std::string(arg.value);
  return true;
}

bool TakeRecordFps(const Row& row, const Arg& arg, Options& o, std::string& error) {
  double r = 0;
  if (!arg.has_value || !ParseRealNumber(arg.value, r) || !(r > 0 && r <= kMostRecordFps)) {
    return Bad(row, arg, error);
  }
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

bool TakeCells(const Row& row, const Arg& arg, Options& o, std::string& error) {
  const size_t x = arg.value.find('x');
  int64_t columns = 0, rows = 0;
  if (!arg.has_value || x == std::string_view::npos || !ParseWholeNumber(arg.value.substr(0, x), columns) ||
      !ParseWholeNumber(arg.value.substr(x + 1), rows) || columns < 1 || rows < 1 || columns > kMaxCells ||
      rows > kMaxCells) {
    return Bad(row, arg, error);
  }
  o.max_columns = static_cast<int>(columns);
  o.max_rows = static_cast<int>(rows);
  return true;
}

// The --display value: "auto" and the name of each display, as the table of
// displays lists them.
std::string DisplayChoices() {
  std::string choices = "auto";
  for (const Display& display : Displays()) choices += "|" + std::string(display.name);
  return choices;
}

// Every option, in the order --help lists them.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> r;
    r.push_back({"--display", DisplayChoices(), "",
                 "the presenter; auto (the default) takes a window when a\n"
                 "graphical display is reachable, else the terminal",
                 TakeDisplay});
    r.push_back({"--text", "auto|window|terminal", "",
                 "text mode (the exit screen, reports) in the window, or\n"
                 "on standard output only; auto (the default) takes the\n"
                 "window when standard output is not a terminal",
                 TakeText});
    r.push_back({"--frames", "N", WholeRange(1, kMostFrames), "exactly N frames: Esc is read in frame N", TakeWhole,
                 {1, kMostFrames, [](Options& o, int64_t n) { o.frames = n; }}, true, true});
    const std::string rates = FormatRealNumber(kMinHz) + " to " + FormatRealNumber(kMaxHz);
    r.push_back({"--hz", "R", "a rate from " + rates + " (0: unthrottled)",
                 "refresh rate of the emulated display, from " + rates + ",\n"
                 "default 70.086; --hz=0 unthrottled; --hz=vsync one frame\n"
                 "per monitor refresh (window only)",
                 TakeHz, {}, true, true});
    r.push_back({"--dump", "DIR", "a directory", "every presented frame as DIR/frame-000001.png ...", TakeDump});
    r.push_back({"--record", "FILE", "a file name ending in .gif, .mp4, .webm, .mkv or .apng",
                 "the run as a recording, by the extension: .gif, .mp4\n"
                 "(H.264), .webm (VP9), .mkv (FFV1, lossless), .apng\n"
                 "(lossless); the videos hold every refresh, fades included",
                 TakeRecord});
    r.push_back({"--video-quality", "CRF", WholeRange(0, kMostVideoQuality),
                 "the quality of a .mp4 or .webm, 0 to " + std::to_string(kMostVideoQuality) +
                     ": lower is better\nand larger (default 20 for .mp4, 30 for .webm)",
                 TakeWhole,
                 {0, kMostVideoQuality, [](Options& o, int64_t n) { o.video_quality = static_cast<int>(n); }}});
    r.push_back({"--record-fps", "R", "a rate above 0, at most " + FormatRealNumber(kMostRecordFps),
                 "a video at R frames a second (at most " + FormatRealNumber(kMostRecordFps) +
                     "), each one\nshowing the refresh on the display at its moment",
                 TakeRecordFps});
    r.push_back({"--stats", "", "", "timings of the drawing stages at the end",
                 [](const Row&, const Arg& arg, Options& o, std::string& error) {
                   return TakeFlag(o.stats, arg, error);
                 }});
    r.push_back({"--colors", "truecolor|256|16", "",
                 "the terminal's colours; by default 24-bit when COLORTERM\n"
                 "says so or the terminal answers that it has them, 16 for\n"
                 "TERM=linux, xterm, vt100, otherwise 256 (24bit: truecolor)",
                 TakeColors});
    r.push_back({"--cells", "COLUMNSxROWS",
                 "each a whole number from 1 to " + std::to_string(kMaxCells) + " (for example 120x45)",
                 "the terminal picture's largest size, default 120x45", TakeCells});
    r.push_back({"--fps", "N", "a whole number from 0 (every refresh) to " + std::to_string(kMaxFps),
                 "the most frames a second sent to the terminal, default 30;\n"
                 "0: one each refresh",
                 TakeWhole, {0, kMaxFps, [](Options& o, int64_t n) { o.max_fps = static_cast<int>(n); }}});
    r.push_back({"--scale", "N", WholeRange(kMinScale, kMaxScale),
                 "window size: N times 320x240, N from " + std::to_string(kMinScale) + " to " +
                     std::to_string(kMaxScale),
                 TakeWhole, {kMinScale, kMaxScale, [](Options& o, int64_t n) { o.scale = static_cast<int>(n); }}});
    r.push_back({"--fullscreen", "", "", "start the window in fullscreen",
                 [](const Row&, const Arg& arg, Options& o, std::string& error) {
                   return TakeFlag(o.fullscreen, arg, error);
                 }});
    r.push_back({"--image-scale", "N", WholeRange(0, kMaxImageScale),
                 "--record and F12 pictures at 4:3, 320N x 240N, N from 0\n"
                 "to " + std::to_string(kMaxImageScale) +
                     " (default 2, 640x480); 0: the frame's own 320x200",
                 TakeWhole,
                 {0, kMaxImageScale, [](Options& o, int64_t n) { o.image_scale = static_cast<int>(n); }}});
    r.push_back({"--heap", "BYTES", WholeRange(kMinHeap, kMaxHeap),
                 "size of the emulated heap, from " + std::to_string(kMinHeap) + " to " + std::to_string(kMaxHeap) +
                     ",\ndefault " + std::to_string(kDefaultHeapBytes),
                 TakeWhole,
                 {kMinHeap, kMaxHeap, [](Options& o, int64_t n) { o.heap_bytes = static_cast<uint32_t>(n); }},
                 true, true});
    r.push_back({"--pause", "N", WholeRange(1, kMostPause), "the picture stops at frame N and stays", TakeWhole,
                 {1, kMostPause, [](Options& o, int64_t n) { o.pause = static_cast<int32_t>(n); }}, false, true});
    r.push_back({"--strict", "", "",
                 "a --dump or --record that failed ends the run with exit\n"
                 "code 4 where it would have ended with 0",
                 [](const Row&, const Arg& arg, Options& o, std::string& error) {
                   return TakeFlag(o.strict, arg, error);
                 }});
    r.push_back({"--help", "", "", "this text", [](const Row&, const Arg& arg, Options& o, std::string& error) {
                   return TakeFlag(o.help, arg, error);
                 }});
    r.push_back({"--version", "", "", "the version",
                 [](const Row&, const Arg& arg, Options& o, std::string& error) {
                   return TakeFlag(o.version, arg, error);
                 }});
    return r;
  }();
  return rows;
}

const Row* Find(std::string_view name, Place place) {
  for (const Row& row : Rows()) {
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
  if (!arg.has_value && !row->value.empty() && next != nullptr && std::string_view(next).rfind("--", 0) != 0) {
    arg.value = next;
    arg.has_value = true;
    used_next = true;
  }
  o.given.push_back(row->name);
  return row->take(*row, arg, o, error);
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
      parsed.demo_args.emplace_back(arg);
    }
  }
  options = std::move(parsed);
  return true;
}

bool ParsePageOptions(const std::vector<std::string>& parameters, Options& options, std::string& error) {
  Options parsed = options;
  for (const std::string& parameter : parameters) {
    const size_t eq = parameter.find('=');
    const std::string name = "--" + parameter.substr(0, eq);
    const Row* row = Find(name, Place::Page);
    if (row == nullptr) {
      std::string known = "switches";
      for (const Row& r : Rows()) {
        if (r.on_page) known += ", " + std::string(r.name.substr(2));
      }
      error = "unknown parameter " + Shown(parameter.substr(0, eq)) + " (the page takes " + known + ")";
      return false;
    }
    const Arg arg{row->name, eq == std::string::npos ? std::string_view() : std::string_view(parameter).substr(eq + 1),
                  true, Place::Page};
    parsed.given.push_back(row->name);
    if (!row->take(*row, arg, parsed, error)) return false;
  }
  options = std::move(parsed);
  return true;
}

std::vector<OptionSpec> OptionTable() {
  std::vector<OptionSpec> table;
  for (const Row& row : Rows()) table.push_back({row.name, Synopsis(row), row.help, row.on_command_line, row.on_page});
  return table;
}

std::string OptionHelp() {
  constexpr std::size_t kHelpColumn = 22;  // where the explanations start
  constexpr std::size_t kWidth = 80;
  std::string text;
  for (const Row& row : Rows()) {
    if (!row.on_command_line) continue;
    const std::string synopsis = Synopsis(row);
    std::string_view help = row.help;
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
  return text;
}
