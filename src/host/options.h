// The host's own command-line options (those beginning with "--").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class DisplayKind { Auto, Window, Terminal, Headless };
// Auto: 24-bit when COLORTERM says so or the terminal answers that it has it, 16
// colours for TERM=linux, xterm, vt100 and the like, otherwise 256.
enum class TerminalColours { Auto, TrueColour, Palette256, Palette16 };
// Where text mode is shown when the display is a window: in the window (auto: when
// standard output is not a terminal) or on standard output alone.
enum class TextPlace { Auto, Window, Terminal };

struct Options {
  DisplayKind display = DisplayKind::Auto;
  TextPlace text = TextPlace::Auto;  // --text=auto|window|terminal
  std::optional<int64_t> frames;  // --frames=N: Esc is read in frame N
  std::optional<double> hz;       // --hz=R; 0 unthrottled; unset: 70.086 (virtual when headless)
  bool vsync = false;             // --hz=vsync
  std::string dump_dir;           // --dump=DIR
  std::string record_file;        // --record=FILE.gif
  bool stats = false;             // --stats
  int scale = 0;                  // --scale=N; 0: the presenter's choice
  bool fullscreen = false;        // --fullscreen
  int image_scale = 2;            // --image-scale=N: --record and F12 at 320N x 240N; 0: 320x200
  uint32_t heap_bytes = 640 * 1024;  // --heap=BYTES
  TerminalColours colors = TerminalColours::Auto;  // --colors=truecolor|256|16
  // --cells=COLUMNSxROWS: the terminal picture's largest size in cells.
  int max_columns = 120;
  int max_rows = 45;
  // --fps=N: the most frames a second sent to the terminal; 0: one each refresh.
  int max_fps = 30;
  bool strict = false;  // --strict: a failed --dump or --record ends with exit code 4
  bool help = false;
  bool version = false;
  std::vector<std::string_view> given;  // the names of the options given, in order
  std::vector<std::string> demo_args;  // everything else, in order (args[0]: program name)
};

// Parses argv. On a bad or unknown "--" option returns false and sets `error` to a
// one-line message.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// An option as --help and the README list it.
struct OptionSpec {
  std::string_view name;      // "--frames"
  std::string_view synopsis;  // "--frames=N"
  std::string_view help;      // its explanation, lines separated by '\n'
};
// Every option ParseOptions knows, in the order --help lists them.
std::vector<OptionSpec> OptionTable();
// The options part of --help: each synopsis with its explanation beside or below it.
std::string OptionHelp();
