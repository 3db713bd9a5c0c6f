// What the terminal's answers to our queries say.
#pragma once

#include <string>
#include <string_view>

#include "host/terminal/terminal_colours.h"

// Whether a control string's text answers that the terminal has 24-bit colour:
// the SGR setting 48;2;1;2;3 reported back as set ("1$r48:2:1:2:3m", with colons
// or semicolons, with or without the empty colour-space field), or the RGB
// capability reported present ("1+r524742" or "1+r524742=...").
bool AnswerShowsTrueColour(std::string_view text);

// Whether an operating system command's text answers the palette query for colour
// 255 ("4;255;rgb:eeee/eeee/eeee", one to four hex digits a channel): a terminal
// whose palette has no colour 255 does not answer.
bool AnswerShowsPalette256(std::string_view text);

// Whether `bytes` hold a cursor position report, ESC [ row ; column R.
bool HasPositionReport(std::string_view bytes);

// The questions that find out how many colours the terminal has, in rounds, and
// what its answers make of the mode. Where the terminal type leaves it open whether
// there are more than 16 colours, the first round asks for colour 255 of the
// palette; a terminal that answers it, or one whose type says 256, is then asked
// whether it keeps a 24-bit colour (DECRQSS) or has the RGB capability (XTGETTCAP).
// Each round's questions are followed by a status query; answers come in order, so
// a round is over at that query's answer (or a time-out), and what has not come by
// then is no answer. Until answers say more, the mode stays the one it starts with.
class ColourProbe {
 public:
  enum class Round { None, Palette, Direct };

  ColourProbe() = default;
  // `mode`: what the environment suggests; `first`: the round to ask first (None:
  // ask nothing); `why`: what the mode was chosen from, for the report.
  ColourProbe(ColourMode mode, Round first, std::string why);

  // The questions of the round that is due, once (the caller adds the status
  // query); empty when no round is due.
  std::string TakeQuestions();
  // Whether a round's questions are out and the round is not over.
  bool Asking() const { return asking_ != Round::None; }

  // A control string (DCS) or operating system command (OSC) that came back.
  void ControlString(std::string_view text);
  void OperatingSystem(std::string_view text);
  // The status answer after the round's questions came, or the wait for it ran out.
  void RoundOver();
  // Nothing more is to be asked, for `reason` (said in why() where not empty).
  void Skip(std::string_view reason);

  ColourMode mode() const { return mode_; }
  // "TERM=xterm; it has colour 255 of a palette; it keeps a 24-bit colour", for --stats.
  const std::string& why() const { return why_; }

  static constexpr char kPaletteQuestion[] = "\x1b]4;255;?\x07";
  // A 24-bit background set and asked back, then reset; the RGB capability.
  static constexpr char kDirectQuestions[] =
      "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m\x1bP+q524742\x1b\\";

 private:
  ColourMode mode_ = ColourMode::Palette16;
  Round due_ = Round::None;
  Round asking_ = Round::None;
  bool answered_ = false;  // the round being asked has had its answer
  std::string why_;
};
