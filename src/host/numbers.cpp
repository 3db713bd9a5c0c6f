/*
 * Turns option text into numbers, accepting it only when the whole text fits the expected shape.
 * Whole numbers go through from_chars, reals through a shape check and then strtod.
 */
#include "host/numbers.h"

#include <charconv>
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
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  // Digits on one side suffice: "5." and ".5" pass, "." does not.
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  if (at != text.size()) return false;
  // strtod needs a terminating null, which a string_view need not have.
  const std::string copy(text);
  value = std::strtod(copy.c_str(), nullptr);
  // "1e999" has a valid shape but converts to infinity.
  return std::isfinite(value);
}
