// Turns the bytes a terminal sends for key presses into the PC keyboard's codes:
// a character code, or for keys without one (arrows, function keys, ...) an
// extended key, delivered as 0 followed by its scan code. Only a lone Esc (no byte
// within the grace) is Esc; Esc and a letter or digit together are Alt+that key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

struct TerminalKey {
  bool extended;  // true: 0 then `code` (a scan code)
  uint8_t code;
  bool operator==(const TerminalKey&) const = default;
};

class TerminalKeyDecoder {
 public:
  // How long an Esc may wait for the rest of an escape sequence. Terminals send a
  // sequence in one go, so anything later is a key of its own.
  static constexpr int64_t kEscapeGraceMs = 40;

  // Decodes bytes that arrived at `now_ms`, appending finished keys to `keys`.
  void Feed(std::string_view bytes, int64_t now_ms, std::vector<TerminalKey>& keys);
  // To be called when nothing arrived: an Esc that has waited out the grace is a
  // key now; an unfinished sequence that old is dropped (it is never an Esc).
  void Flush(int64_t now_ms, std::vector<TerminalKey>& keys);
  // Whether an Esc or an unfinished sequence is waiting for more bytes.
  bool Pending() const { return state_ != State::Ground; }

 private:
  enum class State { Ground, Escape, Csi, CsiBracket, Ss3 };

  void Ground(uint8_t byte, std::vector<TerminalKey>& keys);
  void FinishCsi(uint8_t final_byte, std::vector<TerminalKey>& keys);
  void FinishSs3(uint8_t final_byte, std::vector<TerminalKey>& keys);

  State state_ = State::Ground;
  int64_t escape_time_ms_ = 0;
  std::string parameters_;
};
