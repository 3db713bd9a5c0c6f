/*
 * Walks the UTF-8 input once, left to right, building the screen's bytes as it goes. Printable
 * ASCII is copied; bytes from 0x80 up are decoded by CharacterAt and the code point is searched
 * for in kUpperHalf. Whatever has no screen byte is spelled out as an escape through AddHex.
 */
#include "textmode/text_characters.h"

#include <cstdint>

namespace {

// Characters 0x80..0xFF of the character set, as Unicode.
constexpr uint16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void AddHex(std::string& to, uint32_t value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  // Highest digit first: four digits use shifts 12, 8, 4 and 0, so 0xE9 gives "00E9".
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) to += kHex[(value >> shift) & 15];
}

// The UTF-8 character at `text[at]`: its length (0 when the bytes there are not
// one) and its code point.
int CharacterAt(std::string_view text, std::size_t at, uint32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  int length = 0;
  // 0x80..0xBF only continue a character, 0xC0 and 0xC1 could only begin overlong forms, and 0xF5
  // up would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end of a truncated character.
  if (at + length > text.size()) return 0;
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Six bits per byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not characters.
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Indexed by length: E0 80 80 decodes to 0, below 0x800, and is refused.
  if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string InTextCharacters(std::string_view utf8) {
  std::string text;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto byte = static_cast<uint8_t>(utf8[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      text += utf8[at++];
      continue;
    }
    uint32_t code = 0;
    const int length = byte >= 0x80 ? CharacterAt(utf8, at, code) : 0;
    if (length == 0) {
      text += "\\x";
      AddHex(text, byte, 2);
      // Only one byte is skipped, so decoding resumes at the next: E2 41 gives "\xE2A".
      ++at;
      continue;
    }
    at += static_cast<std::size_t>(length);
    int place = -1;
    for (int i = 0; i < 128 && place < 0; ++i) {
      if (kUpperHalf[i] == code) place = i;
    }
    if (place >= 0) {
      // The table index is the offset from 0x80: U+00E9 is at index 2 and becomes 0x82.
      text += static_cast<char>(0x80 + place);
    } else if (code <= 0xFFFF) {
      text += "\\u";
      AddHex(text, code, 4);
    } else {
      text += "\\U";
      AddHex(text, code, 8);
    }
  }
  return text;
}
