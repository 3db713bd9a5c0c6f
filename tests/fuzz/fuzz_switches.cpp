// The start-up's switch scanning, on random command lines.
//
// The input is split at zero bytes into arguments (a real argument holds no zero
// byte), of any length and with any other byte values. UpperString must copy each
// argument's first 255 bytes with a..z raised and nothing else changed. The start-up
// must announce a switch exactly when some argument of at most 255 characters
// upper-cases to it, in its fixed order, and must end with exit code 1
// at the VGA or processor check (their answers chosen by the input) only when that
// check's switch is absent. The ending is turned into an exception by an exit
// procedure installed before the start-up runs.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/helpers.h"
#include "support/support.h"

namespace {

struct ProgramEnded {};
void EndHere() { throw ProgramEnded{}; }

std::string Raised(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size() && i < 255; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out += static_cast<char>(c >= 0x61 && c <= 0x7A ? c - 0x20 : c);
  }
  return out;
}

bool Given(const std::vector<std::string>& args, const std::string& name) {
  for (const std::string& a : args) {
    if (a.size() <= 255 && Raised(a) == name) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::vector<std::string> args;
  std::string current;
  bool any = false;
  for (size_t i = 1; i < size; ++i) {
    any = true;
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (any) args.push_back(current);

  for (const std::string& a : args) {
    const std::string upper = UpperString(a);
    FUZZ_CHECK(upper == Raised(a), "UpperString of a %zu-byte argument differs", a.size());
  }

  ResetMachineForTest();
  std::vector<std::string> command_line{"umbralux"};
  command_line.insert(command_line.end(), args.begin(), args.end());
  SetCommandLine(command_line);
  FUZZ_CHECK(ParamCount() == static_cast<int>(args.size()), "ParamCount is %d for %zu arguments",
             ParamCount(), args.size());
  const bool vga = (flags & 1) == 0;
  const bool i386 = (flags & 2) == 0;
  SetDisplayCombinationForTest(vga ? 8 : 7);
  SetProcessorClassForTest(i386 ? 3 : 2);
  SetExitProc(EndHere);

  bool ended = false;
  try {
    SupportStartup();
  } catch (const ProgramEnded&) {
    ended = true;
  }

  std::string expected;
  bool should_end = false;
  const bool fonts_skipped = Given(args, "/SYSFONTS");
  if (fonts_skipped) expected += "Finding System Font Pointers overrid.\n";
  if (Given(args, "/VGA")) {
    expected += "VGA detection overrid.\n";
  } else if (!vga) {
    expected += "VGA compatible required.\n";
    should_end = true;
  }
  if (!should_end) {
    if (Given(args, "/CPU")) {
      expected += "CPU detection overrid.\n";
    } else if (!i386) {
      expected += "80386+ required.\n";
      should_end = true;
    }
  }
  const bool s3_skipped = Given(args, "/S3");
  if (!should_end && s3_skipped) expected += "S3 detection overrid.\n";

  FUZZ_CHECK(ConsoleCapture() == expected, "%zu arguments: the start-up wrote\n%s\ninstead of\n%s",
             args.size(), ConsoleCapture().c_str(), expected.c_str());
  FUZZ_CHECK(ended == should_end, "the start-up %s", ended ? "ended the program" : "went on");
  if (ended) FUZZ_CHECK(ExitCode() == 1 && !RunTimeErrorPending(), "ended with %d", ExitCode());
  for (int i = 0; i < 3; ++i) {
    const SystemFont& font = SystemFonts[i];
    static const uint8_t kHeights[3] = {8, 14, 16};
    if (fonts_skipped) {
      FUZZ_CHECK(font.width == 0 && font.height == 0 && font.address == nullptr,
                 "font %d looked up despite /SYSFONTS", i);
    } else {
      FUZZ_CHECK(font.width == 8 && font.height == kHeights[i], "font %d is %dx%d", i, font.width,
                 font.height);
    }
  }
  if (!should_end && s3_skipped) FUZZ_CHECK(!S3Detected, "S3Detected despite /S3");
  return 0;
}
