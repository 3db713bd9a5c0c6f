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

class TerminalKeyDecoder {
 public:
  // How long a lone Esc waits for a second byte before it counts as Esc: 100 ms,
  // the wait many full-screen terminal programs use (long enough for the two bytes
  // of a key to cross a slow link, short enough not to be felt).
  static constexpr int64_t kEscapeGraceMs = 100;
  // Once Esc and `[` or `O` have arrived the bytes are a sequence, never Esc; the
  // rest may take this long, after the last byte, to arrive over a laggy link.
  static constexpr int64_t kSequenceWaitMs = 1000;

  // Decodes bytes that arrived at `now_ms`, appending finished keys to `keys`.
  void Feed(std::string_view bytes, int64_t now_ms, std::vector<PcKey>& keys);
  // To be called when nothing arrived: an Esc that has waited out the grace is a
  // key now; an unfinished sequence that has waited out its wait is dropped (it is
  // never an Esc).
  void Flush(int64_t now_ms, std::vector<PcKey>& keys);
  // Whether an Esc or an unfinished sequence is waiting for more bytes.
  bool Pending() const { return state_ != State::Ground; }

  // Answers of the terminal to queries, which are no keys: the status report
  // (ESC [ 0 n) and, while ExpectStrings(true), device control strings
  // (ESC P ... ESC \) and operating system commands (ESC ] ... ended by BEL or
  // ESC \), whose text between the opening and the end is kept. Outside that
  // window ESC P is Alt+P and ESC ] an Alt+] that has no key.
  struct Reply {
    enum class Kind { Status, ControlString, OperatingSystem };
    Kind kind;
    std::string text;  // the string's text (at most 256 bytes); empty for a status report
    bool operator==(const Reply&) const = default;
  };
  void ExpectStrings(bool expect) { expect_strings_ = expect; }
  std::vector<Reply> TakeReplies() { return std::move(replies_); }

 private:
  enum class State { Ground, Escape, Csi, CsiBracket, Ss3, String, StringEscape };

  void FinishString(std::vector<PcKey>& keys);

  void Ground(uint8_t byte, std::vector<PcKey>& keys);
  void FinishCsi(uint8_t final_byte, std::vector<PcKey>& keys);
  void FinishSs3(uint8_t final_byte, std::vector<PcKey>& keys);

  State state_ = State::Ground;
  int64_t escape_time_ms_ = 0;  // when the Esc arrived
  int64_t last_byte_ms_ = 0;    // when the last byte of an unfinished sequence arrived
  std::string parameters_;
  bool held_escape_ = false;  // an Esc came just before this sequence's Esc
  bool expect_strings_ = false;
  Reply::Kind string_kind_ = Reply::Kind::ControlString;  // of the string being read
  std::vector<Reply> replies_;
};
