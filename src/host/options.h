// The platform's own command-line options (those beginning with "--").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class DisplayKind { Auto, Window, Terminal, Headless };

struct Options {
  DisplayKind display = DisplayKind::Auto;
  std::optional<int64_t> frames;  // --frames=N: Esc is read in frame N
  std::optional<double> hz;       // --hz=R; 0 unthrottled; unset: 70.086 (virtual when headless)
  bool vsync = false;             // --hz=vsync
  std::string dump_dir;           // --dump=DIR
  std::string record_file;        // --record=FILE.gif
  bool stats = false;             // --stats
  int scale = 0;                  // --scale=N; 0: the presenter's choice
  bool fullscreen = false;        // --fullscreen
  uint32_t heap_bytes = 640 * 1024;  // --heap=BYTES
  bool help = false;
  bool version = false;
  std::vector<std::string> demo_args;  // everything else, in order (args[0]: program name)
};

// Parses argv. On a bad or unknown "--" option returns false and sets `error` to a
// one-line message.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
