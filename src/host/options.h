// The host's own options: those beginning with "--" on the command line, and the
// parameters of the page's address in the browser build. One table holds every
// option with its value's range; the command line's parser, --help, the page's
// parser and their messages all read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

struct Display;          // host/displays.h
struct RecordingFormat;  // capture/formats.h

// Auto: 24-bit when COLORTERM says so or the terminal answers that it has it, 16
// colours for TERM=linux, vt100 and the like and for an xterm that does not answer
// that it has 256, otherwise 256.
enum class TerminalColours { Auto, TrueColour, Palette256, Palette16 };
// How the terminal display shows the picture: asked of the terminal, or as told.
enum class TerminalGraphics { Auto, Kitty, Sixel, Cells };
// Where text mode is shown when the display is a window: in the window (auto: when
// standard output is not a terminal) or on standard output alone.
enum class TextPlace { Auto, Window, Terminal };

struct Options {
  const Display* display = nullptr;  // --display=NAME; null: auto
  TextPlace text = TextPlace::Auto;  // --text=auto|window|terminal
  std::optional<int64_t> frames;  // --frames=N: Esc is read in frame N
  int32_t start = 1;              // --start=N: the frame loop's first frame is frame N
  std::optional<double> hz;       // --hz=R; 0 unthrottled; unset: 70.086 (virtual when headless)
  bool vsync = false;             // --hz=vsync
  std::string dump_dir;           // --dump=DIR
  std::string stages_dir;         // --stages=DIR
  // --record=FILE, each one given, in order (.gif, .mp4, .webm, .mkv, .apng).
  std::vector<std::string> record_files;
  const RecordingFormat* record_format = nullptr;  // --record-format=NAME (F9's); null: the default
  int video_quality = -1;         // --video-quality=CRF; -1: the format's default
  double record_fps = 0;          // --record-fps=R; 0: every refresh
  bool stats = false;             // --stats
  int scale = 0;                  // --scale=N; 0: the presenter's choice
  bool fullscreen = false;        // --fullscreen
  int image_scale = 2;            // --image-scale=N: --record and F12 at 320N x 240N; 0: 320x200
  uint32_t heap_bytes = kDefaultHeapBytes;  // --heap=BYTES
  TerminalColours colors = TerminalColours::Auto;  // --colors=truecolor|256|16
  TerminalGraphics graphics = TerminalGraphics::Auto;  // --graphics=auto|kitty|sixel|cells
  bool dither_none = false;  // --dither=none: the nearest terminal colour, never a pattern
  // --cells=COLUMNSxROWS: the terminal picture's largest size in cells.
  int max_columns = 120;
  int max_rows = 45;
  // --fps=N: the most frames a second sent to the terminal; 0: one each refresh.
  int max_fps = 30;
  bool strict = false;  // --strict: a failed --dump, --stages or --record ends with exit code 4
  std::optional<int32_t> pause;  // the page's pause=N: the picture of frame N stays
  bool help = false;
  bool version = false;
  std::vector<std::string_view> given;  // the names of the options given, in order
  std::vector<std::string> demo_args;  // everything else, in order (args[0]: program name)
  // A line each for standard error about arguments that reach the demo but look
  // like one of our options given with one dash ("-h", "-record=x.gif").
  std::vector<std::string> hints;
};

// Parses argv. On a bad or unknown "--" option returns false and sets `error` to a
// one-line message. "--" alone ends the options: every argument after it reaches
// the demo. An argument before it with one dash that names one of our options
// (or "-h") still reaches the demo, with a hint in `hints`.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// The page's parameters, each "name=value" as the address gives it (the demo's
// switches are not among them), into `options`, whose demo_args the caller fills.
// A parameter that the page does not take, or a bad value, returns false with a
// one-line message in the page's own terms ("hz=abc: expected ..."), and that
// parameter's place among them in `bad` when it is given.
bool ParsePageOptions(const std::vector<std::string>& parameters, Options& options, std::string& error,
                      std::size_t* bad = nullptr);

// The machine's settings that the options give, for a run shown on `shown`: the
// heap, the demo's command line, --frames, and the clock (the display's own
// without --hz, the real one with it) with its rate.
void SettingsFromOptions(const Options& options, const Display& shown, machine::Settings& settings);

// F9's format: --record-format's, else MP4 where this build has it, else the
// first format of the table that it has.
const RecordingFormat& KeyRecordingFormat(const Options& options);

// An option as --help and the README list it.
struct OptionSpec {
  std::string_view name;  // "--frames"
  std::string synopsis;   // "--frames=N"
  std::string help;       // its explanation, lines separated by '\\n'
  bool on_command_line;   // false: a parameter of the page only
  bool on_page;           // also a parameter of the page ("frames=N")
  // Whether --help offers it: not when this build lacks every display, or every
  // recording format, it is for (it is still taken, and ignored).
  bool offered;
};
// Every option the parsers know, in the order --help lists them.
std::vector<OptionSpec> OptionTable();
// The text of --help: the usage, each option's synopsis with its explanation
// beside or below it, the keys and the exit codes.
std::string HelpText();
