// The figures of HeapOverflowReport.
//
// KiloBytes, for any 64-bit byte count: decimal, a minus sign when the count is
// negative, exactly one digit after the point, the count / 1024 rounded half away
// from zero to tenths; checked against exact integer arithmetic done here.
//
// The whole report, for any 32-bit size on a heap of any size fragmented by the
// input: its seven or eight lines, each byte count in plain decimal next to its
// kilobytes, the free figures those of the heap, the exceeded-by figure the
// difference size - largest block in signed 32 bits, and the ending exit code 1.
// The report ends the program; here the ending is turned into an exception by an
// exit procedure installed before the report runs.
#include <cinttypes>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/support.h"

namespace {

__extension__ typedef unsigned __int128 Wide;

std::string Decimal(int64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, n);
  return text;
}

// bytes / 1024 to one decimal, halves away from zero: tenths = floor(|bytes| * 10 / 1024 + 1/2).
std::string Kilo(int64_t bytes) {
  const Wide magnitude = bytes < 0 ? static_cast<Wide>(-static_cast<__int128>(bytes))
                                   : static_cast<Wide>(bytes);
  const Wide tenths = (magnitude * 20 + 1024) / 2048;
  std::string text = bytes < 0 ? "-" : "";
  text += Decimal(static_cast<int64_t>(tenths / 10));
  text += '.';
  text += static_cast<char>('0' + static_cast<int>(tenths % 10));
  return text;
}

std::string FigureLine(const char* before, int64_t bytes) {
  return before + Decimal(bytes) + " bytes (" + Kilo(bytes) + "K).";
}

struct ProgramEnded {};
void EndHere() { throw ProgramEnded{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);

  // 1. The formatter alone, on the whole 64-bit range.
  const int64_t bytes = in.Take<int64_t>();
  const std::string kilo = KiloBytes(bytes);
  FUZZ_CHECK(kilo == Kilo(bytes), "KiloBytes(%" PRId64 ") is \"%s\", expected \"%s\"", bytes,
             kilo.c_str(), Kilo(bytes).c_str());
  const int32_t narrow = static_cast<int32_t>(bytes);
  FUZZ_CHECK(KiloBytes(narrow) == Kilo(narrow), "KiloBytes(%d) is \"%s\"", narrow,
             KiloBytes(narrow).c_str());

  // 2. The whole report, on a heap of up to 1 MiB with holes punched by the input.
  const int32_t request = in.Take<int32_t>();
  const uint32_t heap_bytes = in.Take<uint32_t>() % (1u << 20);
  ResetMachineForTest(heap_bytes);
  SetHeapReturnsNull(true);
  struct Block {
    void* address;
    uint32_t size;
  };
  std::vector<Block> blocks;
  for (int n = 0; n < 32 && in.Remaining() >= 3; ++n) {
    const uint8_t op = in.Take<uint8_t>();
    const uint16_t amount = in.Take<uint16_t>();
    if ((op & 1) != 0 && !blocks.empty()) {
      const size_t which = amount % blocks.size();
      FreeMem(blocks[which].address, blocks[which].size);
      blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(which));
    } else if (void* address = GetMem(amount)) {
      blocks.push_back({address, amount});
    }
  }
  const int64_t total = MemAvail();
  const int64_t largest = MaxAvail();

  SetExitProc(EndHere);
  bool ended = false;
  try {
    HeapOverflowReport(request);
  } catch (const ProgramEnded&) {
    ended = true;
  }
  FUZZ_CHECK(ended, "HeapOverflowReport returned");
  FUZZ_CHECK(ExitCode() == 1 && !RunTimeErrorPending(), "ended with %d", ExitCode());
  FUZZ_CHECK(MemAvail() == total && MaxAvail() == largest, "the report changed the heap");

  const int64_t exceeded_wide = static_cast<int64_t>(request) - largest;
  // Wrapped to signed 32 bits.
  const int64_t exceeded =
      static_cast<int64_t>(static_cast<uint64_t>(exceeded_wide + 0x80000000ll) & 0xFFFFFFFFull) -
      0x80000000ll;
  std::string expected = "Internal Error: Heap overflow.\n";
  expected += FigureLine("Failed on allocation of ", request) + "\n";
  if (request > 65528) expected += "Maximum single allocation Size: 65528 bytes (64.0K).\n";
  expected += "Please free more conventional memory.\n";
  expected += FigureLine("Current total heap space: ", total) + "\n";
  expected += FigureLine("Current maximum contiguous block on heap: ", largest) + "\n";
  expected += FigureLine("Exceeded by: ", exceeded) + "\n";
  expected += "Program terminated.\n";
  const std::string& out = ConsoleCapture();
  FUZZ_CHECK(out == expected, "size %d, heap %u: the report reads\n%s\ninstead of\n%s", request,
             heap_bytes, out.c_str(), expected.c_str());
  return 0;
}
