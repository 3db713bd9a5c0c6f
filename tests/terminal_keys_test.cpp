// The terminal's key decoding: the bytes a terminal sends as the PC keyboard's
// codes, whatever the timing, and the terminal's own answers kept out of the keys.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_replies.h"

namespace {

PcKey C(uint8_t code) { return {false, code}; }
PcKey X(uint8_t scan_code) { return {true, scan_code}; }

std::vector<PcKey> DecodeAll(std::string_view bytes) {
  TerminalKeyDecoder decoder;
  std::vector<PcKey> keys;
  decoder.Feed(bytes, 1000, keys);
  decoder.Flush(1000 + TerminalKeyDecoder::kEscapeGraceMs, keys);
  return keys;
}

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<PcKey> keys;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyDecoding : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, GivesThePcCodes) {
  EXPECT_EQ(DecodeAll(GetParam().bytes), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoding,
    testing::Values(
        KeyCase{"Letters", "aZ", {C('a'), C('Z')}},
        KeyCase{"Enter", "\r", {C(13)}},
        KeyCase{"BackspaceAsDel", "\x7f", {C(8)}},
        KeyCase{"CtrlH", "\x08", {C(8)}},
        KeyCase{"Tab", "\t", {C(9)}},
        KeyCase{"LoneEsc", "\x1b", {C(27)}},
        KeyCase{"CsiArrows", "\x1b[A\x1b[B\x1b[C\x1b[D",
                {X(0x48), X(0x50), X(0x4D), X(0x4B)}},
        KeyCase{"Ss3Arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {X(0x48), X(0x50), X(0x4D), X(0x4B)}},
        KeyCase{"HomeEnd", "\x1b[H\x1b[F\x1bOH\x1bOF", {X(0x47), X(0x4F), X(0x47), X(0x4F)}},
        KeyCase{"TildeEditingKeys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~",
                {X(0x52), X(0x53), X(0x49), X(0x51), X(0x47), X(0x4F)}},
        KeyCase{"F1ToF4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {X(0x3B), X(0x3C), X(0x3D), X(0x3E)}},
        KeyCase{"F5ToF12",
                "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
                {X(0x3F), X(0x40), X(0x41), X(0x42), X(0x43), X(0x44), X(0x85), X(0x86)}},
        KeyCase{"OldF1ToF4", "\x1b[11~\x1b[14~", {X(0x3B), X(0x3E)}},
        KeyCase{"LinuxConsoleF1ToF5", "\x1b[[A\x1b[[E", {X(0x3B), X(0x3F)}},
        KeyCase{"ModifiedArrowIsTheArrow", "\x1b[1;5A\x1b[1;2D", {X(0x48), X(0x4B)}},
        KeyCase{"ModifiedF1", "\x1b[1;2P", {X(0x3B)}},
        KeyCase{"ModifiedF5", "\x1b[15;5~", {X(0x3F)}},
        KeyCase{"ShiftTab", "\x1b[Z", {X(0x0F)}},
        KeyCase{"KeypadEnterAndDigit", "\x1bOM\x1bOq", {C(13), C('1')}},
        KeyCase{"UnknownSequencesAreDropped", "\x1b[99~\x1b[<0;1;2M\x1b[?1u", {}},
        // Numbers too long for any key saturate instead of overflowing or wrapping
        // (2^32 + 15 would wrap to F5's 15).
        KeyCase{"HugeParametersAreNoKeys",
                "\x1b[9999999999999999~\x1b[4294967311~\x1b[2147483663;5~\x1b[0000000000000015~",
                {X(0x3F)}},
        KeyCase{"KeyAfterSequence", "\x1b[Ax", {X(0x48), C('x')}},
        // Esc together with a key is that key with Alt held, never Esc.
        KeyCase{"AltLetters", "\x1bx\x1bq\x1b" "a\x1bz\x1bm", {X(0x2D), X(0x10), X(0x1E), X(0x2C), X(0x32)}},
        KeyCase{"AltShiftLetterIsAltLetter", "\x1bX\x1bQ", {X(0x2D), X(0x10)}},
        KeyCase{"AltDigits", "\x1b" "1\x1b" "9\x1b" "0", {X(0x78), X(0x80), X(0x81)}},
        KeyCase{"AltWithOtherKeysIsDropped", "\x1b \x1b;\x1b\r\x1b\x7f\x1b\t\x1b\xc3q", {C('q')}},
        KeyCase{"AltArrowWithDoubledEsc", "\x1b\x1b[A\x1b\x1bOB", {X(0x48), X(0x50)}},
        KeyCase{"AltLetterWithDoubledEsc", "\x1b\x1bx", {X(0x2D)}},
        KeyCase{"TwoEscsAloneAreEsc", "\x1b\x1b", {C(27)}},
        KeyCase{"EscAfterKeyIsEsc", "x\x1b", {C('x'), C(27)}},
        KeyCase{"NulAndUtf8Dropped", std::string("\0\xc3\xa9q", 4), {C('q')}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(KeyDecodingTiming, ArrowSplitAcrossReadsIsNeverEsc) {
  // Each prefix of the sequence arrives in its own read, well within the grace.
  for (const std::string sequence : {"\x1b[A", "\x1bOD", "\x1b[24~", "\x1b[1;5C"}) {
    for (size_t cut = 1; cut < sequence.size(); ++cut) {
      TerminalKeyDecoder decoder;
      std::vector<PcKey> keys;
      decoder.Feed(std::string_view(sequence).substr(0, cut), 0, keys);
      decoder.Flush(14, keys);  // the next refresh polls: still waiting
      EXPECT_TRUE(keys.empty()) << "cut " << cut;
      decoder.Feed(std::string_view(sequence).substr(cut), 20, keys);
      decoder.Flush(200, keys);
      ASSERT_EQ(keys.size(), 1u) << "cut " << cut;
      EXPECT_TRUE(keys[0].extended) << "cut " << cut;
    }
  }
}

TEST(KeyDecodingTiming, LoneEscIsDecidedAtALaterPoll) {
  TerminalKeyDecoder decoder;
  std::vector<PcKey> keys;
  decoder.Feed("\x1b", 100, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.Pending());
  decoder.Flush(100 + TerminalKeyDecoder::kEscapeGraceMs - 1, keys);
  EXPECT_TRUE(keys.empty());
  decoder.Flush(100 + TerminalKeyDecoder::kEscapeGraceMs, keys);
  EXPECT_EQ(keys, std::vector<PcKey>{C(27)});
  EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecodingTiming, AltKeySplitAcrossReadsIsAltKey) {
  TerminalKeyDecoder decoder;
  std::vector<PcKey> keys;
  decoder.Feed("\x1b", 0, keys);
  decoder.Flush(TerminalKeyDecoder::kEscapeGraceMs - 1, keys);
  decoder.Feed("x", TerminalKeyDecoder::kEscapeGraceMs - 1, keys);
  decoder.Flush(1000, keys);
  EXPECT_EQ(keys, std::vector<PcKey>{X(0x2D)});
}

TEST(KeyDecodingTiming, KeyLongAfterEscIsItsOwnKey) {
  TerminalKeyDecoder decoder;
  std::vector<PcKey> keys;
  decoder.Feed("\x1b", 0, keys);
  decoder.Feed("[A", 500, keys);  // no Poll in between: the Feed decides the Esc
  EXPECT_EQ(keys, (std::vector<PcKey>{C(27), C('['), C('A')}));
}

// Reads of one key arriving over a laggy link: (milliseconds, bytes) in order,
// with a poll (Flush) at every refresh in between.
struct LaggyCase {
  const char* name;
  std::vector<std::pair<int64_t, std::string>> reads;
  std::vector<PcKey> keys;
};

void PrintTo(const LaggyCase& c, std::ostream* os) { *os << c.name; }

class LaggyKeys : public testing::TestWithParam<LaggyCase> {};

TEST_P(LaggyKeys, WaitForTheRestOfASequence) {
  TerminalKeyDecoder decoder;
  std::vector<PcKey> keys;
  int64_t now = 0;
  for (const auto& [at, bytes] : GetParam().reads) {
    for (; now < at; now += 14) decoder.Flush(now, keys);
    decoder.Feed(bytes, at, keys);
  }
  for (int k = 0; k < 200; ++k, now += 14) decoder.Flush(now, keys);
  EXPECT_EQ(keys, GetParam().keys);
  EXPECT_FALSE(decoder.Pending());
}

INSTANTIATE_TEST_SUITE_P(
    Lag, LaggyKeys,
    testing::Values(
        // The second byte within the grace makes a sequence; its rest may lag.
        LaggyCase{"BracketWithinGraceThenLateFinal", {{0, "\x1b"}, {90, "["}, {900, "A"}}, {X(0x48)}},
        LaggyCase{"Ss3ThenLateFinal", {{0, "\x1bO"}, {700, "B"}}, {X(0x50)}},
        // Each byte renews the wait: 1.8 s in all, never more than 1 s apart.
        LaggyCase{"ParametersTrickleIn", {{0, "\x1b["}, {600, "1;5"}, {1400, "C"}}, {X(0x4D)}},
        LaggyCase{"TildeKeyInThreeReads", {{0, "\x1b["}, {400, "2"}, {800, "4~"}}, {X(0x86)}},
        // A sequence whose rest is later than the wait is dropped, never Esc; what
        // comes after is read afresh.
        LaggyCase{"RestLaterThanTheWait", {{0, "\x1b[1;5"}, {1100, "Cq"}}, {C('C'), C('q')}},
        // The second byte after the grace: the Esc was Esc.
        LaggyCase{"BracketAfterTheGrace", {{0, "\x1b"}, {150, "[A"}}, {C(27), C('['), C('A')}},
        LaggyCase{"AltLetterWithinTheGrace", {{0, "\x1b"}, {80, "x"}}, {X(0x2D)}}),
    [](const testing::TestParamInfo<LaggyCase>& info) { return std::string(info.param.name); });

TEST(TerminalReplies, StatusAndControlStringsAreNoKeys) {
  TerminalKeyDecoder decoder;
  decoder.ExpectStrings(true);
  std::vector<PcKey> keys;
  decoder.Feed("a\x1b[0nb\x1bP1$r48:2:1:2:3m\x1b\\\x1bP1+r524742\x1b\\c", 0, keys);
  // A string broken off by an Esc: the Esc begins the arrow.
  decoder.Feed("\x1bP0$r\x1b[A", 1, keys);
  decoder.Flush(3000, keys);
  EXPECT_EQ(keys, (std::vector<PcKey>{C('a'), C('b'), C('c'), X(0x48)}));
  using Reply = TerminalKeyDecoder::Reply;
  EXPECT_EQ(decoder.TakeReplies(), (std::vector<Reply>{
                                       Reply{Reply::Kind::Status, ""},
                                       Reply{Reply::Kind::ControlString, "1$r48:2:1:2:3m"},
                                       Reply{Reply::Kind::ControlString, "1+r524742"},
                                   }));
  EXPECT_TRUE(decoder.TakeReplies().empty());
}

// The Esc key and an answer can arrive in one read; the answer must not take the
// Esc as its Alt.
TEST(TerminalReplies, EscJustBeforeAnAnswerIsStillEsc) {
  for (const std::string answer : {"\x1b[0n", "\x1bP1$r0m\x1b\\"}) {
    TerminalKeyDecoder decoder;
    decoder.ExpectStrings(true);
    std::vector<PcKey> keys;
    decoder.Feed("\x1b" + answer, 0, keys);
    decoder.Flush(2000, keys);
    EXPECT_EQ(keys, std::vector<PcKey>{C(27)});
    EXPECT_EQ(decoder.TakeReplies().size(), 1u);
  }
}

TEST(TerminalReplies, WhichAnswersShowTrueColour) {
  struct Case {
    const char* text;
    bool truecolour;
  };
  const Case cases[] = {
      {"1$r48:2:1:2:3m", true},
      {"1$r48;2;1;2;3m", true},
      {"1$r48:2::1:2:3m", true},          // the empty colour-space field
      {"1$r0;48:2:1:2:3m", true},
      {"1$r1;48;2;1;2;3;38;5;7m", true},
      {"1+r524742", true},                // the RGB capability
      {"1+r524742=8/8/8", true},
      {"1$r48;5;16m", false},            // the colour came back as the nearest palette entry
      {"1$r48:2:1:2:4m", false},
      {"1$r38:2:1:2:3m", false},
      {"1$r48:2:1:2m", false},
      {"0$r", false},                     // not understood
      {"0+r524742", false},
      {"1+r5463", false},                 // another capability
      {"1+r5247", false},
      {"1$r48:2:1:2:3", false},          // no final m
      {"1$r48:2:99999999999:2:3m", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AnswerShowsTrueColour(c.text), c.truecolour) << c.text;
}

// The palette answer ends in BEL or ST, whichever the question used; either way
// no byte of it is a key, wherever the reads split it, and the keys around it are.
TEST(TerminalReplies, PaletteAnswersAreNoKeysWhereverTheReadsSplitThem) {
  using Reply = TerminalKeyDecoder::Reply;
  for (const std::string end : {"\x07", "\x1b\\"}) {
    const std::string answer = "\x1b]4;255;rgb:eeee/eeee/eeee" + end;
    const std::string bytes = "a" + answer + "\x1b[0nb";
    for (size_t split = 0; split <= bytes.size(); ++split) {
      TerminalKeyDecoder decoder;
      decoder.ExpectStrings(true);
      std::vector<PcKey> keys;
      decoder.Feed(bytes.substr(0, split), 0, keys);
      decoder.Feed(bytes.substr(split), 10, keys);
      decoder.Flush(3000, keys);
      const std::string where = "split at " + std::to_string(split) + (end.size() == 1 ? " (BEL)" : " (ST)");
      EXPECT_EQ(keys, (std::vector<PcKey>{C('a'), C('b')})) << where;
      EXPECT_EQ(decoder.TakeReplies(),
                (std::vector<Reply>{Reply{Reply::Kind::OperatingSystem, "4;255;rgb:eeee/eeee/eeee"},
                                    Reply{Reply::Kind::Status, ""}}))
          << where;
    }
  }
}

// BEL ends only an operating system command: in a control string it is text.
// An Esc before an answer is still the Esc key, and one that breaks a command off
// begins what follows.
TEST(TerminalReplies, OperatingSystemCommandsEndAndBreakOffAsControlStringsDo) {
  using Reply = TerminalKeyDecoder::Reply;
  TerminalKeyDecoder decoder;
  decoder.ExpectStrings(true);
  std::vector<PcKey> keys;
  decoder.Feed("\x1bP1$r\x07m\x1b\\", 0, keys);
  decoder.Feed("\x1b\x1b]4;1;rgb:0/0/0\x07", 1, keys);
  decoder.Feed("\x1b]4;2\x1b[A", 2, keys);
  decoder.Flush(3000, keys);
  EXPECT_EQ(keys, (std::vector<PcKey>{C(27), X(0x48)}));
  EXPECT_EQ(decoder.TakeReplies(), (std::vector<Reply>{Reply{Reply::Kind::ControlString, "1$r\x07m"},
                                                       Reply{Reply::Kind::OperatingSystem, "4;1;rgb:0/0/0"}}));
}

TEST(TerminalReplies, WhichAnswersShowAPaletteOf256) {
  struct Case {
    const char* text;
    bool palette;
  };
  const Case cases[] = {
      {"4;255;rgb:eeee/eeee/eeee", true},
      {"4;255;rgb:ee/ee/ee", true},
      {"4;255;rgb:e/E/0", true},
      {"4;255;rgb:eeee/eeee", false},      // a channel short
      {"4;255;rgb:eeeee/eeee/eeee", false},
      {"4;255;rgb:eeee/eeee/eeee/", false},
      {"4;255;rgb:ee/gg/ee", false},
      {"4;25;rgb:eeee/eeee/eeee", false},  // another colour
      {"4;2550;rgb:eeee/eeee/eeee", false},
      {"10;rgb:eeee/eeee/eeee", false},    // the foreground colour
      {"4;255;?", false},                   // the question echoed back
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AnswerShowsPalette256(c.text), c.palette) << c.text;
}

// The rounds of colour questions for each kind of terminal: what is asked, what it
// answers (OSC and DCS texts; each round then ends at its status answer) and the
// mode and reason that follow.
TEST(ColourQuestions, ModeFollowsTheAnswersRoundByRound) {
  using Round = ColourProbe::Round;
  struct Case {
    const char* name;
    ColourMode start;
    Round first;
    std::vector<std::vector<std::string>> answers;  // per round: "]..." OSC, "P..." DCS
    std::vector<std::string> questions;             // the rounds asked
    ColourMode mode;
    const char* why;
  };
  const std::string palette = ColourProbe::kPaletteQuestion, direct = ColourProbe::kDirectQuestions;
  const Case cases[] = {
      {"XtermThatAnswersNothing", ColourMode::Palette16, Round::Palette, {{}}, {palette}, ColourMode::Palette16,
       "TERM=xterm; no answer for colour 255 of a palette"},
      {"XtermWith256", ColourMode::Palette16, Round::Palette, {{"]4;255;rgb:eeee/eeee/eeee"}, {"P0$r"}},
       {palette, direct}, ColourMode::Palette256,
       "TERM=xterm; it has colour 255 of a palette; no 24-bit colour in its answers"},
      {"XtermWith24Bit", ColourMode::Palette16, Round::Palette,
       {{"]4;255;rgb:eeee/eeee/eeee"}, {"P1$r0;48:2::1:2:3m", "P1+r524742"}}, {palette, direct},
       ColourMode::TrueColour, "TERM=xterm; it has colour 255 of a palette; it keeps a 24-bit colour"},
      {"XtermWithTheCapabilityOnly", ColourMode::Palette16, Round::Palette,
       {{"]4;255;rgb:ee/ee/ee"}, {"P0$r", "P1+r524742"}}, {palette, direct}, ColourMode::TrueColour,
       "TERM=xterm; it has colour 255 of a palette; it has the RGB capability"},
      // A 24-bit answer in the palette round is not what was asked: no upgrade.
      {"AnswerOutOfItsRound", ColourMode::Palette16, Round::Palette, {{"P1$r48:2:1:2:3m"}}, {palette},
       ColourMode::Palette16, "TERM=xterm; no answer for colour 255 of a palette"},
      {"PaletteOf16Only", ColourMode::Palette16, Round::Palette, {{"]4;15;rgb:ffff/ffff/ffff"}}, {palette},
       ColourMode::Palette16, "TERM=xterm; no answer for colour 255 of a palette"},
      {"Type256Answers24Bit", ColourMode::Palette256, Round::Direct, {{"P1$r48;2;1;2;3m"}}, {direct},
       ColourMode::TrueColour, "TERM=xterm; it keeps a 24-bit colour"},
      {"Type256AnswersNothing", ColourMode::Palette256, Round::Direct, {{}}, {direct}, ColourMode::Palette256,
       "TERM=xterm; no 24-bit colour in its answers"},
      // Nothing asked (--colors given, or the Linux console): answers change nothing.
      {"NothingAsked", ColourMode::Palette16, Round::None, {{"]4;255;rgb:eeee/eeee/eeee", "P1+r524742"}}, {},
       ColourMode::Palette16, "TERM=xterm"},
  };
  for (const Case& c : cases) {
    ColourProbe probe(c.start, c.first, "TERM=xterm");
    std::vector<std::string> asked;
    for (const std::vector<std::string>& round : c.answers) {
      const std::string questions = probe.TakeQuestions();
      if (!questions.empty()) asked.push_back(questions);
      EXPECT_TRUE(probe.TakeQuestions().empty()) << c.name << ": a round asked twice";
      EXPECT_EQ(probe.Asking(), !questions.empty()) << c.name;
      for (const std::string& answer : round) {
        if (answer[0] == ']') {
          probe.OperatingSystem(std::string_view(answer).substr(1));
        } else {
          probe.ControlString(std::string_view(answer).substr(1));
        }
      }
      probe.RoundOver();
      EXPECT_FALSE(probe.Asking()) << c.name;
    }
    EXPECT_TRUE(probe.TakeQuestions().empty()) << c.name << ": a round left unasked";
    EXPECT_EQ(asked, c.questions) << c.name;
    EXPECT_EQ(probe.mode(), c.mode) << c.name;
    EXPECT_EQ(probe.why(), c.why) << c.name;
  }
}

// A probe told not to ask sends nothing and says why; once its rounds are over
// there is nothing left to skip and the reason stays as it was.
TEST(ColourQuestions, SkippedRoundsAreNotAsked) {
  ColourProbe skipped(ColourMode::Palette16, ColourProbe::Round::Palette, "TERM=xterm");
  skipped.Skip("no answer to the start-up questions");
  EXPECT_TRUE(skipped.TakeQuestions().empty());
  EXPECT_EQ(skipped.why(), "TERM=xterm; not asked: no answer to the start-up questions");

  ColourProbe done(ColourMode::Palette256, ColourProbe::Round::Direct, "TERM=xterm-256color");
  EXPECT_FALSE(done.TakeQuestions().empty());
  done.RoundOver();
  done.Skip("too late");
  EXPECT_EQ(done.why(), "TERM=xterm-256color; no 24-bit colour in its answers");
}

TEST(TerminalReplies, PositionReportIsFoundAmongOtherBytes) {
  EXPECT_TRUE(HasPositionReport("\x1b[40;1R"));
  EXPECT_TRUE(HasPositionReport("x\x1b[0n\x1b[A\x1b[12;80Ry"));
  EXPECT_FALSE(HasPositionReport("\x1b[0n"));
  EXPECT_FALSE(HasPositionReport("\x1b[R"));
  EXPECT_FALSE(HasPositionReport("\x1b[12R"));    // F3 with no modifier, not a position
  EXPECT_FALSE(HasPositionReport("\x1b[1;2;3R"));
  EXPECT_FALSE(HasPositionReport("\x1b[12;80"));  // not finished
}

TEST(TerminalReplies, WithoutAQueryEscPIsAltP) {
  TerminalKeyDecoder decoder;
  std::vector<PcKey> keys;
  decoder.Feed("\x1bP", 0, keys);
  EXPECT_EQ(keys, std::vector<PcKey>{X(0x19)});
}

TEST(TerminalReplies, AnEndlessStringIsBoundedAndDroppedAfterTheWait) {
  TerminalKeyDecoder decoder;
  decoder.ExpectStrings(true);
  std::vector<PcKey> keys;
  decoder.Feed("\x1bP" + std::string(100000, 'z'), 0, keys);
  decoder.Flush(TerminalKeyDecoder::kSequenceWaitMs, keys);
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed("q", TerminalKeyDecoder::kSequenceWaitMs + 1, keys);
  EXPECT_EQ(keys, std::vector<PcKey>{C('q')});
  EXPECT_TRUE(decoder.TakeReplies().empty());
}

TEST(KeyDecodingTiming, StaleUnfinishedSequenceIsDroppedNotEsc) {
  TerminalKeyDecoder decoder;
  std::vector<PcKey> keys;
  decoder.Feed("\x1b[1;", 0, keys);
  decoder.Flush(1000, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed("q", 1001, keys);
  EXPECT_EQ(keys, std::vector<PcKey>{C('q')});
}

}  // namespace
