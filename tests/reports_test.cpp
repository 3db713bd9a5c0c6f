// The heap overflow report, the run-time error prefix and the exit screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/machine.h"
#include "pc/pc.h"
#include "support/helpers.h"
#include "support/machine_fixture.h"
#include "support/support.h"

namespace {

// Escapes a literal text for a death test's regular expression.
std::string Literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    // For example "(0.8K)." becomes "\(0\.8K\)\.", so the dot and brackets match only themselves.
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

// Each cell takes two bytes with the character first, so row 2, column 5 is read from offset 2 *
// (2 * 80 + 5) = 330.
std::string TextRow(int row) {
  std::string chars;
  for (int c = 0; c < kTextColumns; ++c) chars += static_cast<char>(TextMemory()[2 * (row * 80 + c)]);
  return chars;
}

// For an all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
// is erased.
std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class ReportsTest : public ::testing::Test {
 protected:
  // The machine's state is shared by the tests in a process, so the reset comes first and the heap
  // setting is then applied to the fresh machine.
  void SetUp() override {
    ResetMachineForTest();
    SetHeapReturnsNull(true);
  }
};

// --- Kilobytes -------------------------------------------------------------------------

TEST(KiloBytesTest, OneDigitRoundedHalfAwayFromZero) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  // Ties move away from zero: 256 / 1024 = 0.25 gives 0.3, and -256 gives -0.3. The pairs 51/52
  // and 102348/102349 sit on either side of a rounding step: 102349 / 1024 is just over 99.95 and
  // so becomes 100.0. UINT32_MAX needs the 64-bit parameter to stay positive.
  const Case cases[] = {
      {0, "0.0"},           {256, "0.3"},        {768, "0.8"},       {1000, "1.0"},
      {1024, "1.0"},        {-256, "-0.3"},      {-768, "-0.8"},     {65528, "64.0"},
      {64000, "62.5"},      {51, "0.0"},         {52, "0.1"},        {1280, "1.3"},
      {-1280, "-1.3"},      {102348, "99.9"},    {102349, "100.0"},  {655360, "640.0"},
      {INT32_MAX, "2097152.0"}, {INT32_MIN, "-2097152.0"}, {UINT32_MAX, "4194304.0"},
      // The sign follows the byte count even where the digits round to zero.
      {-50, "-0.0"},        {-1, "-0.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(KiloBytes(c.bytes), c.text) << c.bytes;
}

// --- Heap overflow report ------------------------------------------------------------------

using ReportsDeathTest = ReportsTest;

// The kilobyte figure comes in as text, so the parameter rows can state it by hand instead of
// taking it from KiloBytes.
std::string FigureLine(const std::string& before, int64_t bytes, const char* kilobytes) {
  return before + std::to_string(bytes) + " bytes (" + kilobytes + "K).\n";
}

// third_line says whether the report should include the line about the largest single allocation.
struct OverflowCase {
  int32_t size;
  const char* kilobytes;
  bool third_line;
};

void PrintTo(const OverflowCase& c, std::ostream* os) { *os << "size " << c.size; }

class HeapOverflow : public ReportsTest, public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(HeapOverflow, WritesTheFiguresAndEndsWithCode1) {
  const OverflowCase& c = GetParam();
  // Split the free memory, so that the total and the largest block differ.
  void* a = GetMem(1000);
  void* b = GetMem(3000);
  void* d = GetMem(100);
  ASSERT_TRUE(a && b && d);
  // b lies between two blocks still in use, so its hole can't merge with the remaining free
  // memory. The total counts the hole, but the largest block doesn't include both.
  FreeMem(b, 3000);
  // Both figures go into the expected text, so nothing may allocate or free between here and the
  // death test.
  const uint32_t total = MemAvail();
  const uint32_t largest = MaxAvail();
  ASSERT_NE(total, largest);
  std::string expected = "Internal Error: Heap overflow.\n" +
                         FigureLine("Failed on allocation of ", c.size, c.kilobytes);
  if (c.third_line) expected += "Maximum single allocation Size: 65528 bytes (64.0K).\n";
  expected += "Please free more conventional memory.\n";
  expected += FigureLine("Current total heap space: ", total, KiloBytes(total).c_str());
  expected += FigureLine("Current maximum contiguous block on heap: ", largest,
                         KiloBytes(largest).c_str());
  // The difference is signed and is printed even when the request would fit. For 768 bytes the
  // freed hole alone is larger, so the figure is negative.
  const int32_t exceeded = c.size - static_cast<int32_t>(largest);
  expected += FigureLine("Exceeded by: ", exceeded, KiloBytes(exceeded).c_str());
  expected += "Program terminated.\n";
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        SetGraphicsMode();
        HeapOverflowReport(c.size);
      },
      ::testing::ExitedWithCode(1), "^" + Literal(expected) + "$");
}

// 65528 and 65529 both show as 64.0K, but the extra line appears from 65529 on. 1000000 / 1024 =
// 976.5625 rounds to 976.6.
INSTANTIATE_TEST_SUITE_P(Sizes, HeapOverflow,
                         ::testing::Values(OverflowCase{768, "0.8", false},
                                           OverflowCase{64000, "62.5", false},
                                           OverflowCase{65528, "64.0", false},
                                           OverflowCase{65529, "64.0", true},
                                           OverflowCase{1000000, "976.6", true}));

// The exit procedure runs during termination, so it sees the mode the report left behind. Console
// text isn't sent to stderr here, which lets the pattern match the mode line alone.
TEST_F(ReportsDeathTest, HeapOverflowReportSwitchesToTextMode) {
  EXPECT_EXIT(
      {
        SetGraphicsMode();
        SetExitProc([] { std::fprintf(stderr, "mode %d\n", BiosVideoMode()); });
        HeapOverflowReport(64000);
      },
      ::testing::ExitedWithCode(1), "^mode 3\n$");
}

TEST_F(ReportsDeathTest, ExceededByIsFormedIn32Bits) {
  // INT32_MIN minus the largest block wraps to a large positive count.
  const uint32_t largest = MaxAvail();
  // The subtraction is done unsigned because signed overflow is undefined. With a largest block of
  // 600000 it gives 2147483648 - 600000 = 2146883648.
  const auto exceeded = static_cast<int32_t>(0x80000000u - largest);
  ASSERT_GT(exceeded, 0);
  // The pattern is escaped by hand because its middle part must stay a wildcard over the heap
  // figures. "Please free" follows the first figure directly, so a negative size must not bring in
  // the maximum size line.
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        HeapOverflowReport(INT32_MIN);
      },
      ::testing::ExitedWithCode(1),
      "Failed on allocation of -2147483648 bytes \\(-2097152\\.0K\\)\\.\n"
      "Please free more conventional memory\\.\n(.|\n)*"
      "Exceeded by: " + std::to_string(exceeded) + " bytes");
}

// --- Run-time error prefix -----------------------------------------------------------------

struct PrefixCase {
  int code;
  const char* prefix;
};

void PrintTo(const PrefixCase& c, std::ostream* os) { *os << "code " << c.code; }

class ErrorPrefix : public ReportsTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(ErrorPrefix, PrecedesTheRunTimeErrorLine) {
  const PrefixCase& c = GetParam();
  char digits[8];
  // The message pads the code to three digits, so code 1 is expected as "001" while the process
  // still exits with 1.
  std::snprintf(digits, sizeof digits, "%03d", c.code);
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        SupportStartup();
        RunError(c.code);
      },
      ::testing::ExitedWithCode(c.code),
      std::string("^") + Literal(c.prefix) + "Runtime error " + digits +
          " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
}

// The rows are the two ends of each prefix's range, so a boundary moved by one fails: 99 is still
// a Dos error and 100 already an I/O error.
INSTANTIATE_TEST_SUITE_P(Codes, ErrorPrefix,
                         ::testing::Values(PrefixCase{1, "Dos Error: "},
                                           PrefixCase{99, "Dos Error: "},
                                           PrefixCase{100, "I/O Error: "},
                                           PrefixCase{149, "I/O Error: "},
                                           PrefixCase{150, "Critical Error: "},
                                           PrefixCase{199, "Critical Error: "},
                                           PrefixCase{200, "Fatal Error: "},
                                           PrefixCase{255, "Fatal Error: "}));

// The exit procedure is set before SupportStartup and must still run, after the switch to text.
// The pattern has no end anchor, so more output may follow the mode line.
TEST_F(ReportsDeathTest, RunTimeErrorInGraphicsModeSwitchesToText) {
  EXPECT_EXIT(
      {
        SetExitProc([] { std::fprintf(stderr, "mode %d\n", BiosVideoMode()); });
        SupportStartup();
        SetGraphicsMode();
        RunError(207);
      },
      ::testing::ExitedWithCode(207), "^mode 3\n");
}

// Six characters are compared, one more than was written, to show that the cell after the text is
// still blank. A mode switch that cleared the screen would lose the row.
TEST_F(ReportsDeathTest, RunTimeErrorInTextModeKeepsTheScreen) {
  EXPECT_EXIT(
      {
        SetExitProc([] { std::fprintf(stderr, "row 0 [%.6s]\n", TextRow(0).c_str()); });
        SupportStartup();
        ConsoleWriteLine("Kept!");
        RunError(200);
      },
      ::testing::ExitedWithCode(200), "^row 0 \\[Kept! \\]\n");
}

// Halt(1) ends with the same exit code as RunError(1) but must print no "Dos Error: ", so the code
// alone can't decide the prefix. The empty brackets show that nothing reached the console.
TEST_F(ReportsDeathTest, ExplicitExitCodeWritesNoPrefixAndKeepsTheMode) {
  EXPECT_EXIT(
      {
        SetExitProc([] {
          std::fprintf(stderr, "[%s] mode %d\n", ConsoleCapture().c_str(), BiosVideoMode());
        });
        SupportStartup();
        SetGraphicsMode();
        Halt(1);
      },
      ::testing::ExitedWithCode(1), "^\\[\\] mode 19\n$");
}

// --- Exit screen ---------------------------------------------------------------------------

TEST(ExitBannerTest, TitleLeftCreditRight) {
  const std::string title(30, 'T');
  const std::string credit(20, 'C');
  // The row adds up to 1 + 30 + 28 + 20 + 1 = 80.
  EXPECT_EQ(ExitBanner(title, credit), " " + title + std::string(28, ' ') + credit + " ");
}

TEST(ExitBannerTest, LengthsOf80AndMore) {
  struct Case {
    std::size_t title, credit, length;
  };
  // 78 together fill the row exactly; beyond that no spaces separate them.
  const Case cases[] = {{0, 0, 80},   {78, 0, 80},   {0, 78, 80},   {39, 39, 80},
                        {40, 39, 81}, {40, 40, 82},  {0, 254, 255}, {255, 0, 255},
                        {200, 200, 255}};
  // The length is title + credit + 2, raised to 80 and cut at 255: 40 and 39 give 81, while 0 and
  // 254 would give 256 and lose the last character.
  for (const Case& c : cases) {
    const std::string title(c.title, 'T');
    const std::string credit(c.credit, 'C');
    const std::string line = ExitBanner(title, credit);
    EXPECT_EQ(line.size(), c.length) << c.title << "+" << c.credit;
    EXPECT_EQ(line.substr(0, 1 + c.title).find_first_not_of('T', 1), std::string::npos);
    // The ending is checked only where the credit and its closing space both fit. At 0 and 254 the
    // sum is already 255 and the space is cut off.
    if (1 + c.title + c.credit < 255) {
      EXPECT_EQ(line.substr(line.size() - 1 - c.credit), credit + " ");
    }
  }
}

// The leading space and the title take 41 columns, which leaves 39 of the 80 for the credit.
TEST(ExitBannerTest, FortyAndFortyShowTheFirst39OfTheCredit) {
  const std::string title(40, 'T');
  const std::string credit = "0123456789012345678901234567890123456789";
  EXPECT_EQ(ExitBanner(title, credit).substr(0, 80), " " + title + credit.substr(0, 39));
}

TEST(ExitBannerTest, EmptyTitleAndCreditAre80Spaces) {
  EXPECT_EQ(ExitBanner("", ""), std::string(80, ' '));
}

TEST_F(ReportsTest, ExitScreenLaysOutBannerAndContactBlock) {
  SetGraphicsMode();
  ExitScreen("Umbralux");
  EXPECT_EQ(BiosVideoMode(), kModeText);
  const std::string banner = ExitBanner("Umbralux", CreditText);
  EXPECT_EQ(TextRow(0), banner.substr(0, 80));
  EXPECT_EQ(banner.substr(0, 9), " Umbralux");
  // The odd byte of each cell is its attribute, which must be the same across the full width,
  // blanks included.
  for (int c = 0; c < kTextColumns; ++c) EXPECT_EQ(TextMemory()[2 * c + 1], 0x1B) << c;

  std::string first = ContactAddress[0];
  // Padding to 42 puts the e-mail under its heading, which also starts at column 42.
  first.resize(42, ' ');
  // The console mirrors each row as the cursor leaves it, the banner's row first
  // (trailing blanks dropped); the banner itself gets no console text.
  const std::string expected = Trimmed(banner.substr(0, 80)) + "\n\nContact Info:\n\n" +
                               "Address:                                  E-mail:\n\n" + first +
                               ContactEmail + "\n" + ContactAddress[1] + "\n" +
                               ContactAddress[2] + "\n\n";
  EXPECT_EQ(ConsoleCapture(), expected);
  EXPECT_EQ(TextRow(2).substr(0, 13), "Contact Info:");
  EXPECT_EQ(TextRow(4).substr(42, 7), "E-mail:");
  EXPECT_EQ(TextRow(6).substr(42, std::strlen(ContactEmail)), ContactEmail);
  // Rows 0 to 8 run from the banner to the third address line, and the blank row 9 puts the cursor
  // on row 10.
  EXPECT_EQ(CursorRow(), 10);
  EXPECT_EQ(CursorColumn(), 0);
}

TEST_F(ReportsTest, ExitScreenStartsFromABlankTextScreen) {
  ConsoleWriteLine("left over");
  ExitScreen("");
  EXPECT_EQ(TextRow(0), ExitBanner("", CreditText).substr(0, 80));
  EXPECT_EQ(TextRow(1), std::string(80, ' '));
  // A result of 0 means the capture starts with this text. The capture keeps "left over" although
  // the screen was cleared, so the old line has to come first.
  EXPECT_EQ(ConsoleCapture().find("left over\n" + Trimmed(TextRow(0)) + "\n\nContact Info:"), 0u);
}

// A line break inside an entry would push the rows below it down and upset the fixed layout. The
// null check is an ASSERT because strchr must not be given a null pointer.
TEST(BuildSettingsTest, ContactAddressIsSplitIntoItsLines) {
  for (const char* line : ContactAddress) {
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::strchr(line, '\n'), nullptr) << line;
  }
}

}  // namespace
