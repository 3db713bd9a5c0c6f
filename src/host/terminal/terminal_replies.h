// What the terminal's answers to our queries say.
#pragma once

#include <string_view>

// Whether a control string's text answers that the terminal has 24-bit colour:
// the SGR setting 48;2;1;2;3 reported back as set ("1$r48:2:1:2:3m", with colons
// or semicolons, with or without the empty colour-space field), or the RGB
// capability reported present ("1+r524742" or "1+r524742=...").
bool AnswerShowsTrueColour(std::string_view text);

// Whether `bytes` hold a cursor position report, ESC [ row ; column R.
bool HasPositionReport(std::string_view bytes);
