// Text from outside (a file name, an option's value, an environment variable) as it
// may stand in a one-line message on a terminal: every control character is shown
// as an escape instead of acting on the terminal or breaking the line.
#pragma once

#include <string>
#include <string_view>

// Appends `text` to `to` with each control character escaped: a byte below 0x20,
// DEL and every byte that is not part of valid UTF-8 as \xHH; the C1 controls
// (U+0080 to U+009F, U+009B an 8-bit CSI among them), the line and paragraph
// separators and the marks that reorder text (U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069) as \uHHHH. Other UTF-8 is left as it is.
void AddShown(std::string& to, std::string_view text);
std::string Shown(std::string_view text);
