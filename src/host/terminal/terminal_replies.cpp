/*
 * Parses terminal replies strictly and uses them to raise a colour mode step by step. The free
 * functions keep no state and judge one reply text, or search a run of bytes. ColourProbe moves a
 * round from due_ to asking_ in TakeQuestions, lets a matching reply change the mode, and frees
 * asking_ in RoundOver. A reply that arrives while its round is not being asked changes nothing.
 */
#include "host/terminal/terminal_replies.h"

#include <cctype>
#include <utility>
#include <vector>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool AnswerShowsTrueColour(std::string_view text) {
  if (text.substr(0, 3) == "1+r") {
    const std::string_view rest = text.substr(3);
    // The name must end here or be followed by = or ;, so a longer name with the same start does
    // not match.
    return rest.substr(0, 6) == "524742" && (rest.size() == 6 || rest[6] == '=' || rest[6] == ';');
  }
  if (text.substr(0, 3) != "1$r" || text.empty() || text.back() != 'm') return false;
  // The numbers of the SGR string; an empty field counts as -1.
  std::vector<int> numbers;
  // The prefix ends in r and the text in m, so it has at least four characters and the subtraction
  // cannot wrap.
  const std::string_view sgr = text.substr(3, text.size() - 4);
  int value = -1;
  for (char c : sgr) {
    if (IsDigit(c)) {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      // Stops long digit runs before the next multiplication could overflow an int.
      if (value > 100000) return false;
    } else if (c == ';' || c == ':') {
      numbers.push_back(value);
      value = -1;
    } else {
      return false;
    }
  }
  numbers.push_back(value);
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] != 48 || i + 1 >= numbers.size() || numbers[i + 1] != 2) continue;
    size_t k = i + 2;
    // 48:2::1:2:3 gives 48, 2, -1, 1, 2, 3, so k moves from 2 to 3.
    if (k < numbers.size() && numbers[k] == -1) ++k;  // 48:2::1:2:3
    if (k + 2 < numbers.size() && numbers[k] == 1 && numbers[k + 1] == 2 && numbers[k + 2] == 3) {
      return true;
    }
  }
  return false;
}

bool HasPositionReport(std::string_view bytes) {
  // A sequence that fails does not end the search: ESC [ 5 n before ESC [ 12;40 R still gives
  // true.
  for (size_t start = bytes.find("\x1b["); start != std::string_view::npos;
       start = bytes.find("\x1b[", start + 1)) {
    size_t i = start + 2;
    size_t digits = 0, semicolons = 0;
    while (i < bytes.size() && (IsDigit(bytes[i]) || bytes[i] == ';')) {
      if (bytes[i] == ';') ++semicolons; else ++digits;
      ++i;
    }
    if (i < bytes.size() && bytes[i] == 'R' && semicolons == 1 && digits >= 2) return true;
  }
  return false;
}

bool AnswerShowsPalette256(std::string_view text) {
  constexpr std::string_view kPrefix = "4;255;rgb:";
  if (text.substr(0, kPrefix.size()) != kPrefix) return false;
  std::string_view rest = text.substr(kPrefix.size());
  for (int channel = 0; channel < 3; ++channel) {
    size_t digits = 0;
    while (digits < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[digits])) != 0) ++digits;
    if (digits < 1 || digits > 4) return false;
    rest.remove_prefix(digits);
    if (channel < 2) {
      if (rest.empty() || rest[0] != '/') return false;
      rest.remove_prefix(1);
    }
  }
  return rest.empty();
}

ColourProbe::ColourProbe(ColourMode mode, Round first, std::string why)
    : mode_(mode), due_(first), why_(std::move(why)) {}

std::string ColourProbe::TakeQuestions() {
  // Nothing new goes out during a round, so replies cannot be credited to the wrong one.
  if (asking_ != Round::None || due_ == Round::None) return {};
  asking_ = due_;
  due_ = Round::None;
  answered_ = false;
  return asking_ == Round::Palette ? kPaletteQuestion : kDirectQuestions;
}

void ColourProbe::ControlString(std::string_view text) {
  // Only the first match counts, so why_ gains one reason even if both questions are answered.
  if (asking_ != Round::Direct || answered_ || !AnswerShowsTrueColour(text)) return;
  answered_ = true;
  mode_ = ColourMode::TrueColour;
  why_ += text.substr(0, 3) == "1+r" ? "; it has the RGB capability" : "; it keeps a 24-bit colour";
}

void ColourProbe::OperatingSystem(std::string_view text) {
  if (asking_ != Round::Palette || answered_ || !AnswerShowsPalette256(text)) return;
  answered_ = true;
  if (mode_ == ColourMode::Palette16) mode_ = ColourMode::Palette256;
  why_ += "; it has colour 255 of a palette";
  // Held back until RoundOver clears asking_. Without a palette answer no direct round follows.
  due_ = Round::Direct;
}

void ColourProbe::RoundOver() {
  if (asking_ == Round::None) return;
  if (!answered_) {
    why_ += asking_ == Round::Palette ? "; no answer for colour 255 of a palette" : "; no 24-bit colour in its answers";
  }
  asking_ = Round::None;
}

void ColourProbe::Skip(std::string_view reason) {
  // A round already being asked goes on and can still be answered.
  if (due_ == Round::None) return;
  due_ = Round::None;
  if (!reason.empty()) why_ += "; not asked: " + std::string(reason);
}
