// The table of displays: what --display takes, and the options each display uses.
#include "host/displays.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/options.h"

namespace {

TEST(Displays, EachIsAChoiceOfDisplayAndItsOptionsAreCommandLineOptions) {
  std::set<std::string> options;
  std::string display_synopsis;
  for (const OptionSpec& option : OptionTable()) {
    if (option.on_command_line) options.insert(std::string(option.name));
    if (option.name == "--display") display_synopsis = option.synopsis + "|";
  }
  std::set<std::string_view> names;
  for (const Display& display : Displays()) {
    SCOPED_TRACE(std::string(display.name));
    EXPECT_TRUE(names.insert(display.name).second) << "listed twice";
    EXPECT_NE(display.name, "auto");
    EXPECT_EQ(FindDisplay(display.name), &display);
    EXPECT_NE(display_synopsis.find("|" + std::string(display.name) + "|"), std::string::npos) << display_synopsis;
    for (const std::string_view option : display.options) EXPECT_TRUE(options.count(std::string(option))) << option;
    // Auto tries only displays with a presenter, and says why one is out.
    if (display.reachable != nullptr) {
      EXPECT_NE(display.make, nullptr);
      EXPECT_FALSE(display.unreachable.empty());
    }
  }
  EXPECT_EQ(FindDisplay("auto"), nullptr);
  EXPECT_EQ(FindDisplay("Window"), nullptr);
}

// Headless runs are the deterministic ones: no presenter and a virtual clock.
TEST(Displays, HeadlessHasNoPresenterAndAVirtualClock) {
  const Display* headless = FindDisplay("headless");
  ASSERT_NE(headless, nullptr);
  EXPECT_EQ(headless->make, nullptr);
  EXPECT_EQ(headless->reachable, nullptr);
  EXPECT_EQ(headless->clock, machine::ClockKind::Virtual);
  for (const char* shown : {"window", "terminal"}) {
    ASSERT_NE(FindDisplay(shown), nullptr);
    EXPECT_EQ(FindDisplay(shown)->clock, machine::ClockKind::Real) << shown;
  }
}

}  // namespace
