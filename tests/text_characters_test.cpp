// Text put on the text screen: UTF-8 turned into the PC's character set, with the
// characters it lacks and the bytes that are no characters shown as escapes.
#include "textmode/text_characters.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(InTextCharacters, KeepsWhatTheScreenHasAndEscapesTheRest) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string screen;
  };
  const Case cases[] = {
      {"plain ASCII stays", "hz: 'abc' is not a number", "hz: 'abc' is not a number"},
      {"an accented letter of the set is its byte", "caf\xC3\xA9", "caf\x82"},
      {"line drawing and Greek of the set", "\xE2\x95\x94\xCE\xB1\xC3\x9F", "\xC9\xE0\xE1"},
      {"the no-break space is the set's last byte", "\xC2\xA0", "\xFF"},
      {"a right-to-left override is an escape", "1\xE2\x80\xAE" "2", "1\\u202E2"},
      {"an 8-bit CSI is an escape", "\xC2\x9B" "31m", "\\u009B31m"},
      {"a character past U+FFFF", "\xF0\x9F\x98\x80", "\\U0001F600"},
      {"control bytes", std::string("a\0b\x1B[\x7F", 6), "a\\x00b\\x1B[\\x7F"},
      {"a lone continuation byte", "a\x80z", "a\\x80z"},
      {"a cut-off character at the end", "a\xE2\x80", "a\\xE2\\x80"},
      {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"the house character is a picture, not DEL", "\xE2\x8C\x82", "\\u2302"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InTextCharacters(c.utf8), c.screen);
  }
}

}  // namespace
