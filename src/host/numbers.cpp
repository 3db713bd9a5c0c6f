#include "host/numbers.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <system_error>

bool ParseWholeNumber(std::string_view text, int64_t& value) {
  // from_chars itself would accept a leading '-'.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool ParseRealNumber(std::string_view text, double& value) {
  // The shape is checked here; strtod then only converts (the program never
  // changes LC_NUMERIC, so its decimal point is '.').
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  if (at < text.size() && text[at] == '-') ++at;
  const std::size_t mantissa_from = at;
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  const bool nonzero = text.substr(mantissa_from, at - mantissa_from).find_first_not_of("0.") != std::string_view::npos;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exponent_from = at;
    if (digits() == 0) return false;
    // An exponent past a double's own range (10^-307 to 10^308) is out of range
    // whatever the digits before it: 0e999999 is not taken for a zero.
    int64_t exponent = 0;
    if (!ParseWholeNumber(text.substr(exponent_from, at - exponent_from), exponent)) return false;
    if (negative ? exponent > -DBL_MIN_10_EXP : exponent > DBL_MAX_10_EXP) return false;
  }
  if (at != text.size()) return false;
  const std::string copy(text);
  value = std::strtod(copy.c_str(), nullptr);
  // Too large for a double, or too small: a number that is not zero but comes out
  // as 0 or below the smallest normal double (1e-400, 1e-320) is out of range, not
  // a zero.
  return std::isfinite(value) && (!nonzero || std::fabs(value) >= DBL_MIN);
}
