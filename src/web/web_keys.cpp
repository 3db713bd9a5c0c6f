/*
 * Finds the PC key for a key name by its form. A one-byte name is taken as a character; longer
 * names are tried as Shift+Tab, then as F1 to F10, then in the table. Shift+Tab has to come before
 * the table, whose Tab entry ignores Shift.
 */
#include "web/web_keys.h"

#include <array>
#include <utility>

#include "pc/machine.h"

namespace {

struct Named {
  std::string_view name;
  PcKey key;
};

constexpr std::array kNamedKeys{
    Named{"Escape", {false, kKeyEsc}},
    Named{"Enter", {false, 13}},
    Named{"Backspace", {false, 8}},
    Named{"Tab", {false, 9}},
    Named{"ArrowUp", {true, scan::kUp}},
    Named{"ArrowDown", {true, scan::kDown}},
    Named{"ArrowLeft", {true, scan::kLeft}},
    Named{"ArrowRight", {true, scan::kRight}},
    Named{"Home", {true, scan::kHome}},
    Named{"End", {true, scan::kEnd}},
    Named{"PageUp", {true, scan::kPageUp}},
    Named{"PageDown", {true, scan::kPageDown}},
    Named{"Insert", {true, scan::kInsert}},
    Named{"Delete", {true, scan::kDelete}},
    Named{"Clear", {true, scan::kCentre}},
    Named{"F11", {true, scan::kF11}},
    Named{"F12", {true, scan::kF12}},
};

}  // namespace

std::optional<PcKey> TranslateWebKey(std::string_view key, bool shift) {
  if (key.size() == 1) {
    // Shift is not consulted here, since the page's name already differs: "a" or "A".
    const auto c = static_cast<unsigned char>(key[0]);
    if (c >= 0x20 && c < 0x7F) return PcKey{false, c};
    return std::nullopt;
  }
  if (key == "Tab" && shift) return PcKey{true, scan::kBackTab};
  // F1..F10 have consecutive scan codes.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int number = 0;
    for (const char d : key.substr(1)) {
      if (d < '0' || d > '9') {
        // Fails the range test below, so a name such as "F1x" goes on to the table.
        number = -1;
        break;
      }
      number = number * 10 + (d - '0');
    }
    // F10 gives kF1 + 9; F11 and F12 fall outside the range and are found in the table.
    if (number >= 1 && number <= 10) return PcKey{true, static_cast<uint8_t>(scan::kF1 + number - 1)};
  }
  for (const Named& named : kNamedKeys) {
    if (named.name == key) return named.key;
  }
  return std::nullopt;
}
