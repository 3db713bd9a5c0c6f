// Text from outside as a one-line message shows it: control characters escaped,
// other text, UTF-8 included, as it is.
#include "capture/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Shown, EscapesEveryControlCharacterAndKeepsOtherText) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "run/frames-1.gif", "run/frames-1.gif"},
      {"empty", "", ""},
      {"newline and tab", "a\nb\tc\r", "a\\x0Ab\\x09c\\x0D"},
      {"escape sequence and bell", "\x1b[31mRED\x1b]0;T\a", "\\x1B[31mRED\\x1B]0;T\\x07"},
      {"NUL and DEL", std::string("x\0y\x7f", 4), "x\\x00y\\x7F"},
      {"backslash stays", "a\\x1B", "a\\x1B"},
      {"UTF-8 letters stay", "h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82", "h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},
      // C1 controls written in UTF-8: U+009B is an 8-bit CSI, U+0085 a next line.
      {"C1 in UTF-8", "a\xc2\x9b" "31m\xc2\x85\xc2\x80\xc2\x9f", "a\\u009B31m\\u0085\\u0080\\u009F"},
      {"first letter after C1", "\xc2\xa0", "\xc2\xa0"},
      // Bytes that are not UTF-8, a raw 0x9B among them (a CSI to an 8-bit terminal).
      {"raw C1 byte", "a\x9b" "31m", "a\\x9B31m"},
      {"stray continuation", "\x80\xbf", "\\x80\\xBF"},
      {"cut short", "a\xe2\x82", "a\\xE2\\x82"},
      {"overlong", "\xc0\x8a\xe0\x80\x8a", "\\xC0\\x8A\\xE0\\x80\\x8A"},
      {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"invalid lead", "\xff\xfe", "\\xFF\\xFE"},
      // Line breaks and the marks that reorder what follows on the line.
      {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u2028b\\u2029"},
      {"bidirectional marks", "\xe2\x80\xae" "fig.gif\xe2\x80\x8e\xe2\x81\xa6\xe2\x81\xa9",
       "\\u202Efig.gif\\u200E\\u2066\\u2069"},
      {"neighbours of the marks stay", "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xaa", "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xaa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Shown(c.text), c.shown);
    std::string appended = "umbralux: ";
    AddShown(appended, c.text);
    EXPECT_EQ(appended, "umbralux: " + c.shown);
  }
}

}  // namespace
