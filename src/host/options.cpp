// The host's own command-line options. Arguments that begin with "--" are
// ours; everything else reaches the demo unchanged and in order.
#include "host/options.h"

#include <charconv>
#include <cstddef>
#include <cmath>
#include <string_view>
#include <system_error>

namespace {

constexpr int64_t kMinScale = 1;
constexpr int64_t kMaxScale = 16;
constexpr int64_t kMinHeap = 1024;
constexpr int64_t kMaxHeap = 16 * 1024 * 1024;
constexpr int64_t kMaxCells = 10000;
constexpr int64_t kMaxFps = 1000;

// A whole decimal number, all of `text`: no sign, no blanks, no trailing junk,
// nothing that overflows 64 bits.
bool ParseWhole(std::string_view text, int64_t& value) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// A finite real, all of `text`, in plain decimal or exponent notation.
bool ParseReal(std::string_view text, double& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

bool EndsWithGif(std::string_view text) {
  if (text.size() < 4) return false;
  std::string_view tail = text.substr(text.size() - 4);
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return tail[0] == '.' && lower(tail[1]) == 'g' && lower(tail[2]) == 'i' && lower(tail[3]) == 'f';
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

// One "--name[=value]" argument as an option's parser sees it.
struct Arg {
  std::string_view name;
  std::string_view value;
  bool has_value;
};

bool Bad(const Arg& arg, std::string_view expected, std::string& error) {
  error = Shown(arg.name) + ": expected " + std::string(expected);
  if (arg.has_value) error += ", got \"" + Shown(arg.value) + "\"";
  return false;
}

bool Flag(const Arg& arg, bool& field, std::string& error) {
  if (arg.has_value) {
    error = Shown(arg.name) + " takes no value, got \"" + Shown(arg.name) + "=" + Shown(arg.value) + "\"";
    return false;
  }
  field = true;
  return true;
}

bool TakeDisplay(const Arg& arg, Options& o, std::string& error) {
  const std::string_view expected = "--display=auto|window|terminal|headless";
  if (!arg.has_value) return Bad(arg, expected, error);
  if (arg.value == "auto") o.display = DisplayKind::Auto;
  else if (arg.value == "window") o.display = DisplayKind::Window;
  else if (arg.value == "terminal") o.display = DisplayKind::Terminal;
  else if (arg.value == "headless") o.display = DisplayKind::Headless;
  else return Bad(arg, expected, error);
  return true;
}

bool TakeText(const Arg& arg, Options& o, std::string& error) {
  const std::string_view expected = "--text=auto|window|terminal";
  if (!arg.has_value) return Bad(arg, expected, error);
  if (arg.value == "auto") o.text = TextPlace::Auto;
  else if (arg.value == "window") o.text = TextPlace::Window;
  else if (arg.value == "terminal") o.text = TextPlace::Terminal;
  else return Bad(arg, expected, error);
  return true;
}

bool TakeFrames(const Arg& arg, Options& o, std::string& error) {
  int64_t n = 0;
  if (!arg.has_value || !ParseWhole(arg.value, n) || n < 1) {
    return Bad(arg, "--frames=N, a whole number of 1 or more", error);
  }
  o.frames = n;
  return true;
}

bool TakeHz(const Arg& arg, Options& o, std::string& error) {
  const std::string_view expected = "--hz=R, a rate of 0 or more (0: unthrottled), or --hz=vsync";
  if (!arg.has_value) return Bad(arg, expected, error);
  if (arg.value == "vsync") {
    o.vsync = true;
    o.hz.reset();
    return true;
  }
  double r = 0;
  if (!ParseReal(arg.value, r) || r < 0) return Bad(arg, expected, error);
  o.hz = r == 0 ? 0.0 : r;  // -0 counts as 0
  o.vsync = false;
  return true;
}

bool TakeDump(const Arg& arg, Options& o, std::string& error) {
  if (!arg.has_value || arg.value.empty()) return Bad(arg, "--dump=DIR, a directory", error);
  o.dump_dir = std::string(arg.value);
  return true;
}

bool TakeRecord(const Arg& arg, Options& o, std::string& error) {
  if (!arg.has_value || !EndsWithGif(arg.value)) {
    return Bad(arg, "--record=FILE, a file name ending in .gif", error);
  }
  o.record_file = std::string(arg.value);
  return true;
}

bool TakeStats(const Arg& arg, Options& o, std::string& error) { return Flag(arg, o.stats, error); }

bool TakeColors(const Arg& arg, Options& o, std::string& error) {
  const std::string_view expected = "--colors=truecolor|256|16";
  if (!arg.has_value) return Bad(arg, expected, error);
  if (arg.value == "truecolor") o.colors = TerminalColours::TrueColour;
  else if (arg.value == "256") o.colors = TerminalColours::Palette256;
  else if (arg.value == "16") o.colors = TerminalColours::Palette16;
  else return Bad(arg, expected, error);
  return true;
}

bool TakeCells(const Arg& arg, Options& o, std::string& error) {
  const std::string_view expected =
      "--cells=COLUMNSxROWS, each a whole number from 1 to 10000 (for example 120x45)";
  const size_t x = arg.value.find('x');
  int64_t columns = 0, rows = 0;
  if (!arg.has_value || x == std::string_view::npos || !ParseWhole(arg.value.substr(0, x), columns) ||
      !ParseWhole(arg.value.substr(x + 1), rows) || columns < 1 || rows < 1 || columns > kMaxCells ||
      rows > kMaxCells) {
    return Bad(arg, expected, error);
  }
  o.max_columns = static_cast<int>(columns);
  o.max_rows = static_cast<int>(rows);
  return true;
}

bool TakeFps(const Arg& arg, Options& o, std::string& error) {
  int64_t n = 0;
  if (!arg.has_value || !ParseWhole(arg.value, n) || n > kMaxFps) {
    return Bad(arg, "--fps=N, a whole number from 0 (every refresh) to 1000", error);
  }
  o.max_fps = static_cast<int>(n);
  return true;
}

bool TakeScale(const Arg& arg, Options& o, std::string& error) {
  int64_t n = 0;
  if (!arg.has_value || !ParseWhole(arg.value, n) || n < kMinScale || n > kMaxScale) {
    return Bad(arg, "--scale=N, a whole number from 1 to 16", error);
  }
  o.scale = static_cast<int>(n);
  return true;
}

bool TakeImageScale(const Arg& arg, Options& o, std::string& error) {
  int64_t n = 0;
  if (!arg.has_value || !ParseWhole(arg.value, n) || n > 8) {
    return Bad(arg, "--image-scale=N, a whole number from 0 to 8", error);
  }
  o.image_scale = static_cast<int>(n);
  return true;
}

bool TakeFullscreen(const Arg& arg, Options& o, std::string& error) { return Flag(arg, o.fullscreen, error); }

bool TakeHeap(const Arg& arg, Options& o, std::string& error) {
  int64_t n = 0;
  if (!arg.has_value || !ParseWhole(arg.value, n) || n < kMinHeap || n > kMaxHeap) {
    return Bad(arg, "--heap=BYTES, a whole number from 1024 to 16777216", error);
  }
  o.heap_bytes = static_cast<uint32_t>(n);
  return true;
}

bool TakeStrict(const Arg& arg, Options& o, std::string& error) { return Flag(arg, o.strict, error); }

bool TakeHelp(const Arg& arg, Options& o, std::string& error) { return Flag(arg, o.help, error); }

bool TakeVersion(const Arg& arg, Options& o, std::string& error) { return Flag(arg, o.version, error); }

struct OptionEntry {
  OptionSpec spec;
  bool (*take)(const Arg& arg, Options& options, std::string& error);
};

// Every option, in the order --help lists them.
const OptionEntry kOptions[] = {
    {{"--display", "--display=auto|window|terminal|headless",
      "the presenter; auto (the default) takes a window when a\n"
      "graphical display is reachable, else the terminal"},
     TakeDisplay},
    {{"--text", "--text=auto|window|terminal",
      "text mode (the exit screen, reports) in the window, or\n"
      "on standard output only; auto (the default) takes the\n"
      "window when standard output is not a terminal"},
     TakeText},
    {{"--frames", "--frames=N", "exactly N frames: Esc is read in frame N"}, TakeFrames},
    {{"--hz", "--hz=R",
      "refresh rate of the emulated display, default 70.086;\n"
      "--hz=0 unthrottled; --hz=vsync one frame per monitor\n"
      "refresh (window only)"},
     TakeHz},
    {{"--dump", "--dump=DIR", "every presented frame as DIR/frame-000001.png ..."}, TakeDump},
    {{"--record", "--record=FILE.gif", "the run as an animated GIF"}, TakeRecord},
    {{"--stats", "--stats", "timings of the drawing stages at the end"}, TakeStats},
    {{"--colors", "--colors=truecolor|256|16",
      "the terminal's colours; by default 24-bit when COLORTERM\n"
      "says so or the terminal answers that it has them, 16 for\n"
      "TERM=linux, xterm, vt100, otherwise 256"},
     TakeColors},
    {{"--cells", "--cells=COLUMNSxROWS", "the terminal picture's largest size, default 120x45"}, TakeCells},
    {{"--fps", "--fps=N",
      "the most frames a second sent to the terminal, default 30;\n"
      "0: one each refresh"},
     TakeFps},
    {{"--scale", "--scale=N", "window size: N times 320x240"}, TakeScale},
    {{"--fullscreen", "--fullscreen", "start the window in fullscreen"}, TakeFullscreen},
    {{"--image-scale", "--image-scale=N",
      "--record and F12 pictures at 4:3, 320N x 240N (default 2:\n"
      "640x480); 0: the frame's own 320x200"},
     TakeImageScale},
    {{"--heap", "--heap=BYTES", "size of the emulated heap, default 655360"}, TakeHeap},
    {{"--strict", "--strict",
      "a --dump or --record that failed ends the run with exit\n"
      "code 4 where it would have ended with 0"},
     TakeStrict},
    {{"--help", "--help", "this text"}, TakeHelp},
    {{"--version", "--version", "the version"}, TakeVersion},
};

const OptionEntry* Find(std::string_view name) {
  for (const OptionEntry& option : kOptions) {
    if (option.spec.name == name) return &option;
  }
  return nullptr;
}

// Whether the option takes a value: its synopsis shows one after '='.
bool TakesValue(const OptionEntry& option) {
  return option.spec.synopsis.find('=') != std::string_view::npos;
}

// One "--name[=value]" argument, or "--name" with its value in `next` (null when
// there is none). Returns false with `error` set when it is unknown or its value is
// bad; sets `used_next` when the value was `next`.
bool ParseOne(std::string_view text, const char* next, Options& o, std::string& error, bool& used_next) {
  used_next = false;
  const size_t eq = text.find('=');
  Arg arg{text.substr(0, eq), eq != std::string_view::npos ? text.substr(eq + 1) : std::string_view(),
          eq != std::string_view::npos};
  const OptionEntry* option = Find(arg.name);
  if (option == nullptr) {
    error = "unknown option " + Shown(arg.name) + " (--help lists the options)";
    return false;
  }
  // "--frames 10" as "--frames=10"; an option that follows is not taken for a value.
  if (!arg.has_value && TakesValue(*option) && next != nullptr &&
      std::string_view(next).rfind("--", 0) != 0) {
    arg.value = next;
    arg.has_value = true;
    used_next = true;
  }
  o.given.push_back(option->spec.name);
  return option->take(arg, o, error);
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  Options parsed;
  // demo_args[0] is always the program name, even when the system gave none.
  parsed.demo_args.emplace_back(argc >= 1 && argv[0] != nullptr ? argv[0] : "");
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() >= 2 && arg[0] == '-' && arg[1] == '-') {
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

std::vector<OptionSpec> OptionTable() {
  std::vector<OptionSpec> table;
  for (const OptionEntry& option : kOptions) table.push_back(option.spec);
  return table;
}

std::string OptionHelp() {
  constexpr std::size_t kHelpColumn = 22;  // where the explanations start
  constexpr std::size_t kWidth = 80;
  std::string text;
  for (const OptionEntry& option : kOptions) {
    const std::string_view synopsis = option.spec.synopsis;
    std::string_view help = option.spec.help;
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
