// Text mode handed to a presenter that shows it (the window when standard output
// is not a terminal): when the text screen goes to it, and the hold at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/presenter.h"
#include "support/machine_fixture.h"

namespace {

// Row `row` of a text screen as characters, trailing blanks dropped.
std::string RowText(const std::vector<uint8_t>& cells, int row) {
  std::string text;
  for (int column = 0; column < kTextColumns; ++column) {
    text += static_cast<char>(cells[2 * (row * kTextColumns + column)]);
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

struct Shown {
  std::vector<uint8_t> cells;
  int row;
  int column;
};

class TextPresenter : public Presenter {
 public:
  TextPresenter(bool shows_text, std::vector<Shown>* shown, std::string* events)
      : shows_text_(shows_text), shown_(shown), events_(events) {}
  void EnterGraphics() override { *events_ += "enter;"; }
  void LeaveGraphics() override { *events_ += "leave;"; }
  void Show(const uint8_t*, const uint8_t*) override { *events_ += "frame;"; }
  bool ShowsText() const override { return shows_text_; }
  void ShowText(const uint8_t* cells, int row, int column) override {
    shown_->push_back({std::vector<uint8_t>(cells, cells + kTextColumns * kTextRows * 2), row, column});
    *events_ += "text;";
  }

 private:
  bool shows_text_;
  std::vector<Shown>* shown_;
  std::string* events_;
};

class TextPresenterTest : public MachineTest {
 protected:
  void Use(bool shows_text) {
    machine::SetPresenter(std::make_unique<TextPresenter>(shows_text, &shown_, &events_));
  }
  std::vector<Shown> shown_;
  std::string events_;
};

TEST_F(TextPresenterTest, EveryConsoleWriteInTextModeShowsTheScreenAsItStands) {
  Use(true);
  ConsoleWriteLine("Internal Error: Heap overflow.");
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(RowText(shown_[0].cells, 0), "Internal Error: Heap overflow.");
  EXPECT_EQ(shown_[0].row, 1);
  EXPECT_EQ(shown_[0].column, 0);
  ConsoleWrite("Fatal Error: ");
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(RowText(shown_[1].cells, 1), "Fatal Error:");
  EXPECT_EQ(shown_[1].column, 13);
  // A refresh in text mode shows it too: text stored straight into the cells
  // reaches the presenter without a console write.
  TextMemory()[2 * (5 * kTextColumns)] = 'X';
  AwaitRetraceStart();
  ASSERT_EQ(shown_.size(), 3u);
  EXPECT_EQ(RowText(shown_[2].cells, 5), "X");
}

TEST_F(TextPresenterTest, GraphicsModeShowsNoTextAndLeavingItShowsTheBlankScreen) {
  Use(true);
  BiosSetVideoMode(kModeGraphics);
  ConsoleWriteLine("hidden");
  AwaitRetraceStart();
  EXPECT_EQ(events_, "enter;frame;");
  BiosSetVideoMode(kModeText);
  EXPECT_EQ(events_, "enter;frame;leave;text;");
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(RowText(shown_[0].cells, 0), "");
  EXPECT_EQ(shown_[0].row, 0);
}

TEST_F(TextPresenterTest, APresenterThatDoesNotShowTextGetsNone) {
  Use(false);
  ConsoleWriteLine("to standard output only");
  BiosSetVideoMode(kModeText);
  AwaitRetraceStart();
  EXPECT_TRUE(shown_.empty());
}

struct HoldingPresenter : Presenter {
  explicit HoldingPresenter(bool shows_text) : shows_text_(shows_text) {}
  void Show(const uint8_t*, const uint8_t*) override {}
  bool ShowsText() const override { return shows_text_; }
  void ShowText(const uint8_t* cells, int row, int) override {
    last_row_ = row;
    for (int column = 0; column < 4; ++column) first_characters_[column] = static_cast<char>(cells[2 * column]);
  }
  void AwaitDismissal() override { std::fprintf(stderr, "hold:%d:%s;", last_row_, first_characters_); }
  void Restore() override { std::fprintf(stderr, "restore"); }
  bool shows_text_;
  int last_row_ = -1;
  char first_characters_[5] = {};
};

// The last screen is held (after the run time's error line, before the display is
// put back) only in text mode on a presenter that shows text; the exit code stays.
TEST_F(TextPresenterTest, TheEndHoldsTheLastTextScreen) {
  struct Case {
    bool shows_text;
    uint8_t mode;
    int error;  // a run-time error to end with; 0: Halt(3)
    const char* expected;
  };
  const Case cases[] = {
      {true, kModeText, 0, "^hold:1:ABC ;restore$"},
      // The error line is written first: the held screen has it on row 1.
      {true, kModeText, 207, "^hold:2:ABC ;restore$"},
      {true, kModeGraphics, 0, "^restore$"},
      {false, kModeText, 0, "^restore$"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          machine::SetPresenter(std::make_unique<HoldingPresenter>(c.shows_text));
          if (c.mode == kModeGraphics) BiosSetVideoMode(kModeGraphics);
          ConsoleWriteLine("ABC");
          if (c.error != 0) RunError(c.error);
          Halt(3);
        },
        testing::ExitedWithCode(c.error != 0 ? c.error : 3), c.expected);
  }
}

}  // namespace
