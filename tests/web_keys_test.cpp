/*
 * Checks TranslateWebKey, which turns a web key name and the Shift state into a PC key or into
 * nothing. Three tables of cases feed one parameterised test: keys that yield a character, keys
 * that yield only a code, and names that must yield no key. The cases share no state, so their
 * order does not matter.
 */
#include "web/web_keys.h"

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

struct KeyCase {
  std::string key;
  bool shift;
  // The flag is false beside a character's own code (27 for Escape) and true beside the code of a
  // key without a character; nullopt expects no key.
  std::optional<PcKey> expected;
};

// The key as a test name: letters and digits as they are, anything else as its
// code (a test name must not hold a blank or a semicolon).
void PrintTo(const KeyCase& c, std::ostream* os) {
  // {"~", true} prints as Shift_x7E, and the two bytes of "\xc3\xa9" as xC3xA9.
  if (c.shift) *os << "Shift_";
  if (c.key.empty()) *os << "Empty";
  for (const char ch : c.key) {
    // Where char is signed, 0xC3 is negative, which isalnum does not accept; hence the cast.
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      *os << ch;
    } else {
      *os << "x" << std::hex << std::uppercase << static_cast<int>(static_cast<unsigned char>(ch)) << std::dec;
    }
  }
}

class WebKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(WebKeys, BecomeThePcKeyboardsCodes) {
  const KeyCase& c = GetParam();
  // Two empty optionals compare equal, so a nullopt case passes only when no key comes back.
  EXPECT_EQ(TranslateWebKey(c.key, c.shift), c.expected) << "key \"" << c.key << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    CharacterKeys, WebKeys,
    ::testing::Values(KeyCase{"a", false, PcKey{false, 'a'}}, KeyCase{"A", true, PcKey{false, 'A'}},
                      KeyCase{" ", false, PcKey{false, ' '}}, KeyCase{"~", true, PcKey{false, '~'}},
                      KeyCase{"4", false, PcKey{false, '4'}}, KeyCase{"Escape", false, PcKey{false, 27}},
                      KeyCase{"Enter", false, PcKey{false, 13}}, KeyCase{"Backspace", false, PcKey{false, 8}},
                      KeyCase{"Tab", false, PcKey{false, 9}}));

// Shift matters for Tab (9 without it, code 0x0F with it) but not for F5. F1 to F10 count up from
// 0x3B, so F5 is 0x3B + 4 = 0x3F; F11 breaks the run at 0x85.
INSTANTIATE_TEST_SUITE_P(
    KeysWithoutACharacter, WebKeys,
    ::testing::Values(KeyCase{"ArrowUp", false, PcKey{true, 0x48}}, KeyCase{"ArrowDown", false, PcKey{true, 0x50}},
                      KeyCase{"ArrowLeft", false, PcKey{true, 0x4B}}, KeyCase{"ArrowRight", false, PcKey{true, 0x4D}},
                      KeyCase{"Home", false, PcKey{true, 0x47}}, KeyCase{"End", false, PcKey{true, 0x4F}},
                      KeyCase{"PageUp", false, PcKey{true, 0x49}}, KeyCase{"PageDown", false, PcKey{true, 0x51}},
                      KeyCase{"Insert", false, PcKey{true, 0x52}}, KeyCase{"Delete", false, PcKey{true, 0x53}},
                      KeyCase{"Clear", false, PcKey{true, 0x4C}}, KeyCase{"Tab", true, PcKey{true, 0x0F}},
                      KeyCase{"F1", false, PcKey{true, 0x3B}}, KeyCase{"F5", true, PcKey{true, 0x3F}},
                      KeyCase{"F10", false, PcKey{true, 0x44}}, KeyCase{"F11", false, PcKey{true, 0x85}},
                      KeyCase{"F12", false, PcKey{true, 0x86}}));

// Keys the PC keyboard never sends on their own, and names that only look like keys.
INSTANTIATE_TEST_SUITE_P(
    NotSent, WebKeys,
    ::testing::Values(KeyCase{"Shift", true, std::nullopt}, KeyCase{"Control", false, std::nullopt},
                      KeyCase{"Dead", false, std::nullopt}, KeyCase{"Unidentified", false, std::nullopt},
                      KeyCase{"", false, std::nullopt}, KeyCase{"F0", false, std::nullopt},
                      KeyCase{"F13", false, std::nullopt}, KeyCase{"F1x", false, std::nullopt},
                      KeyCase{"\xc3\xa9", false, std::nullopt}, KeyCase{"\x7f", false, std::nullopt},
                      KeyCase{"escape", false, std::nullopt}));

}  // namespace
