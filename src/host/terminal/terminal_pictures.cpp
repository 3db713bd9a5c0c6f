/*
 * Turns a 320x200 frame of colour indexes and its 6-bit colour table into sixel or kitty escape
 * sequences, and reads the terminal answers that decide which of them is used. Control starts with
 * the answers, which give a picture kind; a renderer of that kind is then sized, which builds the
 * table from target pixels to frame pixels. Each render compares the frame with the one before,
 * narrows the work to the span of target rows that changed and passes that span to one of the
 * encoders. The encoders append to a shared output string, while the renderer records the offsets
 * at which a sender may cut it. Resize has to come before the first render, since without a size
 * nothing is drawn.
 */
#include "host/terminal/terminal_pictures.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "host/terminal/terminal_cells.h"

namespace {

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 200;
// Synchronized output, private mode 2026: a terminal that knows it shows what lies between the two
// at once, so a frame of several images does not appear piecemeal.
constexpr char kSyncBegin[] = "\x1b[?2026h";
constexpr char kSyncEnd[] = "\x1b[?2026l";
// The kitty image's id; its answers (errors only, q=2) are never asked for.
constexpr char kKittyId[] = "1";
// Chunks well under kitty's 4096 bytes: a frame paced over a slow link is cut
// between chunks, and the shorter they are, the less lies on the way when Esc
// comes (about 30 bytes of keys each, 3 %).
constexpr size_t kKittyChunk = 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The numbers of a parameter string such as "62;4;22" (an empty one counts as 0).
std::vector<int> Numbers(std::string_view text) {
  // Starting with one 0 means the list is never empty, so callers may read the first number
  // unchecked. Every non-digit opens a new number: "4;;7" gives 4, 0, 7.
  std::vector<int> numbers{0};
  for (char c : text) {
    if (IsDigit(c)) {
      // The cap of 1048576 keeps the next multiplication by 10 within an int, however many digits
      // the terminal sends.
      numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 1 << 20);
    } else {
      numbers.push_back(0);
    }
  }
  return numbers;
}

// One channel of the colour table (0..63) as a sixel percentage, to the nearest.
unsigned Percent(uint8_t value) { return (static_cast<unsigned>(value & 63) * 100 + 31) / 63; }

// Widens 6 bits to 8 by repeating the top two bits at the bottom, so both ends of the range are
// reached: 0 stays 0, 32 becomes 130 and 63 becomes 255.
uint8_t Expand(uint8_t value) {
  value &= 63;
  return static_cast<uint8_t>(value << 2 | value >> 4);
}

// `count` sixels of one pattern, run-length coded where that is shorter.
void AppendRun(std::string& out, char sixel, int count) {
  // A coded run takes at least three bytes ("!4" and the sixel), so it only gains from four
  // repeats on.
  if (count >= 4) {
    out += '!';
    AppendNumber(out, static_cast<unsigned>(count));
    out += sixel;
  } else {
    out.append(static_cast<size_t>(count), sixel);
  }
}

void AppendBase64(std::string& out, const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One or two bytes are left over: the missing ones count as zero bits and `=` fills the group to
  // four digits. A single byte 255 becomes "/w==".
  if (i < count) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | (i + 1 < count ? uint32_t{bytes[i + 1]} << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < count ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

}  // namespace

const char* PictureKindName(PictureKind kind) {
  switch (kind) {
    case PictureKind::Sixel: return "sixel";
    case PictureKind::Kitty: return "kitty";
    case PictureKind::Cells: break;
  }
  return "cells";
}

// Keeps no state between calls: the caller collects bytes in one buffer and reads it again from
// the start until `status` is set, passing `rest` only for the final reading so that keys are not
// appended twice.
GraphicsAnswers ReadGraphicsAnswers(std::string_view bytes, std::string* rest) {
  GraphicsAnswers answers;
  size_t i = 0;
  auto keep = [&](size_t from, size_t to) {
    if (rest != nullptr) rest->append(bytes.substr(from, to - from));
  };
  while (i < bytes.size()) {
    const size_t start = i;
    // An Esc that is the buffer's last byte may be a key or the start of something unfinished; it
    // goes to `rest` like any ordinary byte.
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size()) {
      keep(i, i + 1);
      ++i;
      continue;
    }
    if (bytes[i + 1] == '_') {
      // An application program command, up to ST (ESC \) or BEL.
      size_t end = i + 2;
      while (end < bytes.size() && bytes[end] != '\x07' &&
             !(bytes[end] == '\x1b' && end + 1 < bytes.size() && bytes[end + 1] == '\\')) {
        ++end;
      }
      // No end has arrived yet, so the whole beginning is kept and the scan stops; an Esc as the
      // very last byte does not count as half of ST.
      if (end >= bytes.size()) {
        keep(start, bytes.size());
        break;
      }
      const std::string_view text = bytes.substr(i + 2, end - i - 2);
      // Id 31 is the one in kGraphicsQueries, 32 the one in KittySharedQuery. An answer such as
      // "Gi=31;OK" counts as yes; an error text after the semicolon, or no semicolon, counts as
      // no.
      if (text.substr(0, 1) == "G" && text.find("i=31") != std::string_view::npos) {
        const size_t semicolon = text.find(';');
        answers.kitty = semicolon != std::string_view::npos && text.substr(semicolon + 1) == "OK";
      }
      if (text.substr(0, 1) == "G" && text.find("i=32") != std::string_view::npos) {
        const size_t semicolon = text.find(';');
        answers.kitty_shared = semicolon != std::string_view::npos && text.substr(semicolon + 1) == "OK";
      }
      // BEL is one byte and ST two. A finished command is left out of `rest` whatever it said.
      i = end + (bytes[end] == '\x07' ? 1 : 2);
      continue;
    }
    // Only the Esc is passed on here and the next byte is looked at afresh, so in ESC ESC [ 0 n
    // the second Esc still opens a status report.
    if (bytes[i + 1] != '[') {
      keep(i, i + 1);
      ++i;
      continue;
    }
    size_t end = i + 2;
    // Parameter and intermediate bytes lie in 0x20..0x3F; the first byte outside that range is
    // taken as the final one.
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
           static_cast<unsigned char>(bytes[end]) < 0x40) {
      ++end;
    }
    if (end >= bytes.size()) {
      keep(start, bytes.size());
      break;
    }
    const char final_byte = bytes[end];
    std::string_view parameters = bytes.substr(i + 2, end - i - 2);
    const bool private_marker = !parameters.empty() && parameters[0] == '?';
    // Without this the marker would count as a separator and put a 0 in front, shifting every
    // index used below.
    if (private_marker) parameters.remove_prefix(1);
    const std::vector<int> n = Numbers(parameters);
    bool answer = true;
    if (private_marker && final_byte == 'c') {
      answers.attributes = true;
      // The first number is the terminal's class, not a feature, so the search for 4 starts at the
      // second: "?62;4;22" reports sixel, "?4" alone does not.
      for (size_t k = 1; k < n.size(); ++k) answers.sixel = answers.sixel || n[k] == 4;
    } else if (!private_marker && final_byte == 't' && n.size() == 3 && (n[0] == 4 || n[0] == 6)) {
      (n[0] == 4 ? answers.area_height : answers.cell_height) = n[1];
      (n[0] == 4 ? answers.area_width : answers.cell_width) = n[2];
    } else if (private_marker && final_byte == 'S' && n.size() >= 3 && (n[0] == 1 || n[0] == 2)) {
      // XTSMGRAPHICS: item ; status (0: success) ; values.
      if (n[1] == 0 && n[0] == 1) answers.colour_registers = n[2];
      // The outer condition only promises three numbers, while a size needs a fourth. A reply with
      // a failure status is still consumed as an answer, but leaves the fields at 0.
      if (n[1] == 0 && n[0] == 2 && n.size() >= 4) {
        answers.sixel_width = n[2];
        answers.sixel_height = n[3];
      }
    } else if (!private_marker && final_byte == 'n' && parameters == "0") {
      answers.status = true;
    } else {
      answer = false;
    }
    // A key such as an arrow (ESC [ A) lands here and is kept whole, so that a key decoder fed
    // with `rest` sees the complete sequence.
    if (!answer) keep(start, end + 1);
    i = end + 1;
  }
  return answers;
}

bool InsideMultiplexer(const char* term, const char* tmux, const char* sty) {
  // A variable that is set but empty counts as not set.
  if ((tmux != nullptr && *tmux != '\0') || (sty != nullptr && *sty != '\0')) return true;
  if (term == nullptr) return false;
  // Prefixes are compared, so that variants such as "screen-256color" and "tmux-256color" match
  // too.
  return std::strncmp(term, "screen", 6) == 0 || std::strncmp(term, "tmux", 4) == 0;
}

PictureKind ChoosePictureKind(TerminalGraphics option, const GraphicsAnswers& answers, bool multiplexer) {
  switch (option) {
    case TerminalGraphics::Cells: return PictureKind::Cells;
    case TerminalGraphics::Kitty: return PictureKind::Kitty;
    case TerminalGraphics::Sixel: return PictureKind::Sixel;
    case TerminalGraphics::Auto: break;
  }
  // Reached only for Auto, so an explicitly requested kind overrides both the multiplexer and the
  // answers. Kitty is tried before sixel, so a terminal offering both gets kitty.
  if (multiplexer) return PictureKind::Cells;
  if (answers.kitty) return PictureKind::Kitty;
  // A terminal that does not say how many registers it has is taken to have the
  // 256 that sixel terminals have had for long.
  if (answers.sixel && (answers.colour_registers == 0 || answers.colour_registers >= 256)) {
    return PictureKind::Sixel;
  }
  return PictureKind::Cells;
}

PictureSize FitPixels(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  // 64 bits keep height * 4 from overflowing. For 1000x700 this gives min(1000, 933) = 933, which
  // the next step cuts to 640, and the picture becomes 640x480. An area of 300x200 gives 266, too
  // narrow for a multiple of 320, and is used as it is: 266x199.
  int across = static_cast<int>(std::min<int64_t>(width, int64_t{height} * 4 / 3));
  if (across >= kFrameWidth) across -= across % kFrameWidth;
  across = std::max(across, 4);
  return PictureSize{across, std::max(1, across * 3 / 4)};
}

void PictureSampling::Resize(PictureSize to) {
  size = to;
  source_x.resize(static_cast<size_t>(std::max(size.width, 0)));
  source_y.resize(static_cast<size_t>(std::max(size.height, 0)));
  for (int i = 0; i < size.width; ++i) {
    // The centre of target column i is (i + 1/2) / width of the way across; doubling both sides
    // keeps it in integers. At width 640, columns 0 and 1 give 0, column 2 gives 1600 / 1280 = 1
    // and column 639 gives 319, so the index stays inside the frame. Both tables never decrease,
    // which the row span in Render and the row copying in SampleRgb build on.
    source_x[i] = static_cast<uint16_t>((2 * i + 1) * kFrameWidth / (2 * size.width));
  }
  for (int j = 0; j < size.height; ++j) {
    source_y[j] = static_cast<uint16_t>((2 * j + 1) * kFrameHeight / (2 * size.height));
  }
}

void AppendSixel(const uint8_t* frame, const uint8_t* dac, const PictureSampling& sampling, int first,
                 int last, std::string& out) {
  const int width = sampling.size.width;
  // Scratch kept from image to image: one line of sixels per colour.
  thread_local std::vector<uint8_t> bits;
  // Colour c owns the `width` bytes from c * width on. Old contents stay after the resize; a row
  // is cleared when its colour first turns up in a band.
  bits.resize(static_cast<size_t>(256) * width);
  // Collected over the whole image first, because the registers are set once, ahead of all bands,
  // and only for colours that occur.
  bool used[256] = {};
  for (int y = first; y < last; ++y) {
    const uint8_t* line = frame + sampling.source_y[y] * kFrameWidth;
    for (int x = 0; x < width; ++x) used[line[sampling.source_x[x]]] = true;
  }
  // P2 = 1: pixels no sixel sets keep what is there; the size is given in full.
  out += "\x1bP0;1;0q\"1;1;";
  AppendNumber(out, static_cast<unsigned>(width));
  out += ';';
  AppendNumber(out, static_cast<unsigned>(last - first));
  for (int c = 0; c < 256; ++c) {
    if (!used[c]) continue;
    out += '#';
    AppendNumber(out, static_cast<unsigned>(c));
    out += ";2;";
    AppendNumber(out, Percent(dac[3 * c]));
    out += ';';
    AppendNumber(out, Percent(dac[3 * c + 1]));
    out += ';';
    AppendNumber(out, Percent(dac[3 * c + 2]));
  }
  std::vector<uint8_t> colours;
  colours.reserve(256);
  // Each pass encodes one band of six rows. Ten rows make a band of six and one of four, whose
  // patterns use only the lowest four bits.
  for (int top = first; top < last; top += 6) {
    const int rows = std::min(6, last - top);
    bool present[256] = {};
    colours.clear();
    for (int k = 0; k < rows; ++k) {
      const uint8_t* line = frame + sampling.source_y[top + k] * kFrameWidth;
      // The top row of a band is the lowest bit of the pattern.
      const uint8_t bit = static_cast<uint8_t>(1u << k);
      for (int x = 0; x < width; ++x) {
        const uint8_t c = line[sampling.source_x[x]];
        uint8_t* row = &bits[static_cast<size_t>(c) * width];
        // Clearing only the rows of colours present in this band spares wiping all 256 each time.
        // It must happen before the first bit is set.
        if (!present[c]) {
          present[c] = true;
          colours.push_back(c);
          std::memset(row, 0, static_cast<size_t>(width));
        }
        row[x] |= bit;
      }
    }
    std::sort(colours.begin(), colours.end());
    for (size_t n = 0; n < colours.size(); ++n) {
      const uint8_t c = colours[n];
      const uint8_t* row = &bits[static_cast<size_t>(c) * width];
      // Columns after the colour's last pixel need no bytes, as the next colour starts again from
      // the left.
      int end = width;
      while (end > 0 && row[end - 1] == 0) --end;
      if (n > 0) out += '$';  // back to the line's start for the next colour
      out += '#';
      AppendNumber(out, c);
      for (int x = 0; x < end;) {
        int run = 1;
        while (x + run < end && row[x + run] == row[x]) ++run;
        // Patterns 0..63 map to the characters from '?' to '~': 1 (top pixel only) is '@', 63 (all
        // six) is '~'. A '?' within the run draws nothing and just moves on, leaving pixels of
        // other colours alone.
        AppendRun(out, static_cast<char>('?' + row[x]), run);
        x += run;
      }
    }
    if (top + 6 < last) out += '-';
  }
  out += "\x1b\\";
}

namespace {

// The sampled rows [first, last) as RGB.
void SampleRgb(const uint8_t* frame, const uint8_t* dac, const PictureSampling& sampling, int first, int last,
               std::vector<uint8_t>& rgb) {
  const int width = sampling.size.width;
  rgb.resize(static_cast<size_t>(width) * (last - first) * 3);
  uint8_t colours[256][3];
  // The 256 colours are widened once here, so each pixel costs just a lookup and a three-byte
  // copy.
  for (int c = 0; c < 256; ++c) {
    for (int k = 0; k < 3; ++k) colours[c][k] = Expand(dac[3 * c + k]);
  }
  uint8_t* to = rgb.data();
  for (int y = first; y < last; ++y) {
    const uint8_t* line = frame + sampling.source_y[y] * kFrameWidth;
    // When the picture is taller than the frame, neighbouring target rows often share a frame row;
    // the row just written is then copied instead of sampled again. The test for `first` keeps the
    // copy from reaching before the buffer.
    if (y > first && sampling.source_y[y] == sampling.source_y[y - 1]) {
      std::memcpy(to, to - 3 * width, static_cast<size_t>(3) * width);
      to += 3 * width;
      continue;
    }
    for (int x = 0; x < width; ++x, to += 3) std::memcpy(to, colours[line[sampling.source_x[x]]], 3);
  }
}

std::string Base64Of(std::string_view text) {
  std::string out;
  AppendBase64(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return out;
}

}  // namespace

std::string KittySharedQuery(std::string_view name) {
  // S=3 is the object's size, one RGB pixel, so the caller must have written three bytes under
  // this name before sending the query.
  return "\x1b_Gi=32,s=1,v=1,a=q,t=s,f=24,S=3;" + Base64Of(name) + "\x1b\\\x1b[5n";
}

bool AppendKittyShared(const uint8_t* frame, const uint8_t* dac, const PictureSampling& sampling, int first,
                       int last, bool whole, const std::string& name, std::string& out) {
  thread_local std::vector<uint8_t> rgb;
  SampleRgb(frame, dac, sampling, first, last, rgb);
  // O_EXCL makes an existing object of that name a failure instead of overwriting it, so each
  // picture needs a name of its own.
  const int fd = ::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  if (fd < 0) return false;
  bool written = true;
  // write may take only part of the data, so it is repeated from where it stopped; a result of 0
  // or below gives up.
  for (size_t done = 0; done < rgb.size() && written;) {
    const ssize_t n = ::write(fd, rgb.data() + done, rgb.size() - done);
    written = n > 0;
    if (n > 0) done += static_cast<size_t>(n);
  }
  ::close(fd);
  // The half-filled object is removed, and `out` has not been touched yet, so after false the
  // caller has no partial sequence to undo.
  if (!written) {
    ::shm_unlink(name.c_str());
    return false;
  }
  // a=T sends and shows a new image, with C=1 leaving the cursor in place; a=f with r=1 edits the
  // first frame of the shown image, from column 0 and row `first`.
  out += whole ? "\x1b_Ga=T,C=1,i=" : "\x1b_Ga=f,r=1,x=0,i=";
  out += kKittyId;
  if (!whole) {
    out += ",y=";
    AppendNumber(out, static_cast<unsigned>(first));
  }
  out += ",t=s,f=24,q=2,s=";
  AppendNumber(out, static_cast<unsigned>(sampling.size.width));
  out += ",v=";
  AppendNumber(out, static_cast<unsigned>(last - first));
  out += ",S=";
  AppendNumber(out, static_cast<unsigned>(rgb.size()));
  out += ';';
  // The payload is the object's name, not the pixels. On success the object stays for the terminal
  // to read.
  out += Base64Of(name);
  out += "\x1b\\";
  return true;
}

void AppendKitty(const uint8_t* frame, const uint8_t* dac, const PictureSampling& sampling, int first,
                 int last, bool whole, std::string& out, std::vector<size_t>& pieces) {
  const int width = sampling.size.width;
  thread_local std::vector<uint8_t> rgb;
  thread_local std::vector<uint8_t> packed;
  SampleRgb(frame, dac, sampling, first, last, rgb);
  // This is the upper bound for the buffer; compress2 then lowers packed_size to the real length,
  // which is why the encoding below uses it and not packed.size().
  uLongf packed_size = compressBound(static_cast<uLong>(rgb.size()));
  packed.resize(packed_size);
  // The quickest level: the picture's long runs pack well at any level.
  if (compress2(packed.data(), &packed_size, rgb.data(), static_cast<uLong>(rgb.size()), 1) != Z_OK) {
    return;
  }
  std::string data;
  data.reserve((packed_size + 2) / 3 * 4);
  AppendBase64(data, packed.data(), packed_size);

  std::string keys = whole ? "a=T,i=" : "a=f,r=1,x=0,i=";
  keys += kKittyId;
  if (!whole) {
    keys += ",y=";
    AppendNumber(keys, static_cast<unsigned>(first));
  }
  keys += ",f=24,o=z,q=2,s=";
  AppendNumber(keys, static_cast<unsigned>(width));
  keys += ",v=";
  AppendNumber(keys, static_cast<unsigned>(last - first));
  if (whole) keys += ",C=1";
  // A chunk of 1024 is a multiple of 4, so no base64 group is split. 2500 characters go out as
  // 1024, 1024 and 452, with m=1, m=1 and m=0.
  for (size_t from = 0; from < data.size() || from == 0; from += kKittyChunk) {
    const bool more = from + kKittyChunk < data.size();
    out += "\x1b_G";
    // A frame edit's later chunks name the edit again (kitty takes a chunk without
    // them for a new frame); an image's name only m and q.
    out += from == 0 ? keys + "," : whole ? std::string("q=2,") : std::string("a=f,r=1,i=") + kKittyId + ",q=2,";
    out += more ? "m=1;" : "m=0;";
    out.append(data, from, kKittyChunk);
    out += "\x1b\\";
    // Offsets count from the start of `out`, including whatever stood there before this image.
    pieces.push_back(out.size());
    if (data.empty()) break;
  }
}

void PictureRenderer::Resize(int columns, int rows, int cell_width, int cell_height) {
  columns_ = columns;
  rows_ = rows;
  cell_height_ = std::max(cell_height, 1);
  // A sixel image that reached the last row would scroll the screen as the cursor
  // moves below it.
  const int usable_rows = kind_ == PictureKind::Sixel ? std::max(rows - 1, 1) : rows;
  sampling_.Resize(FitPixels(columns * std::max(cell_width, 1), usable_rows * cell_height_));
  full_redraw_ = true;
  // Set only here and at the start: Invalidate asks for a whole picture without wiping the screen,
  // whereas a new size may leave parts of the old picture outside the new one.
  clear_ = true;
}

const std::string& PictureRenderer::Render(const uint8_t* frame, const uint8_t* dac) {
  out_.clear();
  pieces_.clear();
  const int height = sampling_.size.height;
  if (height == 0) return out_;
  // A changed colour table alters pixels whose indexes stayed the same, so comparing frame rows
  // would miss it; everything is sent again.
  const bool everything = full_redraw_ || !have_last_ || std::memcmp(dac, last_dac_, sizeof last_dac_) != 0;
  last_frame_.resize(kFrameWidth * kFrameHeight);
  bool changed[kFrameHeight];
  for (int y = 0; y < kFrameHeight; ++y) {
    changed[y] = everything || std::memcmp(frame + y * kFrameWidth, &last_frame_[y * kFrameWidth], kFrameWidth) != 0;
  }
  // The target rows whose frame rows changed.
  int first = height, last = 0;
  // The result is one span from the first to the last changed row, unchanged rows between them
  // included. With a picture under 200 rows high some frame rows are not sampled, and a change in
  // those alone sends nothing.
  for (int y = 0; y < height; ++y) {
    if (!changed[sampling_.source_y[y]]) continue;
    first = std::min(first, y);
    last = y + 1;
  }
  // From here on this frame counts as shown, though its bytes are only being returned. A caller
  // that drops them must call Invalidate or Resize, or later differences are taken against a
  // picture the terminal never got.
  std::memcpy(last_frame_.data(), frame, last_frame_.size());
  std::memcpy(last_dac_, dac, sizeof last_dac_);
  have_last_ = true;
  if (last <= first) return out_;

  out_ += kSyncBegin;
  if (clear_) {
    out_ += "\x1b[0m\x1b[2J";
    clear_ = false;
  }
  if (kind_ == PictureKind::Kitty && !shared_prefix_.empty()) {
    // The counter only goes up, so each picture of this renderer gets a new object name, as the
    // exclusive creation requires.
    const std::string name = shared_prefix_ + std::to_string(++shared_count_);
    if (AppendKittyShared(frame, dac, sampling_, everything ? 0 : first, everything ? height : last, everything,
                          name, out_)) {
      pieces_.push_back(out_.size());
      shared_names_.push_back(name);
      if (shared_names_.size() > 8) shared_names_.erase(shared_names_.begin());
    } else {
      shared_prefix_.clear();  // the zlib data from now on
      full_redraw_ = true;
    }
  } else if (kind_ == PictureKind::Kitty) {
    if (everything) {
      // A whole image is placed at the cursor, so that goes to the top left first. An edit carries
      // its own position and needs no move.
      out_ += "\x1b[H";
      AppendKitty(frame, dac, sampling_, 0, height, true, out_, pieces_);
    } else {
      AppendKitty(frame, dac, sampling_, first, last, false, out_, pieces_);
    }
  } else {
    // Sixel images start at the cursor, so each begins at a cell row; one image
    // holds a few rows, so that the bytes can be cut between images.
    const int width = sampling_.size.width;
    // Aims at about 16384 pixels per image, but at least one cell row: 320 pixels across with
    // 16-pixel cells give 16384 / 5120 = 3 rows, so a step of 48.
    const int rows_per_image = std::max(1, 16384 / std::max(1, width * cell_height_));
    const int step = rows_per_image * cell_height_;
    // The start is rounded down to a cell row, as the cursor cannot stand between rows: with
    // 16-pixel cells, first = 37 starts at pixel 32, which is cursor row 3.
    for (int top = first / cell_height_ * cell_height_; top < last; top += step) {
      out_ += "\x1b[";
      AppendNumber(out_, static_cast<unsigned>(top / cell_height_ + 1));
      out_ += ";1H";
      AppendSixel(frame, dac, sampling_, top, std::min(top + step, last), out_);
      pieces_.push_back(out_.size());
    }
  }
  full_redraw_ = false;
  out_ += kSyncEnd;
  // The closing sequence was added after the last offset was noted; moving that offset to the end
  // keeps it in the last piece, so sending up to the final cut sends everything.
  if (!pieces_.empty()) pieces_.back() = out_.size();
  return out_;
}
