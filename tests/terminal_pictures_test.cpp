// The terminal's pictures: what the terminals' answers say (recorded from xterm
// -ti vt340, foot and kitty), the kind chosen from them, the picture's size, and
// the sixel and kitty images, each decoded here again and compared pixel for pixel
// with the frame.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/terminal/terminal_pictures.h"

namespace {

// ---------------------------------------------------------------------------
// Answers

struct AnswersCase {
  const char* name;
  std::string bytes;
  GraphicsAnswers expected;
  // What is left of `bytes` once the complete answers are taken out, in its old order: typed keys
  // and an unfinished sequence both end up here.
  std::string rest;
};

// Sets `attributes` and `status` to true whatever the arguments, so a case in which one of them
// did not arrive builds its value another way. `kitty_shared` has no parameter and keeps its
// default.
GraphicsAnswers Answers(bool kitty, bool sixel, int area_w, int area_h, int cell_w, int cell_h, int registers,
                        int sixel_w, int sixel_h) {
  GraphicsAnswers a;
  a.kitty = kitty;
  a.sixel = sixel;
  a.attributes = true;
  a.status = true;
  a.area_width = area_w;
  a.area_height = area_h;
  a.cell_width = cell_w;
  a.cell_height = cell_h;
  a.colour_registers = registers;
  a.sixel_width = sixel_w;
  a.sixel_height = sixel_h;
  return a;
}

TEST(GraphicsAnswers, RecordedAnswersOfEachTerminal) {
  // Each expected value grows from the one before by one flag, so a case states only what its
  // answers add: the status alone, then the attributes, then sixel.
  GraphicsAnswers none;
  none.status = true;
  GraphicsAnswers vt220 = none;
  vt220.attributes = true;
  // All arguments zero still means that attributes and status arrived: an error reply to the kitty
  // question must leave the same result as no kitty reply.
  GraphicsAnswers kitty_error = Answers(false, false, 0, 0, 0, 0, 0, 0, 0);
  GraphicsAnswers sixel_only = vt220;
  sixel_only.sixel = true;
  // The bytes end before the status answer, so sixel and attributes count but `status` must stay
  // false.
  GraphicsAnswers cut_short = sixel_only;
  cut_short.status = false;
  // The two size reports order their numbers differently. In foot's answers 4;728;1015t is height
  // then width, giving an area 1015 wide and 728 high, and 6;14;7t is a cell 7 wide and 14 high;
  // ?2;0;1015;728S has the width first. A swap in the parser shows because none of these sizes is
  // square.
  const AnswersCase cases[] = {
      {"xterm -ti vt340 (no window operations)",
       "\x1b[?1;0;1024S\x1b[?2;0;480;312S\x1b[?63;1;2;4;6;9;15;16;22;28c\x1b[0n",
       Answers(false, true, 0, 0, 0, 0, 1024, 480, 312), ""},
      {"foot", "\x1b[4;728;1015t\x1b[6;14;7t\x1b[?1;0;1024S\x1b[?2;0;1015;728S\x1b[?62;4;22c\x1b[0n",
       Answers(false, true, 1015, 728, 7, 14, 1024, 1015, 728), ""},
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[4;396;639t\x1b[6;18;9t\x1b[?62;c\x1b[0n",
       Answers(true, false, 639, 396, 9, 18, 0, 0, 0), ""},
      {"kitty's shared memory", "\x1b_Gi=32;OK\x1b\\\x1b[0n",
       [] {
         // Built by hand because `Answers` cannot set `kitty_shared` and would set `attributes`.
         // The image number in the reply tells the two kitty questions apart: 31 sets `kitty`, 32
         // sets `kitty_shared`.
         GraphicsAnswers a;
         a.kitty_shared = a.status = true;
         return a;
       }(),
       ""},
      {"a kitty error", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;c\x1b[0n", kitty_error, ""},
      {"a terminal that only answers the status", "\x1b[0n", none, ""},
      {"a VT220: 4 is not its class", "\x1b[?4;2c\x1b[0n", vt220, ""},
      {"keys typed meanwhile are kept", "a\x1b[A\x1b[?62;4c\x1b[0nb", sixel_only, "a\x1b[Ab"},
      {"a failed register read says nothing", "\x1b[?1;3;0S\x1b[?62;4c\x1b[0n", sixel_only, ""},
      {"an answer cut short is no answer", "\x1b[?62;4c\x1b[4;72", cut_short, "\x1b[4;72"},
  };
  for (const AnswersCase& c : cases) {
    // Fresh for each case, so nothing left over from one case can satisfy or spoil the next.
    std::string rest;
    EXPECT_EQ(ReadGraphicsAnswers(c.bytes, &rest), c.expected) << c.name;
    EXPECT_EQ(rest, c.rest) << c.name;
  }
}

TEST(GraphicsAnswers, KindFollowsOptionAnswersAndMultiplexer) {
  // These values come from the parser instead of being filled in by hand, so the choice is tested
  // on what real answer bytes produce.
  const GraphicsAnswers xterm = ReadGraphicsAnswers("\x1b[?1;0;1024S\x1b[?63;1;2;4;6c\x1b[0n");
  const GraphicsAnswers foot = ReadGraphicsAnswers("\x1b[?62;4;22c\x1b[0n");
  const GraphicsAnswers kitty = ReadGraphicsAnswers("\x1b_Gi=31;OK\x1b\\\x1b[?62;c\x1b[0n");
  const GraphicsAnswers both = ReadGraphicsAnswers("\x1b_Gi=31;OK\x1b\\\x1b[?62;4c\x1b[0n");
  // Reports sixel but only 16 colour registers. Under Auto that is too few and falls back to
  // cells, whereas a terminal that reports no count at all, like `foot` above, is still given
  // sixel.
  const GraphicsAnswers few = ReadGraphicsAnswers("\x1b[?1;0;16S\x1b[?63;4c\x1b[0n");
  const GraphicsAnswers silent;
  struct Case {
    TerminalGraphics option;
    const GraphicsAnswers* answers;
    bool multiplexer;
    PictureKind expected;
  };
  // Under Auto a multiplexer rules out pictures even when the answers would allow them, and kitty
  // wins over sixel when both are there. An option that names a kind is obeyed without support
  // from the answers: Sixel is chosen for `silent` inside a multiplexer, and Kitty for a terminal
  // that only answered for sixel.
  const Case cases[] = {
      {TerminalGraphics::Auto, &xterm, false, PictureKind::Sixel},
      {TerminalGraphics::Auto, &foot, false, PictureKind::Sixel},  // registers not told
      {TerminalGraphics::Auto, &kitty, false, PictureKind::Kitty},
      {TerminalGraphics::Auto, &both, false, PictureKind::Kitty},
      {TerminalGraphics::Auto, &few, false, PictureKind::Cells},
      {TerminalGraphics::Auto, &silent, false, PictureKind::Cells},
      {TerminalGraphics::Auto, &kitty, true, PictureKind::Cells},
      {TerminalGraphics::Auto, &xterm, true, PictureKind::Cells},
      {TerminalGraphics::Cells, &kitty, false, PictureKind::Cells},
      {TerminalGraphics::Sixel, &silent, true, PictureKind::Sixel},
      {TerminalGraphics::Kitty, &xterm, false, PictureKind::Kitty},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChoosePictureKind(c.option, *c.answers, c.multiplexer), c.expected)
        << static_cast<int>(c.option) << " " << PictureKindName(c.expected) << " " << c.multiplexer;
  }
}

TEST(GraphicsAnswers, MultiplexerFromTheEnvironment) {
  // The arguments have the form of TERM, tmux's TMUX and screen's STY. Any one of them is enough:
  // the first two lines decide by the terminal type alone, the next two by a session variable
  // beside an ordinary xterm type.
  EXPECT_TRUE(InsideMultiplexer("screen-256color", nullptr, nullptr));
  EXPECT_TRUE(InsideMultiplexer("tmux-256color", nullptr, nullptr));
  EXPECT_TRUE(InsideMultiplexer("xterm-256color", "/tmp/tmux-0/default,1,0", nullptr));
  EXPECT_TRUE(InsideMultiplexer("xterm", nullptr, "1234.pts-0.host"));
  EXPECT_FALSE(InsideMultiplexer("xterm-256color", "", ""));
  EXPECT_FALSE(InsideMultiplexer("foot", nullptr, nullptr));
  // An unset variable arrives as a null pointer, so all three being null has to be accepted and
  // means no multiplexer.
  EXPECT_FALSE(InsideMultiplexer(nullptr, nullptr, nullptr));
}

// ---------------------------------------------------------------------------
// Size

TEST(PictureSize, LargestFourByThreeWithWholeMultiplesAcross) {
  struct Case {
    int width, height;
    PictureSize expected;
  };
  // The width is first limited to 4/3 of the height, then cut down to a multiple of 320 if at
  // least one fits. For 600 x 507 the height would allow 676, so the width 600 decides and one
  // multiple gives 320 x 240. For 319 x 239 the height allows 318, no multiple fits, and 318 * 3 /
  // 4 rounds down to 238. A zero in either direction gives an empty picture.
  const Case cases[] = {
      {640, 480, {640, 480}},
      {1015, 728, {960, 720}},    // foot: 970 across fits 3 x 320
      {1015, 714, {640, 480}},    // 952 across: 2 x 320
      {600, 507, {320, 240}},
      {2000, 480, {640, 480}},    // the height decides
      {300, 1000, {300, 225}},    // narrower than the frame: as it is
      {319, 239, {318, 238}},
      {0, 480, {0, 0}},
      {640, 0, {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitPixels(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

// ---------------------------------------------------------------------------
// Images, decoded again

struct Frame {
  // Colour numbers, one byte per pixel, row after row, 320 to a row; a new frame is all colour 0.
  std::vector<uint8_t> pixels = std::vector<uint8_t>(320 * 200);
  // 256 colours of red, green and blue, each 0 to 63. It has no initial value, so a test must fill
  // it before an encoder reads it.
  uint8_t dac[768];
};

// Every pixel and every colour different from its neighbours: a pixel in the
// wrong place shows.
Frame NoisyFrame(uint32_t seed) {
  Frame f;
  // The same seed gives the same frame on each run, so a failing test can be repeated.
  uint32_t state = seed;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    // The top byte is used because the low bits of a generator of this form repeat after very
    // short cycles; bit 0 merely alternates.
    return state >> 24;
  };
  for (uint8_t& p : f.pixels) p = static_cast<uint8_t>(next());
  for (uint8_t& v : f.dac) v = static_cast<uint8_t>(next() & 63);
  // Colour 0 is made full white and colour 255 full black, so both ends of the range, 100 and 0
  // percent, are there whatever the seed.
  f.dac[0] = f.dac[1] = f.dac[2] = 63;
  f.dac[765] = f.dac[766] = f.dac[767] = 0;
  return f;
}

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// A picture as a terminal holds it; unset pixels are {1, 2, 3}.
struct Canvas {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  // The filler cannot be mistaken for a drawn pixel: percent 0 decodes to 0 and percent 1 to 3, so
  // no decoded colour has a channel of 1.
  Canvas(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, Rgb{1, 2, 3}) {}
  // Does no range check; `DecodeSixel` asserts x and y against the canvas before it calls this.
  Rgb& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Reads decimal digits from `i` on and leaves `i` at the first byte that is not one. With no digit
// there it returns 0 and does not move, so callers check the separator that follows themselves.
int ReadNumber(const std::string& s, size_t& i) {
  int n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
  return n;
}

// Draws a sixel image (ESC P ... ESC \) at row `top` of `canvas`; the colours in
// percent are turned back into 8 bits as terminals do. Fails the test on a byte
// the encoder should not have written.
void DecodeSixel(const std::string& image, int top, Canvas& canvas, int& declared_height) {
  // The middle parameter 1 tells the terminal to leave pixels with no bit set as they are. A
  // failed ASSERT in here returns from this function only; the calling test goes on and its own
  // comparison then fails as well.
  ASSERT_EQ(image.rfind("\x1bP0;1;0q", 0), 0u);
  // Eight bytes of introducer and two of terminator, so the check of the last two bytes cannot
  // overlap the start.
  ASSERT_GE(image.size(), 10u);
  ASSERT_EQ(image.substr(image.size() - 2), "\x1b\\");
  // Empty for each image: an image must set the colours it uses itself and may not lean on
  // registers set by an earlier one.
  std::map<int, Rgb> registers;
  size_t i = 8;
  // The raster attributes: pixel aspect 1:1, then width and height. The width must be that of the
  // whole canvas, since a band of changed rows still spans the picture.
  ASSERT_EQ(image[i], '"');
  ++i;
  ASSERT_EQ(ReadNumber(image, i), 1);
  ASSERT_EQ(image[i++], ';');
  ASSERT_EQ(ReadNumber(image, i), 1);
  ASSERT_EQ(image[i++], ';');
  ASSERT_EQ(ReadNumber(image, i), canvas.width);
  ASSERT_EQ(image[i++], ';');
  // Only handed back, because how many rows were asked for is known to the caller and not here.
  declared_height = ReadNumber(image, i);
  // `colour` starts at a number that no register has, so a sixel before the first '#' fails the
  // register check below.
  int x = 0, band = 0, colour = -1;
  const size_t end = image.size() - 2;
  while (i < end) {
    const char c = image[i];
    if (c == '#') {
      ++i;
      // '#' and a number selects a register; with ;2; and three percentages after it the register
      // is set as well. The 2 stands for RGB.
      colour = ReadNumber(image, i);
      if (i < end && image[i] == ';') {
        ++i;
        ASSERT_EQ(ReadNumber(image, i), 2);
        int rgb[3];
        for (int& v : rgb) {
          ASSERT_EQ(image[i++], ';');
          v = ReadNumber(image, i);
          ASSERT_LE(v, 100);
        }
        // Rounds to the nearest value: 51 percent gives (13005 + 50) / 100 = 130. `Percented` must
        // round in the same way or right images would be counted as wrong.
        auto eight = [](int percent) { return static_cast<uint8_t>((percent * 255 + 50) / 100); };
        registers[colour] = Rgb{eight(rgb[0]), eight(rgb[1]), eight(rgb[2])};
      }
      continue;
    }
    if (c == '$') {
      // '$' goes back to the left edge of the same six rows, so that the next colour can be laid
      // over the ones already drawn there.
      x = 0;
      ++i;
      continue;
    }
    if (c == '-') {
      x = 0;
      // '-' moves on to the next six rows.
      band += 6;
      ++i;
      continue;
    }
    int count = 1;
    if (c == '!') {
      ++i;
      count = ReadNumber(image, i);
      // A run of three written as '!', count and character takes three bytes, no fewer than the
      // plain characters; from four on it saves space.
      ASSERT_GE(count, 4);
    }
    const char sixel = image[i++];
    // The characters from '?' to '~' are the 64 values of six bits, counted from '?'.
    ASSERT_GE(sixel, '?');
    ASSERT_LE(sixel, '~');
    ASSERT_TRUE(registers.count(colour)) << "colour " << colour << " used before it was set";
    for (int k = 0; k < count; ++k, ++x) {
      ASSERT_LT(x, canvas.width);
      for (int bit = 0; bit < 6; ++bit) {
        // The lowest bit is the top pixel. A clear bit leaves the canvas alone, which is what lets
        // several colours share a band.
        if (((sixel - '?') >> bit & 1) == 0) continue;
        const int y = top + band + bit;
        // A bit set below the canvas fails, so the last band of a picture whose height is not a
        // multiple of six must keep its spare bits clear.
        ASSERT_LT(y, canvas.height);
        canvas.at(x, y) = registers[colour];
      }
    }
  }
}

// The colour a terminal shows after the trip through percent, which is lossy. For 32 it is (3200 +
// 31) / 63 = 51 percent and then 130 of 255.
Rgb Percented(const uint8_t* dac, int index) {
  auto channel = [](uint8_t v) {
    const int percent = (v * 100 + 31) / 63;
    return static_cast<uint8_t>((percent * 255 + 50) / 100);
  };
  return Rgb{channel(dac[3 * index]), channel(dac[3 * index + 1]), channel(dac[3 * index + 2])};
}

// The exact 8-bit colour that the kitty images carry. Copying the top bits into the low ones makes
// 63 into 255 instead of 252, and 0 stays 0.
Rgb Expanded(const uint8_t* dac, int index) {
  auto channel = [](uint8_t v) { return static_cast<uint8_t>(v << 2 | v >> 4); };
  return Rgb{channel(dac[3 * index]), channel(dac[3 * index + 1]), channel(dac[3 * index + 2])};
}

// The frame's pixel under the centre of each target pixel.
int SourceX(int x, int width) { return (2 * x + 1) * 320 / (2 * width); }
// Twice the distance is used so that the half pixel of the centre stays in integers. At height
// 240, row 120 gives 241 * 200 / 480 = 100, while rows 119 and 121 give 99 and 101.
int SourceY(int y, int height) { return (2 * y + 1) * 200 / (2 * height); }

TEST(SixelImage, DecodesToTheSampledFrameAtEachSize) {
  const Frame f = NoisyFrame(7);
  for (const PictureSize size : {PictureSize{320, 240}, PictureSize{640, 480}, PictureSize{300, 225},
                                 PictureSize{960, 720}}) {
    PictureSampling sampling;
    // The sampling must know the size before `AppendSixel` uses it to map target pixels to frame
    // pixels.
    sampling.Resize(size);
    struct Rows {
      int first, last;
    };
    // The whole picture, and bands that do not start or end on a line of six.
    for (const Rows rows : {Rows{0, size.height}, Rows{17, 40}, Rows{size.height - 5, size.height}}) {
      std::string out;
      AppendSixel(f.pixels.data(), f.dac, sampling, rows.first, rows.last, out);
      // A new canvas for each band, so pixels outside it still have the filler unless the encoder
      // wrote where it should not.
      Canvas canvas(size.width, size.height);
      int declared = 0;
      DecodeSixel(out, rows.first, canvas, declared);
      EXPECT_EQ(declared, rows.last - rows.first);
      int wrong = 0;
      for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
          const bool inside = y >= rows.first && y < rows.last;
          // Inside the band a pixel must match the frame; outside it must still be the filler.
          // `last` is one past the final row.
          const Rgb want = inside ? Percented(f.dac, f.pixels[SourceY(y, size.height) * 320 + SourceX(x, size.width)])
                                  : Rgb{1, 2, 3};
          if (!(canvas.at(x, y) == want)) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << size.width << "x" << size.height << " rows " << rows.first << ".." << rows.last;
    }
  }
}

TEST(SixelImage, RegistersHoldTheColourTableInPercent) {
  Frame f;
  std::memset(f.dac, 0, sizeof f.dac);
  // Besides the two extremes these are values whose percentages are not whole, so each shows how
  // the encoder rounds.
  const uint8_t values[][3] = {{0, 0, 0}, {63, 63, 63}, {1, 32, 62}, {31, 33, 2}};
  for (int c = 0; c < 4; ++c) {
    for (int k = 0; k < 3; ++k) f.dac[3 * c + k] = values[c][k];
  }
  // Only frame row 0 is filled, which is enough: the one target row asked for below samples that
  // row.
  for (int x = 0; x < 320; ++x) f.pixels[x] = static_cast<uint8_t>(x % 4);
  PictureSampling sampling;
  sampling.Resize({320, 240});
  std::string out;
  AppendSixel(f.pixels.data(), f.dac, sampling, 0, 1, out);
  // 1/63 is 1.59 %, 32/63 50.8 %, 62/63 98.4 %, 31/63 49.2 %, 33/63 52.4 %, 2/63 3.2 %.
  EXPECT_NE(out.find("#0;2;0;0;0#1;2;100;100;100#2;2;2;51;98#3;2;49;52;3"), std::string::npos) << out;
  EXPECT_EQ(out.find("#4;"), std::string::npos) << "only the colours used are set";
}

// kitty's escape sequences: each key=value list, and the payload after ';'.
struct KittyCommand {
  std::map<std::string, std::string> keys;
  std::string payload;
};

std::vector<KittyCommand> SplitKitty(const std::string& bytes) {
  // Bytes between the commands, such as cursor moves, are skipped. A command without its
  // terminator ends the search and is not returned.
  std::vector<KittyCommand> commands;
  size_t i = 0;
  while ((i = bytes.find("\x1b_G", i)) != std::string::npos) {
    const size_t end = bytes.find("\x1b\\", i);
    if (end == std::string::npos) break;
    const std::string body = bytes.substr(i + 3, end - i - 3);
    KittyCommand command;
    const size_t semicolon = body.find(';');
    const std::string keys = body.substr(0, semicolon);
    // Without a semicolon the whole body is keys and the payload stays empty.
    if (semicolon != std::string::npos) command.payload = body.substr(semicolon + 1);
    for (size_t k = 0; k < keys.size();) {
      // For the last pair there is no comma and `find` gives npos; the minimum turns that into the
      // end of the string, and `k` then steps past it and ends the loop.
      const size_t comma = std::min(keys.find(',', k), keys.size());
      const std::string pair = keys.substr(k, comma - k);
      const size_t equals = pair.find('=');
      command.keys[pair.substr(0, equals)] = equals == std::string::npos ? "" : pair.substr(equals + 1);
      k = comma + 1;
    }
    commands.push_back(command);
    i = end + 2;
  }
  return commands;
}

std::vector<uint8_t> Base64(const std::string& text) {
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+' ? 62 : c == '/' ? 63 : -1;
    // Padding and any other character outside the alphabet is skipped without a complaint.
    if (v < 0) continue;
    // Six bits enter per character and eight leave per byte: after two characters 12 bits are
    // held, one byte goes out and 4 wait. Old bits are not cleared; they are shifted up and cut
    // off by the cast when a byte is taken.
    bits = bits << 6 | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return bytes;
}

// The kitty image's pixels from its chunks, unpacked; checks the chunking.
std::vector<uint8_t> KittyPixels(const std::vector<KittyCommand>& commands, size_t expected_size) {
  std::string data;
  // The first command decides between a new image and an edit of the shown one, so `commands` must
  // not be empty; callers assert that first.
  const bool edit = commands[0].keys.at("a") == "f";
  for (size_t n = 0; n < commands.size(); ++n) {
    EXPECT_LE(commands[n].payload.size(), 1024u);
    // m=1 says that more chunks follow, so just the last one has 0; a single chunk has 0 too.
    EXPECT_EQ(commands[n].keys.at("m"), n + 1 < commands.size() ? "1" : "0");
    if (n > 0 && edit) {
      // Without them kitty would start a new frame with the chunk.
      EXPECT_EQ(commands[n].keys.at("a"), "f");
      EXPECT_EQ(commands[n].keys.at("r"), "1");
      EXPECT_EQ(commands[n].keys.at("i"), "1");
    } else if (n > 0) {
      EXPECT_EQ(commands[n].keys.count("a"), 0u) << "an image's continuation names only m and q";
    }
    // The chunks are pieces of one base64 text holding one zlib stream, so they are joined before
    // anything is decoded.
    data += commands[n].payload;
  }
  const std::vector<uint8_t> packed = Base64(data);
  std::vector<uint8_t> pixels(expected_size);
  // Goes in as the room available and comes out as the bytes written. Too much data makes
  // `uncompress` fail, and too little shows in the size check.
  uLongf size = expected_size;
  EXPECT_EQ(uncompress(pixels.data(), &size, packed.data(), packed.size()), Z_OK);
  EXPECT_EQ(size, expected_size);
  return pixels;
}

TEST(KittyImage, WholeAndBandDecodeToTheSampledFrame) {
  const Frame f = NoisyFrame(11);
  PictureSampling sampling;
  sampling.Resize({640, 480});
  struct Case {
    int first, last;
    bool whole;
  };
  // The band starts and ends away from the edges, so mistakes in the row offset or the height show
  // up.
  for (const Case c : {Case{0, 480, true}, Case{101, 230, false}}) {
    std::string out;
    std::vector<size_t> pieces;
    AppendKitty(f.pixels.data(), f.dac, sampling, c.first, c.last, c.whole, out, pieces);
    const std::vector<KittyCommand> commands = SplitKitty(out);
    ASSERT_GT(commands.size(), 1u) << "noise does not pack into one chunk";
    // One end offset per command, the last being the end of the output.
    ASSERT_EQ(pieces.size(), commands.size());
    EXPECT_EQ(pieces.back(), out.size());
    const auto& keys = commands[0].keys;
    EXPECT_EQ(keys.at("a"), c.whole ? "T" : "f");
    EXPECT_EQ(keys.at("i"), "1");
    EXPECT_EQ(keys.at("f"), "24");
    EXPECT_EQ(keys.at("o"), "z");
    EXPECT_EQ(keys.at("s"), "640");
    EXPECT_EQ(keys.at("v"), std::to_string(c.last - c.first));
    if (!c.whole) {
      EXPECT_EQ(keys.at("r"), "1");
      EXPECT_EQ(keys.at("y"), std::to_string(c.first));
    }
    // The buffer holds only the rows sent, so row `c.first` is at its start and the lookup below
    // subtracts it.
    const std::vector<uint8_t> rgb = KittyPixels(commands, size_t{640} * (c.last - c.first) * 3);
    int wrong = 0;
    for (int y = c.first; y < c.last; ++y) {
      for (int x = 0; x < 640; ++x) {
        const Rgb want = Expanded(f.dac, f.pixels[SourceY(y, 480) * 320 + SourceX(x, 640)]);
        const uint8_t* got = &rgb[(static_cast<size_t>(y - c.first) * 640 + x) * 3];
        if (!(Rgb{got[0], got[1], got[2]} == want)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << c.first << ".." << c.last;
  }
}

TEST(KittyImage, SharedMemoryHoldsTheRgbAndTheCommandItsName) {
  const Frame f = NoisyFrame(13);
  PictureSampling sampling;
  sampling.Resize({640, 480});
  // The process number keeps test runs going on at the same time from using each other's object.
  const std::string name = "/umbralux-test-" + std::to_string(::getpid());
  std::string out;
  ASSERT_TRUE(AppendKittyShared(f.pixels.data(), f.dac, sampling, 30, 90, false, name, out));
  const std::vector<KittyCommand> commands = SplitKitty(out);
  // The pixels go through the object and the payload is only its name, so there is nothing to
  // split into chunks.
  ASSERT_EQ(commands.size(), 1u);
  const auto& keys = commands[0].keys;
  EXPECT_EQ(keys.at("a"), "f");
  EXPECT_EQ(keys.at("t"), "s");
  EXPECT_EQ(keys.at("y"), "30");
  EXPECT_EQ(keys.at("v"), "60");
  EXPECT_EQ(keys.at("S"), std::to_string(640 * 60 * 3));
  const std::vector<uint8_t> named = Base64(commands[0].payload);
  EXPECT_EQ(std::string(named.begin(), named.end()), name);
  const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  // One byte more than expected, so an object that is too large gives a longer read instead of
  // passing.
  std::vector<uint8_t> rgb(640 * 60 * 3 + 1);
  // The object is closed and unlinked before the size is asserted, so a wrong size does not leave
  // it behind for the second half of the test.
  const ssize_t size = ::read(fd, rgb.data(), rgb.size());
  ::close(fd);
  ::shm_unlink(name.c_str());
  ASSERT_EQ(size, 640 * 60 * 3);
  int wrong = 0;
  for (int y = 30; y < 90; ++y) {
    for (int x = 0; x < 640; ++x) {
      const uint8_t* got = &rgb[(static_cast<size_t>(y - 30) * 640 + x) * 3];
      if (!(Rgb{got[0], got[1], got[2]} == Expanded(f.dac, f.pixels[SourceY(y, 480) * 320 + SourceX(x, 640)]))) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  // An object of that name already there is not overwritten.
  const int taken = ::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(taken, 0);
  ::close(taken);
  // Emptied so that the check below shows whether the refused call added anything to the output.
  out.clear();
  EXPECT_FALSE(AppendKittyShared(f.pixels.data(), f.dac, sampling, 0, 480, true, name, out));
  EXPECT_TRUE(out.empty());
  ::shm_unlink(name.c_str());
}

// ---------------------------------------------------------------------------
// The renderer: the whole picture first, then only the rows that changed.

// The sixel images of a rendering, each with the row its cursor move puts it at.
struct PlacedImage {
  int row;  // counted from 1
  std::string image;
};

std::vector<PlacedImage> SixelImages(const std::string& out) {
  std::vector<PlacedImage> images;
  size_t i = 0;
  while ((i = out.find("\x1b[", i)) != std::string::npos) {
    size_t k = i + 2;
    const int row = ReadNumber(out, k);
    // Other sequences, such as the clearing of the screen, do not go on with ";1H"; the search
    // resumes behind their number.
    if (out.compare(k, 3, ";1H") != 0) {
      i = k;
      continue;
    }
    const size_t start = k + 3;
    // An image must follow its cursor move directly, since the move is what places it.
    EXPECT_EQ(out.compare(start, 2, "\x1bP"), 0);
    // The terminator is kept in the image because `DecodeSixel` checks for it.
    const size_t end = out.find("\x1b\\", start) + 2;
    images.push_back({row, out.substr(start, end - start)});
    i = end;
  }
  return images;
}

TEST(PictureRenderer, SixelSendsTheChangedRowsAtTheirCellRows) {
  Frame f = NoisyFrame(3);
  PictureRenderer renderer(PictureKind::Sixel);
  // 80 x 25 cells of 8 x 16: 640 x 384 without the last row, so 512 x 384 at
  // 4:3 and 320 x 240 in whole multiples.
  renderer.Resize(80, 25, 8, 16);
  ASSERT_EQ(renderer.size(), (PictureSize{320, 240}));
  Canvas canvas(320, 240);
  // Draws onto the same canvas each time, as a terminal does, so rows that a later rendering
  // leaves out must still be right from before.
  auto draw = [&](const std::string& out) {
    for (const PlacedImage& placed : SixelImages(out)) {
      int declared = 0;
      // Cell rows count from 1 and are 16 pixels high: row 8 starts at pixel row 112.
      DecodeSixel(placed.image, (placed.row - 1) * 16, canvas, declared);
    }
  };
  auto check = [&](const char* when) {
    int wrong = 0;
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        // The picture is as wide as the frame, so x needs no `SourceX`. The frame is captured by
        // reference and is compared as it stands at the time of the call.
        if (!(canvas.at(x, y) == Percented(f.dac, f.pixels[SourceY(y, 240) * 320 + x]))) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << when;
  };
  const std::string first = renderer.Render(f.pixels.data(), f.dac);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  draw(first);
  check("first frame");
  // The pieces end where the images do.
  for (size_t piece : renderer.pieces()) {
    ASSERT_LE(piece, first.size());
    EXPECT_TRUE(piece == first.size() || first.compare(piece - 2, 2, "\x1b\\") == 0) << piece;
  }
  EXPECT_EQ(renderer.pieces().back(), first.size());

  EXPECT_TRUE(renderer.Render(f.pixels.data(), f.dac).empty()) << "nothing changed";

  // Frame row 100 is target row 120, in cell row 7 (from 1: 8).
  for (int x = 0; x < 320; ++x) f.pixels[100 * 320 + x] ^= 0x55;
  const std::string band = renderer.Render(f.pixels.data(), f.dac);
  const std::vector<PlacedImage> images = SixelImages(band);
  ASSERT_EQ(images.size(), 1u);
  // Cell row 8 covers pixel rows 112 to 127, so the image can begin up to eight rows above the
  // changed row 120: the cursor can only be put on whole cells.
  EXPECT_EQ(images[0].row, 8);
  // Guards against resending the whole picture, which would pass the pixel comparison just as
  // well.
  EXPECT_LT(band.size(), first.size() / 8);
  draw(band);
  check("after a row changed");

  // A colour changed: everything again.
  f.dac[3 * f.pixels[0]] ^= 1;
  draw(renderer.Render(f.pixels.data(), f.dac));
  check("after a colour changed");
  // The new colour table must have been remembered by the rendering before, or each frame after a
  // colour change would be sent whole.
  EXPECT_EQ(SixelImages(renderer.Render(f.pixels.data(), f.dac)).size(), 0u);
}

TEST(PictureRenderer, KittyWritesChangedRowsIntoTheShownImage) {
  Frame f = NoisyFrame(5);
  PictureRenderer renderer(PictureKind::Kitty);
  renderer.Resize(80, 24, 8, 20);  // 640 x 480, every row
  ASSERT_EQ(renderer.size(), (PictureSize{640, 480}));
  std::vector<KittyCommand> commands = SplitKitty(renderer.Render(f.pixels.data(), f.dac));
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0].keys.at("a"), "T");
  // Rows 50 and 52 change but 51 does not: both must end up in one edit that spans the row between
  // them.
  for (int x = 0; x < 320; ++x) f.pixels[50 * 320 + x] ^= 0x0F;
  for (int x = 0; x < 320; ++x) f.pixels[52 * 320 + x] ^= 0x0F;
  commands = SplitKitty(renderer.Render(f.pixels.data(), f.dac));
  ASSERT_FALSE(commands.empty());
  // Frame rows 50..52 are target rows 120..126.
  EXPECT_EQ(commands[0].keys.at("a"), "f");
  EXPECT_EQ(commands[0].keys.at("y"), "120");
  // Frame row 50 first shows at target row 120 (241 * 200 / 960 = 50) and row 52 last at 126 (253
  // * 200 / 960 = 52), which makes seven rows.
  EXPECT_EQ(commands[0].keys.at("v"), "7");
  // The frame is the same as in the last rendering, so without this call there would be nothing to
  // send; with it the whole image is placed anew.
  renderer.Invalidate();
  commands = SplitKitty(renderer.Render(f.pixels.data(), f.dac));
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0].keys.at("a"), "T");
}

}  // namespace
