// The numbers of the host's options, read the same way on the command line and on
// the page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A whole decimal number, all of `text`: no sign, no blanks, no trailing junk,
// nothing that overflows 64 bits.
bool ParseWholeNumber(std::string_view text, int64_t& value);

// A finite real, all of `text`, in plain decimal or exponent notation ("70.086",
// ".5", "1.5e2", "-0"): no blanks, no "+", no hexadecimal, no "inf" or "nan", and
// nothing outside a double's normal range (a number that is not zero but would
// come out as 0 or subnormal, or an exponent past 10^-307 or 10^308).
bool ParseRealNumber(std::string_view text, double& value);
