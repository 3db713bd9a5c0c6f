// Text for the text screen, whose characters are the PC's character set (code
// page 437): UTF-8 turned into the screen's bytes.
#pragma once

#include <string>
#include <string_view>

// `utf8` with each character that the screen has as its byte, and every other one
// shown as an escape: \uXXXX (\UXXXXXXXX past U+FFFF) for a character the screen
// lacks, \xHH for a control byte or a byte that is not part of a UTF-8 character.
std::string InTextCharacters(std::string_view utf8);
