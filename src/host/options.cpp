// The host's own command-line options. Arguments that begin with "--" are
// ours; everything else reaches the demo unchanged and in order.
#include "host/options.h"

#include <charconv>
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

// One "--name[=value]" argument. Returns false with `error` set when it is unknown
// or its value is bad.
bool ParseOne(std::string_view arg, Options& o, std::string& error) {
  const size_t eq = arg.find('=');
  const std::string_view name = arg.substr(0, eq);
  const bool has_value = eq != std::string_view::npos;
  const std::string_view value = has_value ? arg.substr(eq + 1) : std::string_view();

  auto bad = [&](std::string_view expected) {
    error = Shown(name) + ": expected " + std::string(expected);
    if (has_value) error += ", got \"" + Shown(value) + "\"";
    return false;
  };
  auto flag = [&](bool& field) {
    if (has_value) {
      error = Shown(name) + " takes no value, got \"" + Shown(arg) + "\"";
      return false;
    }
    field = true;
    return true;
  };

  if (name == "--display") {
    const std::string_view expected = "--display=auto|window|terminal|headless";
    if (!has_value) return bad(expected);
    if (value == "auto") o.display = DisplayKind::Auto;
    else if (value == "window") o.display = DisplayKind::Window;
    else if (value == "terminal") o.display = DisplayKind::Terminal;
    else if (value == "headless") o.display = DisplayKind::Headless;
    else return bad(expected);
    return true;
  }
  if (name == "--text") {
    const std::string_view expected = "--text=auto|window|terminal";
    if (!has_value) return bad(expected);
    if (value == "auto") o.text = TextPlace::Auto;
    else if (value == "window") o.text = TextPlace::Window;
    else if (value == "terminal") o.text = TextPlace::Terminal;
    else return bad(expected);
    return true;
  }
  if (name == "--frames") {
    int64_t n = 0;
    if (!has_value || !ParseWhole(value, n) || n < 1) return bad("--frames=N, a whole number of 1 or more");
    o.frames = n;
    return true;
  }
  if (name == "--hz") {
    const std::string_view expected = "--hz=R, a rate of 0 or more (0: unthrottled), or --hz=vsync";
    if (!has_value) return bad(expected);
    if (value == "vsync") {
      o.vsync = true;
      o.hz.reset();
      return true;
    }
    double r = 0;
    if (!ParseReal(value, r) || r < 0) return bad(expected);
    o.hz = r == 0 ? 0.0 : r;  // -0 counts as 0
    o.vsync = false;
    return true;
  }
  if (name == "--dump") {
    if (!has_value || value.empty()) return bad("--dump=DIR, a directory");
    o.dump_dir = std::string(value);
    return true;
  }
  if (name == "--record") {
    if (!has_value || !EndsWithGif(value)) return bad("--record=FILE, a file name ending in .gif");
    o.record_file = std::string(value);
    return true;
  }
  if (name == "--scale") {
    int64_t n = 0;
    if (!has_value || !ParseWhole(value, n) || n < kMinScale || n > kMaxScale)
      return bad("--scale=N, a whole number from 1 to 16");
    o.scale = static_cast<int>(n);
    return true;
  }
  if (name == "--heap") {
    int64_t n = 0;
    if (!has_value || !ParseWhole(value, n) || n < kMinHeap || n > kMaxHeap)
      return bad("--heap=BYTES, a whole number from 1024 to 16777216");
    o.heap_bytes = static_cast<uint32_t>(n);
    return true;
  }
  if (name == "--colors") {
    const std::string_view expected = "--colors=truecolor|256|16";
    if (!has_value) return bad(expected);
    if (value == "truecolor") o.colors = TerminalColours::TrueColour;
    else if (value == "256") o.colors = TerminalColours::Palette256;
    else if (value == "16") o.colors = TerminalColours::Palette16;
    else return bad(expected);
    return true;
  }
  if (name == "--cells") {
    const std::string_view expected =
        "--cells=COLUMNSxROWS, each a whole number from 1 to 10000 (for example 120x45)";
    const size_t x = value.find('x');
    int64_t columns = 0, rows = 0;
    if (!has_value || x == std::string_view::npos || !ParseWhole(value.substr(0, x), columns) ||
        !ParseWhole(value.substr(x + 1), rows) || columns < 1 || rows < 1 || columns > kMaxCells ||
        rows > kMaxCells) {
      return bad(expected);
    }
    o.max_columns = static_cast<int>(columns);
    o.max_rows = static_cast<int>(rows);
    return true;
  }
  if (name == "--fps") {
    int64_t n = 0;
    if (!has_value || !ParseWhole(value, n) || n > kMaxFps)
      return bad("--fps=N, a whole number from 0 (every refresh) to 1000");
    o.max_fps = static_cast<int>(n);
    return true;
  }
  if (name == "--stats") return flag(o.stats);
  if (name == "--fullscreen") return flag(o.fullscreen);
  if (name == "--help") return flag(o.help);
  if (name == "--version") return flag(o.version);

  error = "unknown option " + Shown(name) + " (--help lists the options)";
  return false;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  Options parsed;
  // demo_args[0] is always the program name, even when the system gave none.
  parsed.demo_args.emplace_back(argc >= 1 && argv[0] != nullptr ? argv[0] : "");
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() >= 2 && arg[0] == '-' && arg[1] == '-') {
      if (!ParseOne(arg, parsed, error)) return false;
    } else {
      parsed.demo_args.emplace_back(arg);
    }
  }
  options = std::move(parsed);
  return true;
}
