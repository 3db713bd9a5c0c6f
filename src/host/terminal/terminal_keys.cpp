#include "host/terminal/terminal_keys.h"

#include <algorithm>

namespace {

constexpr uint8_t kEsc = kKeyEsc;  // the byte a terminal sends for Esc is its key code
constexpr size_t kLongestParameters = 16;
constexpr size_t kLongestString = 256;

// The first number of a parameter string such as "15" or "1;5"; 1 when absent.
// Numbers beyond any key's number saturate, so a long run of digits (a paste, a
// hostile terminal) stays an unknown key instead of overflowing.
int FirstParameter(const std::string& parameters) {
  constexpr int kSaturated = 1000;
  int value = 0;
  bool any = false;
  for (char c : parameters) {
    if (c < '0' || c > '9') break;
    value = std::min(value * 10 + (c - '0'), kSaturated);
    any = true;
  }
  return any ? value : 1;
}

// A terminal sends Alt+key as Esc followed by the key's byte; the PC keyboard gives
// it as 0 and a scan code of its own. Letters in either case and digits have one;
// -1 for every other byte.
int AltKey(uint8_t byte) {
  // Scan codes of the letter keys A..Z, which Alt+letter reports.
  static constexpr uint8_t kLetters[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (byte >= 'a' && byte <= 'z') return kLetters[byte - 'a'];
  if (byte >= 'A' && byte <= 'Z') return kLetters[byte - 'A'];
  // Alt+1..Alt+9 are 0x78..0x80 and Alt+0 is 0x81, following the top row.
  if (byte >= '1' && byte <= '9') return scan::kAlt1 + (byte - '1');
  if (byte == '0') return scan::kAlt1 + 9;
  return -1;
}

bool OnlyDigitsAndSemicolons(const std::string& parameters) {
  for (char c : parameters) {
    if ((c < '0' || c > '9') && c != ';') return false;
  }
  return true;
}

// Final bytes shared by CSI and SS3 sequences (ESC [ A and ESC O A are both Up).
int CursorKey(uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return scan::kUp;
    case 'B': return scan::kDown;
    case 'C': return scan::kRight;
    case 'D': return scan::kLeft;
    case 'E': return scan::kCentre;
    case 'H': return scan::kHome;
    case 'F': return scan::kEnd;
    case 'P': return scan::kF1;
    case 'Q': return scan::kF1 + 1;
    case 'R': return scan::kF1 + 2;
    case 'S': return scan::kF1 + 3;
    default: return -1;
  }
}

// ESC [ n ~
int TildeKey(int number) {
  switch (number) {
    case 1: case 7: return scan::kHome;
    case 2: return scan::kInsert;
    case 3: return scan::kDelete;
    case 4: case 8: return scan::kEnd;
    case 5: return scan::kPageUp;
    case 6: return scan::kPageDown;
    case 11: case 12: case 13: case 14: case 15: return scan::kF1 + (number - 11);
    case 17: case 18: case 19: case 20: case 21: return scan::kF1 + 5 + (number - 17);
    case 23: return scan::kF11;
    case 24: return scan::kF12;
    default: return -1;
  }
}

// The keypad in application mode sends ESC O and a letter for its character keys.
int KeypadCharacter(uint8_t final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return '0' + (final_byte - 'p');
  switch (final_byte) {
    case 'M': return 13;
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default: return -1;
  }
}

}  // namespace

void TerminalKeyDecoder::Feed(std::string_view bytes, int64_t now_ms,
                              std::vector<PcKey>& keys) {
  if (bytes.empty()) return;
  // Bytes that come after the grace belong to a new key, not to the waiting Esc.
  Flush(now_ms, keys);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    switch (state_) {
      case State::Ground:
        Ground(byte, keys);
        if (state_ == State::Escape) escape_time_ms_ = now_ms;
        break;
      case State::Escape:
        if (byte == '[') {
          state_ = State::Csi;
          parameters_.clear();
        } else if (byte == 'O') {
          state_ = State::Ss3;
          parameters_.clear();
        } else if ((byte == 'P' || byte == ']') && expect_strings_) {
          state_ = State::String;
          string_kind_ = byte == 'P' ? Reply::Kind::ControlString : Reply::Kind::OperatingSystem;
          parameters_.clear();
        } else if (byte == kEsc) {
          // A second Esc before the grace ran out: the first one holds Alt for
          // whatever the second begins (Alt+arrow is ESC ESC [ A on some
          // terminals); on its own the pair is still Esc.
          escape_time_ms_ = now_ms;
          held_escape_ = true;
        } else {
          // Esc and a key together are Alt+key, never Esc. Alt with a key that has
          // no Alt code of its own (punctuation, Enter, Backspace...) is dropped.
          state_ = State::Ground;
          const int scan_code = AltKey(byte);
          if (scan_code >= 0) keys.push_back(ExtendedKey(static_cast<uint8_t>(scan_code)));
        }
        break;
      case State::Csi:
        if (byte == '[' && parameters_.empty()) {
          state_ = State::CsiBracket;  // the Linux console's F1..F5: ESC [ [ A..E
        } else if (byte >= 0x20 && byte <= 0x3F) {
          if (parameters_.size() < kLongestParameters) parameters_ += static_cast<char>(byte);
        } else if (byte >= 0x40 && byte <= 0x7E) {
          FinishCsi(byte, keys);
        } else {
          // A control byte breaks the sequence off; it counts on its own.
          state_ = State::Ground;
          Ground(byte, keys);
          if (state_ == State::Escape) escape_time_ms_ = now_ms;
        }
        break;
      case State::CsiBracket:
        state_ = State::Ground;
        if (byte >= 'A' && byte <= 'E') keys.push_back(ExtendedKey(scan::kF1 + (byte - 'A')));
        break;
      case State::Ss3:
        if ((byte >= '0' && byte <= '9') || byte == ';') {
          // Some terminals put a modifier between ESC O and the letter.
          if (parameters_.size() < kLongestParameters) parameters_ += static_cast<char>(byte);
        } else if (byte >= 0x40 && byte <= 0x7E) {
          FinishSs3(byte, keys);
        } else {
          state_ = State::Ground;
          Ground(byte, keys);
          if (state_ == State::Escape) escape_time_ms_ = now_ms;
        }
        break;
      case State::String:
        if (byte == kEsc) {
          state_ = State::StringEscape;
        } else if (byte == 0x07 && string_kind_ == Reply::Kind::OperatingSystem) {
          FinishString(keys);  // BEL ends an operating system command as ESC \ does
        } else if (parameters_.size() < kLongestString) {
          parameters_ += static_cast<char>(byte);
        }
        break;
      case State::StringEscape:
        // ESC \ ends the string; an Esc with anything else breaks it off, and the
        // byte starts afresh after that Esc.
        if (byte == '\\') {
          FinishString(keys);
        } else {
          state_ = State::Escape;
          escape_time_ms_ = now_ms;
          held_escape_ = false;
          --i;  // the byte again, now after that Esc
        }
        break;
    }
    if (state_ != State::Ground) last_byte_ms_ = now_ms;
  }
}

void TerminalKeyDecoder::Flush(int64_t now_ms, std::vector<PcKey>& keys) {
  if (state_ == State::Ground) return;
  if (state_ == State::Escape) {
    if (now_ms - escape_time_ms_ < kEscapeGraceMs) return;
    keys.push_back(CharacterKey(kEsc));
  } else if (now_ms - last_byte_ms_ < kSequenceWaitMs) {
    return;
  }
  state_ = State::Ground;
}

void TerminalKeyDecoder::FinishString(std::vector<PcKey>& keys) {
  state_ = State::Ground;
  // As for the status report: an Esc just before the answer was a key press.
  if (held_escape_) keys.push_back(CharacterKey(kEsc));
  replies_.push_back({string_kind_, parameters_});
}

void TerminalKeyDecoder::Ground(uint8_t byte, std::vector<PcKey>& keys) {
  if (byte == kEsc) {
    state_ = State::Escape;
    held_escape_ = false;
  } else if (byte == 0x7F) {
    keys.push_back(CharacterKey(8));  // Backspace sends DEL on most terminals
  } else if (byte == 0 || byte >= 0x80) {
    // NUL would read as the start of an extended key; bytes of UTF-8 characters
    // have no code in this keyboard's character set. Both are dropped.
  } else {
    keys.push_back(CharacterKey(byte));
  }
}

void TerminalKeyDecoder::FinishCsi(uint8_t final_byte, std::vector<PcKey>& keys) {
  state_ = State::Ground;
  // Private sequences (mouse reports, focus events with markers) are no keys.
  if (!OnlyDigitsAndSemicolons(parameters_)) return;
  if (final_byte == 'n') {
    // An answer is never Alt-modified: an Esc just before it was a key press.
    if (held_escape_) keys.push_back(CharacterKey(kEsc));
    replies_.push_back({Reply::Kind::Status, {}});
    return;
  }
  int scan_code = -1;
  if (final_byte == '~') {
    scan_code = TildeKey(FirstParameter(parameters_));
  } else if (final_byte == 'Z') {
    scan_code = scan::kBackTab;
  } else {
    scan_code = CursorKey(final_byte);
  }
  if (scan_code >= 0) keys.push_back(ExtendedKey(static_cast<uint8_t>(scan_code)));
}

void TerminalKeyDecoder::FinishSs3(uint8_t final_byte, std::vector<PcKey>& keys) {
  state_ = State::Ground;
  const int scan_code = CursorKey(final_byte);
  if (scan_code >= 0) {
    keys.push_back(ExtendedKey(static_cast<uint8_t>(scan_code)));
    return;
  }
  const int character = KeypadCharacter(final_byte);
  if (character >= 0) keys.push_back(CharacterKey(static_cast<uint8_t>(character)));
}
