// The frame as a picture in the terminal, for terminals that take images: sixel
// (the frame's own 256 colours as the colour registers) or the kitty graphics
// protocol (RGB, zlib-compressed). The picture is the frame at 4:3, as large as
// the text area allows, at the top left; after the first picture only the rows
// that changed are sent.
//
// Also here: what the terminal's answers to the start-up questions say, and which
// kind of picture follows from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/options.h"

enum class PictureKind { Cells, Sixel, Kitty };

const char* PictureKindName(PictureKind kind);

// Asked once before the first frame: the kitty graphics query (a one-pixel image
// that is only checked), the text area's size in pixels and the cell's size, the
// number of sixel colour registers and the largest sixel picture, the device
// attributes, and last the status report, which every terminal answers, so that
// the wait ends at its answer even where the rest goes unanswered.
inline constexpr char kGraphicsQueries[] =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[14t\x1b[16t"
    "\x1b[?1;1;0S\x1b[?2;1;0S"
    "\x1b[c"
    "\x1b[5n";

struct GraphicsAnswers {
  bool kitty = false;          // the kitty query was answered OK
  bool kitty_shared = false;   // the shared-memory query (id 32) was answered OK
  bool sixel = false;          // the device attributes list 4
  bool attributes = false;     // the device attributes came
  bool status = false;         // the status report came (it is asked last)
  int area_width = 0;          // the text area in pixels (CSI 4 ; height ; width t)
  int area_height = 0;
  int cell_width = 0;          // one cell in pixels (CSI 6 ; height ; width t)
  int cell_height = 0;
  int colour_registers = 0;    // sixel colour registers (XTSMGRAPHICS 1)
  int sixel_width = 0;         // the largest sixel picture (XTSMGRAPHICS 2)
  int sixel_height = 0;
  bool operator==(const GraphicsAnswers&) const = default;
};

// Reads the answers in `bytes`; whatever is not an answer to the queries above
// (keys typed meanwhile) is appended to `rest`.
GraphicsAnswers ReadGraphicsAnswers(std::string_view bytes, std::string* rest = nullptr);

// What `--graphics` and the answers give. Inside a terminal multiplexer (which
// does not pass pictures on) auto keeps the cells; a sixel terminal with fewer
// than 256 colour registers does too. A kind that was asked for is used as told.
PictureKind ChoosePictureKind(TerminalGraphics option, const GraphicsAnswers& answers,
                              bool multiplexer);

// Whether the environment says the program runs inside tmux or screen.
bool InsideMultiplexer(const char* term, const char* tmux, const char* sty);

struct PictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureSize&) const = default;
};

// The largest 4:3 picture within `width` x `height` pixels: a whole multiple of
// the frame's 320 columns across where one fits, and 3/4 of that down.
PictureSize FitPixels(int width, int height);

// The frame's pixels scaled to `size` by nearest sampling: each target pixel takes
// the frame pixel under its centre.
struct PictureSampling {
  void Resize(PictureSize size);
  PictureSize size;
  std::vector<uint16_t> source_x;  // per target column
  std::vector<uint16_t> source_y;  // per target row
};

// A sixel image of the target rows [first, last) of the sampled frame: the
// colour registers it uses set from the colour table (6-bit values to percent),
// then one line of six rows after another, run-length coded.
void AppendSixel(const uint8_t* frame, const uint8_t* dac, const PictureSampling& sampling, int first,
                 int last, std::string& out);

// The kitty image of the target rows [first, last): RGB, zlib-compressed and in
// base64, sent as chunks of 1024 bytes, each in its own escape sequence.
// `whole`: the image (id 1) sent and shown at the cursor, which stays where it
// is; otherwise those rows written into the shown image at their place.
void AppendKitty(const uint8_t* frame, const uint8_t* dac, const PictureSampling& sampling, int first,
                 int last, bool whole, std::string& out, std::vector<size_t>& pieces);

// For a kitty terminal on this machine: a one-pixel image in a shared-memory
// object `name` (made by the caller) that the terminal is asked to check, and
// then the status query.
std::string KittySharedQuery(std::string_view name);

// The kitty image of the target rows [first, last) handed over in a new
// shared-memory object named `name` (RGB, which the terminal reads and removes);
// false when the object cannot be made.
bool AppendKittyShared(const uint8_t* frame, const uint8_t* dac, const PictureSampling& sampling, int first,
                       int last, bool whole, const std::string& name, std::string& out);

// Deletes the kitty image and frees its data.
inline constexpr char kKittyDelete[] = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";

class PictureRenderer {
 public:
  explicit PictureRenderer(PictureKind kind) : kind_(kind) {}
  // Kitty pictures go through shared-memory objects named `prefix` and a number
  // (the terminal runs on this machine and said it takes them).
  void ShareMemory(std::string prefix) { shared_prefix_ = std::move(prefix); }
  // The shared-memory objects handed over last, which the terminal may not have
  // read yet (removed when the display goes).
  const std::vector<std::string>& shared_names() const { return shared_names_; }
  bool shares_memory() const { return !shared_prefix_.empty(); }
  PictureKind kind() const { return kind_; }
  // A terminal of `columns` x `rows` cells of `cell_width` x `cell_height`
  // pixels: the next frame clears it and draws the picture whole.
  void Resize(int columns, int rows, int cell_width, int cell_height);
  void Invalidate() { full_redraw_ = true; }
  // The bytes that bring the terminal's picture up to date with this frame;
  // empty when nothing changed. `pieces()` then lists the places in them where
  // the bytes may be cut (the end of each image or chunk), the last one their end.
  const std::string& Render(const uint8_t* frame, const uint8_t* dac);
  const std::vector<size_t>& pieces() const { return pieces_; }
  PictureSize size() const { return sampling_.size; }

 private:
  PictureKind kind_;
  int columns_ = 0;
  int rows_ = 0;
  int cell_height_ = 0;
  PictureSampling sampling_;
  bool full_redraw_ = true;
  bool clear_ = true;
  bool have_last_ = false;
  std::vector<uint8_t> last_frame_;
  uint8_t last_dac_[768] = {};
  std::string out_;
  std::vector<size_t> pieces_;
  std::string shared_prefix_;
  uint64_t shared_count_ = 0;
  std::vector<std::string> shared_names_;
};
