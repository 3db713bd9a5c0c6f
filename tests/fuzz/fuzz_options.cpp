// The host's option parser, on random command lines.
//
// The input is split at zero bytes into arguments (a real argument holds no zero
// byte). The parser either gives options, and no error, or one error line and
// leaves the options as they were: never both. Options it gives hold values in
// their documented ranges, and the demo's arguments are exactly those that do not
// begin with "--" and are not the value of the option before them ("--frames 10"),
// in order, after the program name, and everything after a first "--". The same
// arguments as the page's parameters are read in the page's terms.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"umbralux"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size > 0) args.push_back(current);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The same arguments as the page's parameters ("name=value"): the page's parser
  // of the same table gives options in the same ranges, or one line in the page's
  // terms, and leaves the options alone when it fails.
  {
    const std::vector<std::string> parameters(args.begin() + 1, args.end());
    Options page;
    page.heap_bytes = 7;
    std::string error;
    if (ParsePageOptions(parameters, page, error)) {
      FUZZ_CHECK(error.empty(), "page options and a message: %s", error.c_str());
      if (page.hz) {
        FUZZ_CHECK(*page.hz == 0 || (*page.hz >= 0.01 && *page.hz <= 10000), "hz=%g", *page.hz);
      }
      FUZZ_CHECK(!page.vsync, "the page took vsync");
      FUZZ_CHECK(page.heap_bytes == 7 || (page.heap_bytes >= 1024 && page.heap_bytes <= 16 * 1024 * 1024),
                 "heap=%u", page.heap_bytes);
      if (page.frames) FUZZ_CHECK(*page.frames >= 1, "frames=%lld", static_cast<long long>(*page.frames));
      if (page.pause) FUZZ_CHECK(*page.pause >= 1, "pause=%d", *page.pause);
      FUZZ_CHECK(page.dump_dir.empty() && page.stages_dir.empty() && page.record_files.empty() && !page.stats,
                 "a command-line option on the page");
    } else {
      FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos, "the page's message: %s", error.c_str());
      for (unsigned char c : error) FUZZ_CHECK(c >= 0x20 && c != 0x7F, "control byte 0x%02X in the page's message", c);
      FUZZ_CHECK(page.heap_bytes == 7, "a failed page parse changed the options");
    }
  }

  Options options;
  options.demo_args = {"untouched"};
  options.heap_bytes = 7;
  std::string error;
  const bool ok = ParseOptions(static_cast<int>(args.size()), argv.data(), options, error);

  if (!ok) {
    FUZZ_CHECK(!error.empty(), "failed without a message");
    FUZZ_CHECK(error.find('\n') == std::string::npos && error.find('\r') == std::string::npos,
               "the message is more than one line: %s", error.c_str());
    for (unsigned char c : error) FUZZ_CHECK(c >= 0x20 && c != 0x7F, "control byte 0x%02X in the message", c);
    FUZZ_CHECK(options.demo_args == std::vector<std::string>{"untouched"} && options.heap_bytes == 7,
               "a failed parse changed the options");
    return 0;
  }
  FUZZ_CHECK(error.empty(), "options and a message: %s", error.c_str());
  // Whether "--name" (no '=') takes the argument after it as its value.
  auto takes_next = [](const std::string& arg) {
    if (arg.find('=') != std::string::npos) return false;
    for (const OptionSpec& spec : OptionTable()) {
      if (spec.name == arg) return spec.synopsis.find('=') != std::string_view::npos;
    }
    return false;
  };
  std::vector<std::string> demo{"umbralux"};
  bool ours = true;  // until "--"
  for (size_t i = 1; i < args.size(); ++i) {
    if (ours && args[i] == "--") {
      ours = false;
    } else if (!ours || args[i].rfind("--", 0) != 0) {
      demo.push_back(args[i]);
    } else if (takes_next(args[i]) && i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
      ++i;
    }
  }
  FUZZ_CHECK(options.demo_args == demo, "%zu demo arguments instead of %zu", options.demo_args.size(),
             demo.size());
  if (options.frames) FUZZ_CHECK(*options.frames >= 1, "--frames=%lld", static_cast<long long>(*options.frames));
  if (options.hz) {
    FUZZ_CHECK(*options.hz == 0 || (*options.hz >= 0.01 && *options.hz <= 10000), "--hz=%g", *options.hz);
  }
  FUZZ_CHECK(!(options.vsync && options.hz), "--hz both vsync and a rate");
  FUZZ_CHECK(options.scale == 0 || (options.scale >= 1 && options.scale <= 16), "--scale=%d", options.scale);
  FUZZ_CHECK(options.heap_bytes >= 1024 && options.heap_bytes <= 16 * 1024 * 1024, "--heap=%u",
             options.heap_bytes);
  // A file name with its format's extension, or "-" (standard output).
  for (const std::string& file : options.record_files) {
    FUZZ_CHECK(file == "-" || file.size() >= 4, "--record=%s", file.c_str());
  }
  return 0;
}
