// The text and font helpers: UpperString and GetFontPointer.
#include <string>
#include <string_view>

#include "pc/pc.h"
#include "support/helpers.h"

namespace {
// Longer text is cut to its first 255 bytes.
constexpr std::size_t kMaxTextLength = 255;
}

std::string UpperString(std::string_view text) {
  std::string result(text.substr(0, kMaxTextLength));
  for (char& c : result) {
    // Only ASCII a to z change; every other byte is kept, so accented letters stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

void GetFontPointer(uint8_t selector, const uint8_t*& address) {
  address = BiosFontAddress(selector);
}
