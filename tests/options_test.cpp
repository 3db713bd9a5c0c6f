/*
 * Checks how argument strings become an Options value, and that the parser, --help, the option
 * table and the README agree on which options exist. Most command-line cases go through Parse and
 * most page cases through ParsePage; each starts from a fresh Options and returns verdict, options
 * and message together, so the tests share no state. The two tests that need preset options call
 * the parsers directly, to see that a refusal changes nothing. Which formats and displays are
 * expected to work is read from RecordingFormats() and Displays(), so the same tests hold for
 * builds with different features.
 */
#include "host/options.h"

#include "capture/formats.h"
#include "host/displays.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one parse left behind. The options start at their defaults, so a field the arguments did
// not touch still shows its default; the error text is compared only where a parse is expected to
// fail, and is otherwise printed to explain an unexpected refusal.
struct Parsed {
  bool ok;
  Options options;
  std::string error;
};

// The display's name as --display gives it.
std::string_view DisplayName(const Options& o) { return o.display == nullptr ? "auto" : o.display->name; }

// Takes the arguments by value because ParseOptions wants mutable char pointers, as main() gets
// them, and a literal could not supply those. The strings die with the call, so whatever the
// returned Options holds has to be a copy or refer to storage that outlives them.
Parsed Parse(std::vector<std::string> args) {
  std::vector<char*> argv;
  // By reference: a copy made for the loop would be gone at the end of its round, and the pointer
  // into it would dangle. For the same reason args must not grow or be reassigned once the
  // pointers are gathered.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Parsed p;
  // The count comes from args, not from argv, which is one longer because of its closing null
  // pointer: one argument after the program name gives a count of 2 and three pointers.
  p.ok = ParseOptions(static_cast<int>(args.size()), argv.data(), p.options, p.error);
  return p;
}

TEST(ParseOptions, NoArgumentsGiveTheDefaults) {
  Parsed p = Parse({"umbralux"});
  ASSERT_TRUE(p.ok) << p.error;
  const Options& o = p.options;
  // A null display means that none was chosen; DisplayName shows it as "auto".
  EXPECT_EQ(o.display, nullptr);
  // These are optionals so that "not given" differs from a given value: an empty hz is not the
  // same as --hz=0, which is a rate in its own right.
  EXPECT_FALSE(o.frames.has_value());
  EXPECT_FALSE(o.hz.has_value());
  EXPECT_FALSE(o.vsync);
  EXPECT_EQ(o.dump_dir, "");
  EXPECT_TRUE(o.record_files.empty());
  EXPECT_FALSE(o.stats);
  // Zero lies outside the 1 to 16 that --scale takes, so it can only mean that no scale was given.
  EXPECT_EQ(o.scale, 0);
  EXPECT_FALSE(o.fullscreen);
  EXPECT_EQ(o.heap_bytes, 640u * 1024u);
  EXPECT_EQ(o.colors, TerminalColours::Auto);
  EXPECT_EQ(o.max_columns, 120);
  EXPECT_EQ(o.max_rows, 45);
  EXPECT_EQ(o.max_fps, 30);
  EXPECT_FALSE(o.help);
  EXPECT_FALSE(o.version);
  // The program's name is kept as the first demo argument, so the list has one element even when
  // nothing else is passed.
  EXPECT_EQ(o.demo_args, std::vector<std::string>{"umbralux"});
}

// One argument and a test of the options it should lead to. A predicate lets each row look at
// whichever field it concerns, or at two together, as --hz=vsync must set vsync and leave hz
// empty.
struct Accepted {
  const char* arg;
  std::function<bool(const Options&)> holds;
};

TEST(ParseOptions, AcceptsEachOptionWithAGoodValue) {
  // Comparing an optional with a number is false when the optional is empty, so rows such as
  // o.frames == 1 also prove that the value was stored. -0.0 == 0.0 is true in floating point,
  // which is why the --hz=-0 row asks for the sign bit as well. The largest and smallest values
  // here have neighbours just outside the range in the table of rejected arguments; a limit that
  // moves has to be changed in both.
  const Accepted cases[] = {
      {"--display=auto", [](const Options& o) { return DisplayName(o) == "auto"; }},
      {"--display=headless", [](const Options& o) { return DisplayName(o) == "headless"; }},
      {"--text=auto", [](const Options& o) { return o.text == TextPlace::Auto; }},
      {"--text=window", [](const Options& o) { return o.text == TextPlace::Window; }},
      {"--text=terminal", [](const Options& o) { return o.text == TextPlace::Terminal; }},
      {"--frames=1", [](const Options& o) { return o.frames == 1; }},
      {"--frames=007", [](const Options& o) { return o.frames == 7; }},
      {"--frames=9223372036854775807", [](const Options& o) { return o.frames == INT64_MAX; }},
      {"--hz=0", [](const Options& o) { return o.hz == 0.0 && !o.vsync; }},
      {"--hz=-0", [](const Options& o) { return o.hz == 0.0 && !std::signbit(*o.hz); }},
      {"--hz=70.086", [](const Options& o) { return o.hz == 70.086; }},
      {"--hz=0.01", [](const Options& o) { return o.hz == 0.01; }},
      {"--hz=1e-2", [](const Options& o) { return o.hz == 0.01; }},
      {"--hz=10000", [](const Options& o) { return o.hz == 10000.0; }},
      {"--hz=5.", [](const Options& o) { return o.hz == 5.0; }},
      {"--hz=60", [](const Options& o) { return o.hz == 60.0; }},
      {"--hz=1.5e2", [](const Options& o) { return o.hz == 150.0; }},
      {"--hz=.5", [](const Options& o) { return o.hz == 0.5; }},
      // A zero with an exponent in a double's range is a zero.
      {"--hz=0e308", [](const Options& o) { return o.hz == 0.0; }},
      {"--hz=0.000e-307", [](const Options& o) { return o.hz == 0.0; }},
      {"--hz=vsync", [](const Options& o) { return o.vsync && !o.hz.has_value(); }},
      {"--dump=frames", [](const Options& o) { return o.dump_dir == "frames"; }},
      {"--dump=a=b", [](const Options& o) { return o.dump_dir == "a=b"; }},
      {"--video-quality=0", [](const Options& o) { return o.video_quality == 0; }},
      {"--video-quality=51", [](const Options& o) { return o.video_quality == 51; }},
      {"--record-fps=60", [](const Options& o) { return o.record_fps == 60.0; }},
      {"--record-fps=70.086", [](const Options& o) { return o.record_fps == 70.086; }},
      {"--record-fps=0.5", [](const Options& o) { return o.record_fps == 0.5; }},
      {"--record-fps=0.01", [](const Options& o) { return o.record_fps == 0.01; }},
      {"--stats", [](const Options& o) { return o.stats; }},
      {"--scale=1", [](const Options& o) { return o.scale == 1; }},
      {"--scale=16", [](const Options& o) { return o.scale == 16; }},
      {"--fullscreen", [](const Options& o) { return o.fullscreen; }},
      {"--colors=truecolor", [](const Options& o) { return o.colors == TerminalColours::TrueColour; }},
      {"--colors=256", [](const Options& o) { return o.colors == TerminalColours::Palette256; }},
      {"--colors=16", [](const Options& o) { return o.colors == TerminalColours::Palette16; }},
      {"--colors=24bit", [](const Options& o) { return o.colors == TerminalColours::TrueColour; }},
      {"--dither=none", [](const Options& o) { return o.dither_none; }},
      {"--dither=auto", [](const Options& o) { return !o.dither_none; }},
      {"--cells=80x24", [](const Options& o) { return o.max_columns == 80 && o.max_rows == 24; }},
      {"--cells=1x10000", [](const Options& o) { return o.max_columns == 1 && o.max_rows == 10000; }},
      {"--fps=0", [](const Options& o) { return o.max_fps == 0; }},
      {"--fps=1000", [](const Options& o) { return o.max_fps == 1000; }},
      {"--heap=1024", [](const Options& o) { return o.heap_bytes == 1024u; }},
      {"--heap=16777216", [](const Options& o) { return o.heap_bytes == 16777216u; }},
      {"--help", [](const Options& o) { return o.help; }},
      {"--version", [](const Options& o) { return o.version; }},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.arg);
    Parsed p = Parse({"umbralux", c.arg});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(c.holds(p.options));
    // A recognised option is used up by the parser; if it also turned up here, the demo would
    // receive an argument meant for the host.
    EXPECT_EQ(p.options.demo_args, std::vector<std::string>{"umbralux"});
  }
}

// Each recording format's extension in any letter case, and each display, is
// taken where this build has it; where it lacks one, asking for it is refused with
// a line that says so.
TEST(ParseOptions, TakesTheFormatsAndDisplaysOfThisBuildAndRefusesTheOthers) {
  for (const RecordingFormat& format : RecordingFormats()) {
    std::string upper(format.extension);
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the step through unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // For ".gif" this tries "run.gif" and "out/RUN.GIF": the extension is matched without regard
    // to case, and a directory in front does not disturb it.
    for (const std::string& file : {"run" + std::string(format.extension), "out/RUN" + upper}) {
      SCOPED_TRACE(file);
      const Parsed p = Parse({"umbralux", "--record=" + file});
      if (format.built_in) {
        ASSERT_TRUE(p.ok) << p.error;
        // The name is stored as typed. Only the comparison with the known extensions ignores case,
        // so the upper-case file keeps its capitals.
        EXPECT_EQ(p.options.record_files, std::vector<std::string>{file});
      } else {
        EXPECT_FALSE(p.ok);
        // The message names the extension as the format table spells it, even when the argument
        // had it in capitals.
        EXPECT_NE(p.error.find("this build has no " + std::string(format.extension)), std::string::npos)
            << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
      }
    }
  }
  for (const Display& display : Displays()) {
    SCOPED_TRACE(std::string(display.name));
    const Parsed p = Parse({"umbralux", "--display=" + std::string(display.name)});
    // An empty lacking marks a display this build has; otherwise the name is still recognised, but
    // refused with a message of its own.
    if (display.lacking.empty()) {
      ASSERT_TRUE(p.ok) << p.error;
      EXPECT_EQ(DisplayName(p.options), display.name);
    } else {
      EXPECT_FALSE(p.ok);
      EXPECT_NE(p.error.find("this build has no " + std::string(display.name) + " display"), std::string::npos)
          << p.error;
    }
  }
}

// --help offers what this build has: the --record line names exactly its formats,
// --display exactly its displays, and every line fits 80 columns.
TEST(OptionHelp, OffersWhatThisBuildHas) {
  const std::string help = HelpText();
  // The "=FILE" matters: a search for "  --record" alone could stop at --record-fps or
  // --record-format. The entry runs up to the next line that starts an option; if there is none,
  // record_end is npos and substr simply takes the rest of the text.
  const size_t record = help.find("  --record=FILE");
  ASSERT_NE(record, std::string::npos) << help;
  const size_t record_end = help.find("\n  --", record + 1);
  const std::string record_help = help.substr(record, record_end - record);
  for (const RecordingFormat& format : RecordingFormats()) {
    SCOPED_TRACE(std::string(format.extension));
    // An extension counts as offered only when " (" follows it, so a mere mention elsewhere in the
    // entry does not. Comparing with built_in checks both directions: nothing missing, and nothing
    // promised that the build lacks.
    const bool named = record_help.find(std::string(format.extension) + " (") != std::string::npos;
    EXPECT_EQ(named, format.built_in) << record_help;
  }
  const size_t display = help.find("  --display=auto");
  ASSERT_NE(display, std::string::npos);
  // The search for the end starts at display + 2 because the entry begins with two spaces, and
  // starting at display would stop on the first of them. The added bar closes the last name:
  // "--display=auto|headless" becomes "--display=auto|headless|", so each name after auto can be
  // looked up as "|name|" and a name that is only part of a longer one does not match.
  const std::string synopsis = help.substr(display, help.find_first_of(" \n", display + 2) - display) + "|";
  for (const Display& d : Displays()) {
    EXPECT_EQ(synopsis.find("|" + std::string(d.name) + "|") != std::string::npos, d.lacking.empty()) << synopsis;
  }
  for (size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
    // end is the position of the newline, so end - at is the line's length without it, and a line
    // of exactly 80 passes.
    EXPECT_LE(end - at, 80u) << help.substr(at, end - at);
  }
}

// The message has to contain the option's name, not the whole argument, so a row stays valid when
// the wording around the name changes.
struct Rejected {
  const char* arg;
  const char* named;  // the option the message must name
};

TEST(ParseOptions, RejectsUnknownOptionsAndBadValuesWithAOneLineMessage) {
  // Several rows sit one step past an accepted value: --video-quality=52 after 51, --heap=1023
  // before 1024, and --frames=9223372036854775808, which is INT64_MAX + 1. Others guard against
  // lenient number reading: a leading space or plus sign, trailing characters and hexadecimal are
  // all refused. --cells=0x24 looks hexadecimal but has the form of 0 columns by 24 rows.
  const Rejected cases[] = {
      // Unknown names, including case variants and the page's own parameters.
      {"--bogus", "--bogus"},
      {"--pause=3", "--pause"},
      {"--bogus=3", "--bogus"},
      {"--Frames=3", "--Frames"},
      // Options that need a value.
      {"--display", "--display"},
      {"--display=", "--display"},
      {"--display=Window", "--display"},
      {"--display=windowed", "--display"},
      {"--text", "--text"},
      {"--text=", "--text"},
      {"--text=headless", "--text"},
      {"--frames", "--frames"},
      {"--frames=", "--frames"},
      {"--frames=0", "--frames"},
      {"--frames=-1", "--frames"},
      {"--frames=+3", "--frames"},
      {"--frames= 3", "--frames"},
      {"--frames=3x", "--frames"},
      {"--frames=3 ", "--frames"},
      {"--frames=1.5", "--frames"},
      {"--frames=0x10", "--frames"},
      {"--frames=9223372036854775808", "--frames"},
      {"--frames=99999999999999999999999", "--frames"},
      {"--hz", "--hz"},
      {"--hz=", "--hz"},
      {"--hz=-1", "--hz"},
      {"--hz=-0.001", "--hz"},
      {"--hz=fast", "--hz"},
      {"--hz=60Hz", "--hz"},
      {"--hz=60,5", "--hz"},
      {"--hz=nan", "--hz"},
      {"--hz=inf", "--hz"},
      {"--hz=1e999", "--hz"},
      // Outside the rates the clock keeps: 0, or 0.01 to 10000.
      {"--hz=0.0099", "--hz"},
      {"--hz=1e-20", "--hz"},
      {"--hz=4.9e-324", "--hz"},
      // Not zero, but too small for a double (0 or subnormal when read), and
      // exponents beyond a double's, even of a zero: none of them is unthrottled.
      {"--hz=1e-400", "--hz"},
      {"--hz=2e-308", "--hz"},
      {"--hz=0.0001e-305", "--hz"},
      {"--hz=0e999999", "--hz"},
      {"--hz=0e-308", "--hz"},
      {"--hz=1e99999999999999999999", "--hz"},
      {"--hz=10000.5", "--hz"},
      {"--hz=1e300", "--hz"},
      {"--hz=0x10", "--hz"},
      {"--hz= 5", "--hz"},
      {"--hz=+5", "--hz"},
      {"--hz=5e", "--hz"},
      {"--hz=.", "--hz"},
      {"--hz=VSYNC", "--hz"},
      {"--dump", "--dump"},
      {"--dump=", "--dump"},
      {"--record", "--record"},
      {"--record=", "--record"},
      {"--record=run.png", "--record"},
      {"--record=gif", "--record"},
      {"--record=run.gif.txt", "--record"},
      {"--record=.mp4", "--record"},
      {"--record=run.png", "--record"},
      {"--record=run.mp4v", "--record"},
      {"--video-quality", "--video-quality"},
      {"--video-quality=52", "--video-quality"},
      {"--video-quality=-1", "--video-quality"},
      {"--video-quality=high", "--video-quality"},
      {"--record-fps", "--record-fps"},
      {"--record-fps=0", "--record-fps"},
      {"--record-fps=70.1", "--record-fps"},
      {"--record-fps=-60", "--record-fps"},
      {"--record-fps=nan", "--record-fps"},
      {"--record-fps=1e-320", "--record-fps"},
      {"--record-fps=1e-300", "--record-fps"},
      {"--record-fps=0.0099", "--record-fps"},
      {"--record-fps=0e999999", "--record-fps"},
      {"--scale", "--scale"},
      {"--scale=0", "--scale"},
      {"--scale=17", "--scale"},
      {"--scale=4x", "--scale"},
      {"--scale=-2", "--scale"},
      {"--colors", "--colors"},
      {"--colors=", "--colors"},
      {"--colors=TRUECOLOR", "--colors"},
      {"--colors=8", "--colors"},
      {"--dither", "--dither"},
      {"--dither=off", "--dither"},
      {"--cells", "--cells"},
      {"--cells=80", "--cells"},
      {"--cells=80x", "--cells"},
      {"--cells=x24", "--cells"},
      {"--cells=0x24", "--cells"},
      {"--cells=80x0", "--cells"},
      {"--cells=80X24", "--cells"},
      {"--cells=80x24x2", "--cells"},
      {"--cells=10001x24", "--cells"},
      {"--cells=-80x24", "--cells"},
      {"--fps", "--fps"},
      {"--fps=", "--fps"},
      {"--fps=-1", "--fps"},
      {"--fps=1001", "--fps"},
      {"--fps=2.5", "--fps"},
      {"--heap", "--heap"},
      {"--heap=1023", "--heap"},
      {"--heap=16777217", "--heap"},
      {"--heap=4294967296", "--heap"},
      {"--heap=640K", "--heap"},
      // Switches take no value.
      {"--stats=1", "--stats"},
      {"--fullscreen=no", "--fullscreen"},
      {"--help=", "--help"},
      {"--version=2", "--version"},
  };
  for (const Rejected& c : cases) {
    SCOPED_TRACE(c.arg);
    // A demo argument stands in front so that the bad option is shown to be found after an
    // argument the parser merely passes on.
    Parsed p = Parse({"umbralux", "/VGA", c.arg});
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find(c.named), std::string::npos) << p.error;
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
  }
}

// --record may be given more than once, each file recorded, in order; the same
// file twice is refused, since both would write it.
TEST(ParseOptions, RecordTakesEveryFileOnce) {
  // Any format would do, since only the handling of repeated files is tested. Taking one from the
  // table avoids tying the test to a fixed extension, and the test is skipped if this build lacks
  // it.
  const std::string first = "a" + std::string(RecordingFormats().back().extension);
  const std::string second = "b" + std::string(RecordingFormats().back().extension);
  if (!RecordingFormats().back().built_in) GTEST_SKIP() << "this build lacks " << first;
  // One file in each spelling, joined with "=" and as the next argument; both must land in the
  // same list, in the order given.
  Parsed p = Parse({"umbralux", "--record=" + first, "--record", second});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.record_files, (std::vector<std::string>{first, second}));
  // The repeat is not next to its first mention, so comparing only with the previous file would
  // miss it.
  p = Parse({"umbralux", "--record=" + first, "--record=" + second, "--record=" + first});
  EXPECT_FALSE(p.ok);
  EXPECT_NE(p.error.find("--record=" + first + ": that file is recorded already"), std::string::npos) << p.error;
  // "-" is standard output, once.
  p = Parse({"umbralux", "--record=-", "--record=" + first});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.record_files, (std::vector<std::string>{"-", first}));
  // The two spellings count as the same file, and the message puts the repeat in the "=" form
  // although it was given as two arguments.
  p = Parse({"umbralux", "--record=-", "--record", "-"});
  EXPECT_FALSE(p.ok);
  EXPECT_NE(p.error.find("--record=-: that file is recorded already"), std::string::npos) << p.error;
}

// An option's value may also be the next argument, as in "--frames 10"; a switch
// takes none, and an argument that begins with "--" is never taken for a value.
TEST(ParseOptions, AValueMayBeTheNextArgument) {
  // Each option takes at most one further argument: --frames takes "10" and leaves /VGA to the
  // demo, while --stats is a switch and takes nothing, so /CPU goes to the demo too.
  Parsed p = Parse({"umbralux", "--frames", "10", "/VGA", "--display", "headless", "--record", "run.gif",
                    "--hz", "60", "--stats", "/CPU", "--cells", "80x24"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.frames, 10);
  EXPECT_EQ(DisplayName(p.options), "headless");
  EXPECT_EQ(p.options.record_files, std::vector<std::string>{"run.gif"});
  EXPECT_EQ(p.options.hz, 60.0);
  EXPECT_TRUE(p.options.stats);
  EXPECT_EQ(p.options.max_columns, 80);
  EXPECT_EQ(p.options.demo_args, (std::vector<std::string>{"umbralux", "/VGA", "/CPU"}));
  // Lists the names in the order they came, without values or demo arguments. They are string
  // views read after Parse has returned and its argument strings are gone, so the parser must
  // point them at storage that lives longer, not into argv.
  EXPECT_EQ(p.options.given, (std::vector<std::string_view>{"--frames", "--display", "--record", "--hz",
                                                            "--stats", "--cells"}));

  // Hides the outer Rejected within this test: here a case may need two arguments, and the message
  // is compared whole.
  struct Rejected {
    std::vector<std::string> args;
    std::string message;
  };
  // The messages tell apart a value that was taken and found bad from one that was absent. "/VGA"
  // does not begin with "--", so it is taken and quoted after "got"; "--stats" and "--frames=3"
  // are not taken, and --scale has nothing after it, so those messages end with what was expected.
  const Rejected rejected[] = {
      {{"--frames", "--stats"}, "--frames: expected --frames=N, a whole number of 1 or more"},
      {{"--frames", "/VGA"}, "--frames: expected --frames=N, a whole number of 1 or more, got \"/VGA\""},
      {{"--dump", "--frames=3"}, "--dump: expected --dump=DIR, a directory"},
      {{"--scale"}, "--scale: expected --scale=N, a whole number from 1 to 16"},
  };
  for (const Rejected& r : rejected) {
    std::vector<std::string> args{"umbralux"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    SCOPED_TRACE(r.args[0]);
    p = Parse(args);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, r.message);
  }
}

TEST(ParseOptions, ControlBytesInAMessageAreShownNotSent) {
  // The expected texts hold a written-out escape: the newline byte in "1\n2" must appear as the
  // four characters \x0A. Some literals are split, as in "\xc2\x9b" "2J", because a hex escape in
  // C++ runs on through every hex digit that follows and would otherwise swallow the 2.
  const struct {
    const char* arg;
    const char* shown;
  } cases[] = {
      {"--frames=1\n2", "\"1\\x0A2\""},
      {"--no\x1b[2Jsuch", "--no\\x1B[2Jsuch"},
      {"--stats=\r\x7f", "--stats=\\x0D\\x7F"},
      {"--display=h\xc3\xa9", "\"h\xc3\xa9\""},  // UTF-8 is left alone
      // C1 controls: U+009B (an 8-bit CSI) in UTF-8, and a raw 0x9B byte.
      {"--frames=\xc2\x9b" "2J", "\"\\u009B2J\""},
      {"--\xc2\x9b" "2J", "--\\u009B2J"},
      {"--record=\x9b" "31m.gif.x", "\"\\x9B31m.gif.x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const Parsed p = Parse({"umbralux", c.arg});
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find(c.shown), std::string::npos) << p.error;
    // Read as unsigned char so that bytes of 0x80 and above are not negative and pass; the UTF-8
    // letter in the --display case depends on that. C1 controls pass this test as well, so the two
    // searches after it look for them separately.
    for (unsigned char byte : p.error) EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << p.error;
    EXPECT_EQ(p.error.find("\xc2\x9b"), std::string::npos) << p.error;
    // This looks for the bare byte, wherever it stands. A new case must not include a character
    // whose UTF-8 form contains 9B, such as U+00DB (C3 9B), or it would fail here although nothing
    // is wrong with the message.
    EXPECT_EQ(p.error.find('\x9b'), std::string::npos) << p.error;
  }
}

// An argument for the demo that looks like one of our options given with one dash
// gets a hint, and still reaches the demo as it is; the demo's switches, other
// single-dash words and everything after "--" get none.
TEST(ParseOptions, ASingleDashOptionNameGetsAHintAndReachesTheDemo) {
  // A hint needs an option's exact name after the single dash: -h and -frames get one, while -H
  // and -Frames=3 do not. The value is not judged, only repeated in the suggestion, with control
  // bytes escaped as in the error messages.
  const struct {
    const char* arg;
    const char* hint;  // empty: none
  } cases[] = {
      {"-h", "-h is not an option and reaches the demo as it is; did you mean --help?"},
      {"-help", "-help is not an option and reaches the demo as it is; did you mean --help?"},
      {"-record=x.gif", "-record=x.gif is not an option and reaches the demo as it is; did you mean --record=x.gif?"},
      {"-frames", "-frames is not an option and reaches the demo as it is; did you mean --frames?"},
      {"-hz=\x1b[2J", "-hz=\\x1B[2J is not an option and reaches the demo as it is; did you mean --hz=\\x1B[2J?"},
      {"/VGA", ""},
      {"/SYSFONTS", ""},
      {"-", ""},
      {"-x", ""},
      {"-H", ""},
      {"-Frames=3", ""},
      {"-pause=3", ""},  // the page's own parameter, no option of the command line
      {"record=x.gif", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    // The option after the doubtful argument shows that parsing goes on: a hint is not an error
    // and does not end the host's options.
    const Parsed p = Parse({"umbralux", c.arg, "--frames=2"});
    ASSERT_TRUE(p.ok) << p.error;
    // The demo gets the raw argument. For "-hz=\x1b[2J" the escape byte itself arrives here, while
    // the hint shows it as \x1B.
    EXPECT_EQ(p.options.demo_args, (std::vector<std::string>{"umbralux", c.arg}));
    EXPECT_EQ(p.options.frames, 2);
    if (*c.hint == '\0') {
      // Reading hints[0] is valid because GoogleTest evaluates the streamed message only when the
      // expectation fails, and then the list is not empty.
      EXPECT_TRUE(p.options.hints.empty()) << p.options.hints[0];
    } else {
      EXPECT_EQ(p.options.hints, std::vector<std::string>{c.hint});
    }
    // After "--" the argument is the demo's by request.
    const Parsed after = Parse({"umbralux", "--", c.arg});
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_TRUE(after.options.hints.empty());
    EXPECT_EQ(after.options.demo_args, (std::vector<std::string>{"umbralux", c.arg}));
  }
}

// Calls ParseOptions directly since Parse always starts from default options and could not show
// that earlier contents survive. --stats is good and comes before the bad --frames=x, so a parser
// that wrote straight into the caller's options would leave stats set. The preset scale of 5 shows
// that they are not reset to defaults either.
TEST(ParseOptions, ABadOptionLeavesTheCallersOptionsAlone) {
  std::string a0 = "umbralux", a1 = "--stats", a2 = "--frames=x";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  Options options;
  options.scale = 5;
  std::string error;
  EXPECT_FALSE(ParseOptions(3, argv, options, error));
  EXPECT_FALSE(options.stats);
  EXPECT_EQ(options.scale, 5);
  EXPECT_TRUE(options.demo_args.empty());
}

TEST(ParseOptions, EverythingElseReachesTheDemoUnchangedAndInOrder) {
  // Picks arguments that careless handling would lose or alter: an empty one, bytes that are not
  // valid UTF-8, a lone dash, and "--" in the middle of a word. The -frames=3 at the end must not
  // replace the 2 from --frames=2.
  Parsed p = Parse({"./umbralux", "/VGA", "--stats", "-x", "", "\xff\x80 high", "-", "--frames=2", "/s3",
                    "x--y", "-frames=3"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.demo_args, (std::vector<std::string>{"./umbralux", "/VGA", "-x", "", "\xff\x80 high", "-",
                                                           "/s3", "x--y", "-frames=3"}));
  EXPECT_TRUE(p.options.stats);
  EXPECT_EQ(p.options.frames, 2);
}

// "--" ends the host's options: what follows reaches the demo, "--" looking ones
// too, and a second "--" is the demo's.
TEST(ParseOptions, DoubleDashEndsTheHostsOptions) {
  // Only the first "--" is dropped. The --frames=2 behind the second one is plain text for the
  // demo, so frames stays at 5.
  Parsed p = Parse({"umbralux", "--frames", "5", "--", "--stats", "/VGA", "--", "--frames=2"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.frames, 5);
  EXPECT_FALSE(p.options.stats);
  EXPECT_EQ(p.options.demo_args,
            (std::vector<std::string>{"umbralux", "--stats", "/VGA", "--", "--frames=2"}));
  // Not the value of an option that wants one.
  p = Parse({"umbralux", "--frames", "--"});
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.error, "--frames: expected --frames=N, a whole number of 1 or more");
}

TEST(ParseOptions, TheLastOfARepeatedOptionHolds) {
  // hz and vsync are two fields set by one option, so the later --hz has to clear what the earlier
  // one left: 50 after vsync must turn vsync off. The second parse below checks the opposite
  // order, where a leftover hz of 50 would contradict vsync.
  Parsed p = Parse({"umbralux", "--frames=3", "--frames=9", "--hz=vsync", "--hz=50", "--display=window",
                    "--display=headless"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.frames, 9);
  EXPECT_EQ(p.options.hz, 50.0);
  EXPECT_FALSE(p.options.vsync);
  EXPECT_EQ(DisplayName(p.options), "headless");

  p = Parse({"umbralux", "--hz=50", "--hz=vsync"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_TRUE(p.options.vsync);
  EXPECT_FALSE(p.options.hz.has_value());
}

// With a count of 0, argv[0] is the closing null pointer and must not be read as a string. An
// empty name takes its place, so the first element of demo_args exists here too.
TEST(ParseOptions, AnEmptyArgumentVectorStillGivesAProgramName) {
  char* argv[] = {nullptr};
  Options options;
  std::string error;
  ASSERT_TRUE(ParseOptions(0, argv, options, error));
  EXPECT_EQ(options.demo_args, std::vector<std::string>{""});
}

struct PageParsed {
  bool ok;
  Options options;
  std::string error;
};

// Page parameters come as "name=value" strings without dashes and with no program name in front,
// so the first element is already a parameter.
PageParsed ParsePage(const std::vector<std::string>& parameters) {
  PageParsed p;
  p.ok = ParsePageOptions(parameters, p.options, p.error);
  return p;
}

// The page takes hz, heap, frames and pause with the program's ranges, read by
// the program's parser.
TEST(ParsePageOptions, TakesThePagesParametersWithTheProgramsRanges) {
  PageParsed p = ParsePage({"hz=0", "heap=60000", "frames=2", "pause=150"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.hz, 0.0);
  EXPECT_EQ(p.options.heap_bytes, 60000u);
  EXPECT_EQ(p.options.frames, 2);
  EXPECT_EQ(p.options.pause, 150);

  // No parameters at all is a valid page and gives the defaults.
  p = ParsePage({});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_FALSE(p.options.hz.has_value());
  EXPECT_EQ(p.options.heap_bytes, kDefaultHeapBytes);

  // The program's own edges hold on the page too.
  for (const char* good : {"hz=0.01", "hz=10000", "hz=70.086", "heap=1024", "heap=16777216",
                           "frames=9223372036854775807", "pause=2147483647"}) {
    SCOPED_TRACE(good);
    // The second parse runs only if the first is refused, to fetch the message for the report.
    EXPECT_TRUE(ParsePage({good}).ok) << ParsePage({good}).error;
  }
}

TEST(ParsePageOptions, RejectsWhatTheProgramRejectsInThePagesTerms) {
  // Messages repeat the parameter in the page's form, without dashes. A name without "=" is
  // treated like one with an empty value, so "hz" is reported as "hz=:". vsync is a good --hz
  // value on the command line but not here, and display, though an option of the program, is
  // unknown to the page.
  const struct {
    const char* parameter;
    const char* message;
  } cases[] = {
      {"hz=abc", "hz=abc: expected a rate from 0.01 to 10000 (0: unthrottled)"},
      {"hz=0x10", "hz=0x10: expected a rate from 0.01 to 10000 (0: unthrottled)"},
      {"hz=  5", "hz=  5: expected a rate from 0.01 to 10000 (0: unthrottled)"},
      {"hz=1e-20", "hz=1e-20: expected a rate from 0.01 to 10000 (0: unthrottled)"},
      {"hz=4.9e-324", "hz=4.9e-324: expected a rate from 0.01 to 10000 (0: unthrottled)"},
      {"hz=1e-400", "hz=1e-400: expected a rate from 0.01 to 10000 (0: unthrottled)"},
      {"hz=0e999999", "hz=0e999999: expected a rate from 0.01 to 10000 (0: unthrottled)"},
      {"hz=1e300", "hz=1e300: expected a rate from 0.01 to 10000 (0: unthrottled)"},
      {"hz=vsync", "hz=vsync: expected a rate from 0.01 to 10000 (0: unthrottled)"},
      {"hz=", "hz=: expected a rate from 0.01 to 10000 (0: unthrottled)"},
      {"hz", "hz=: expected a rate from 0.01 to 10000 (0: unthrottled)"},
      {"heap=0", "heap=0: expected a whole number from 1024 to 16777216"},
      {"heap=1e6", "heap=1e6: expected a whole number from 1024 to 16777216"},
      {"heap=16777217", "heap=16777217: expected a whole number from 1024 to 16777216"},
      {"frames=1e2", "frames=1e2: expected a whole number of 1 or more"},
      {"frames=0", "frames=0: expected a whole number of 1 or more"},
      {"pause=-1", "pause=-1: expected a whole number from 1 to 2147483647"},
      {"bogus=1", "unknown parameter bogus (known: switches, frames, start, hz, image-scale, heap, pause)"},
      {"display=window", "unknown parameter display (known: switches, frames, start, hz, image-scale, heap, pause)"},
      {"Hz=60", "unknown parameter Hz (known: switches, frames, start, hz, image-scale, heap, pause)"},
      {"frames=1\n", "frames=1\\x0A: expected a whole number of 1 or more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameter);
    Options options;
    options.frames = 7;
    std::string error;
    // Starts at a value no index in the three-element list can have, so the check below shows that
    // the parser wrote it.
    std::size_t bad = 99;
    // The tested parameter stands between a good one and another bad one. The reported place must
    // be 1, counted from 0, so the later frames=x is not the one blamed; and the 2048 from the
    // good heap must not reach the options, since the parse as a whole failed.
    EXPECT_FALSE(ParsePageOptions({"heap=2048", c.parameter, "frames=x"}, options, error, &bad));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(bad, 1u) << "the first bad parameter's place";
    EXPECT_EQ(options.frames, 7) << "a failed parse leaves the options alone";
    EXPECT_EQ(options.heap_bytes, kDefaultHeapBytes);
  }
}

// The option table is what the parser knows and what --help lists.
TEST(OptionTable, EachOptionIsParsedAndListedOnce) {
  const std::vector<OptionSpec> table = OptionTable();
  ASSERT_FALSE(table.empty());
  // The newline in front lets an option on the very first line be found by the same "\n  " pattern
  // as the others.
  const std::string help = "\n" + HelpText();
  std::set<std::string_view> names;
  for (const OptionSpec& option : table) {
    SCOPED_TRACE(std::string(option.name));
    // insert reports false when the name is already there. The set holds views, so the local table
    // has to outlive it.
    EXPECT_TRUE(names.insert(option.name).second) << "listed twice";
    EXPECT_TRUE(option.on_command_line || option.on_page);
    if (!option.offered) {
      // For what this build lacks: still known to the parser, not in --help.
      const Parsed p = Parse({"umbralux", std::string(option.name) + "=1"});
      // Whether the parse succeeds is left open; a refusal is fine as long as it gives some reason
      // other than an unknown name.
      EXPECT_EQ(p.error.find("unknown option"), std::string::npos) << p.error;
      EXPECT_EQ(help.find("\n  " + option.synopsis), std::string::npos) << help;
      continue;
    }
    if (!option.on_command_line) {
      // The page's own: unknown to the command line and not in --help.
      const Parsed p = Parse({"umbralux", std::string(option.name) + "=1"});
      EXPECT_NE(p.error.find("unknown option"), std::string::npos) << p.error;
      EXPECT_EQ(help.find("\n  " + option.synopsis), std::string::npos) << help;
      continue;
    }
    EXPECT_EQ(option.synopsis.substr(0, option.name.size()), option.name);
    EXPECT_FALSE(option.help.empty());
    // Known to the parser: a value may be wrong, but the name is never unknown.
    for (const std::string& arg : {std::string(option.name), std::string(option.name) + "=1"}) {
      const Parsed p = Parse({"umbralux", arg});
      // Both forms are tried on switches and on options with values alike, so a complaint about
      // the value, or about its absence, is expected for many of them.
      EXPECT_TRUE(p.ok || p.error.find("unknown option") == std::string::npos) << p.error;
    }
    const std::string line_start = "\n  " + std::string(option.synopsis);
    // The synopsis must be followed by a space, when the description shares its line, or by a
    // newline, when it starts below. Without that check, a synopsis that is merely the beginning
    // of a longer one would pass.
    EXPECT_TRUE(help.find(line_start + " ") != std::string::npos ||
                help.find(line_start + "\n") != std::string::npos)
        << help;
    std::string_view text = option.help;
    // Compares the description line by line, because --help may indent each line and the whole
    // text would then not be found in one piece. Requiring a newline after each piece shows that
    // it ends a line of the help. The loop stops at the last newline, and the check after it
    // covers the remaining piece.
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
      EXPECT_NE(help.find(std::string(text.substr(0, end)) + "\n"), std::string::npos) << text;
    }
    EXPECT_NE(help.find(std::string(text) + "\n"), std::string::npos) << text;
  }
  // And nothing else: an option the table does not hold is unknown.
  const Parsed p = Parse({"umbralux", "--colour"});
  EXPECT_FALSE(p.ok);
  EXPECT_NE(p.error.find("unknown option"), std::string::npos);
}

// The README's option table lists exactly the table's options, with their synopses.
TEST(OptionTable, TheReadmeListsTheSameOptions) {
  std::ifstream file(std::string(UMBRALUX_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(file) << "README.md not found";
  std::set<std::string> listed;
  bool in_options = false;
  for (std::string line; std::getline(file, line);) {
    // rfind with position 0 tests only the start of the line. Each "## " heading turns the section
    // on or off, while a "### " heading does not match and leaves it as it is.
    if (line.rfind("## ", 0) == 0) in_options = line == "## Options";
    if (!in_options || line.rfind("| `--", 0) != 0) continue;
    // The first cell: one or more `--synopsis`, with \| for a bar.
    const std::string cell = line.substr(2, line.find(" | ", 2) - 2);
    // The cell runs from after the leading "| " to the next " | ". A bar inside a synopsis is
    // written \| and has no space before it, so it does not end the cell early. Backticks are then
    // taken in pairs, which allows several synopses in one cell.
    for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
      const std::size_t close = cell.find('`', open + 1);
      std::string synopsis = cell.substr(open + 1, close - open - 1);
      // Erases just the backslash and keeps the bar, turning "auto\|headless" into
      // "auto|headless"; each round removes one pair, so the search ends.
      for (std::size_t bar; (bar = synopsis.find("\\|")) != std::string::npos;) synopsis.erase(bar, 1);
      listed.insert(synopsis);
      // Steps past the closing backtick, which the next search would otherwise take for an opening
      // one.
      open = close + 1;
    }
  }
  std::set<std::string> known;
  for (const OptionSpec& option : OptionTable()) {
    // Options this build lacks are included, because the README is the same for every build; those
    // that only the page takes are left out.
    if (option.on_command_line) known.insert(option.synopsis);
  }
  // Comparing sets ignores the order of the rows but fails for an option missing on either side,
  // and for a synopsis that differs by a single character.
  EXPECT_EQ(listed, known);
}

}  // namespace
