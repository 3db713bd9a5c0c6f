/*
 * Consumes the text from the front, one ASCII byte, valid UTF-8 sequence or undecodable byte at a
 * time, and appends either the unit itself or its escape. AddShown drives the loop, DecodeUtf8
 * measures and validates, and IsControl picks the code points to escape. Nothing is kept between
 * calls.
 */
#include "capture/shown_text.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AddByteEscape(std::string& to, unsigned char byte) {
  to += "\\x";
  to += kHex[byte >> 4];
  to += kHex[byte & 15];
}

// The length of the UTF-8 sequence at the start of `text` and its code point, or 0
// when it is not one (a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate, a code point past U+10FFFF).
std::size_t DecodeUtf8(std::string_view text, uint32_t& code) {
  // Needs a non-empty `text`, which AddShown's loop condition ensures.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  uint32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07, least = 0x10000;
  else return 0;
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  // `least` catches overlong forms the lead byte lets through: E0 80 80 decodes to 0, below 0x800.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Every code point accepted here must fit in 16 bits, since AddShown writes just four hex digits.
bool IsControl(uint32_t code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 || code == 0x200E || code == 0x200F ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

void AddShown(std::string& to, std::string_view text) {
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) AddByteEscape(to, byte);
      else to += text[0];
      text.remove_prefix(1);
      continue;
    }
    uint32_t code = 0;
    const std::size_t length = DecodeUtf8(text, code);
    if (length == 0) {
      // Only one byte is consumed, so decoding resumes at the next: E2 41 becomes \xE2 followed by
      // A.
      AddByteEscape(to, byte);
      text.remove_prefix(1);
    } else if (IsControl(code)) {
      to += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) to += kHex[(code >> shift) & 15];
      text.remove_prefix(length);
    } else {
      to += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
}

std::string Shown(std::string_view text) {
  std::string shown;
  AddShown(shown, text);
  return shown;
}
