// The support library's text-mode outputs: the heap overflow report, the run-time
// error prefix and the exit screen.
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/pc.h"
#include "support/build_settings.h"
#include "support/helpers.h"
#include "support/support.h"

namespace {

constexpr std::size_t kMaxTextLength = 255;
constexpr int32_t kMaxSingleAllocation = 65528;
constexpr uint8_t kBannerAttribute = 0x1B;  // light cyan on blue
constexpr std::size_t kEmailColumn = 42;

// The contact address arrives as one text of lines separated by '\n'; each line
// becomes a string of its own (missing lines are empty, extra lines are dropped).
constexpr char kAddressText[] = UMBRALUX_CONTACT_ADDRESS;
struct AddressLines {
  char line[3][sizeof(kAddressText)];
};
constexpr AddressLines SplitAddress() {
  AddressLines lines{};
  std::size_t line = 0;
  std::size_t column = 0;
  for (std::size_t k = 0; k + 1 < sizeof(kAddressText) && line < 3; ++k) {
    if (kAddressText[k] == '\n') {
      ++line;
      column = 0;
    } else {
      lines.line[line][column++] = kAddressText[k];
    }
  }
  return lines;
}
constexpr AddressLines kAddress = SplitAddress();

std::string Cut(std::string text) {
  if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
  return text;
}

void WriteFigureLine(std::string_view before, int64_t bytes) {
  ConsoleWriteLine(std::string(before) + std::to_string(bytes) + " bytes (" + KiloBytes(bytes) +
                   "K).");
}

const char* ErrorPrefix(int code) {
  if (code <= 99) return "Dos Error: ";
  if (code <= 149) return "I/O Error: ";
  if (code <= 199) return "Critical Error: ";
  return "Fatal Error: ";
}

}  // namespace

const char* const CreditText = UMBRALUX_CREDIT_TEXT;
const char* const ContactAddress[3] = {kAddress.line[0], kAddress.line[1], kAddress.line[2]};
const char* const ContactEmail = UMBRALUX_CONTACT_EMAIL;

// Exact on the byte count: tenths = round(bytes * 10 / 1024), halves away from zero.
// The sign follows the byte count, so a small negative count such as -50 prints "-0.0".
std::string KiloBytes(int64_t bytes) {
  const uint64_t magnitude =
      bytes < 0 ? uint64_t{0} - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
  // Split so that the multiplication by 10 cannot overflow.
  const uint64_t tenths = (magnitude / 1024) * 10 + ((magnitude % 1024) * 10 + 512) / 1024;
  return (bytes < 0 ? "-" : "") + std::to_string(tenths / 10) + "." +
         std::to_string(tenths % 10);
}

void HeapOverflowReport(int32_t size) {
  SetTextMode();
  ConsoleWriteLine("Internal Error: Heap overflow.");
  WriteFigureLine("Failed on allocation of ", size);
  if (size > kMaxSingleAllocation) {
    WriteFigureLine("Maximum single allocation Size: ", kMaxSingleAllocation);
  }
  ConsoleWriteLine("Please free more conventional memory.");
  const uint32_t total = MemAvail();
  WriteFigureLine("Current total heap space: ", total);
  const uint32_t largest = MaxAvail();
  WriteFigureLine("Current maximum contiguous block on heap: ", largest);
  // Formed in signed 32 bits: a difference out of range wraps.
  const auto exceeded =
      static_cast<int32_t>(static_cast<uint32_t>(size) - static_cast<uint32_t>(largest));
  WriteFigureLine("Exceeded by: ", exceeded);
  ConsoleWriteLine("Program terminated.");
  Halt(1);
}

void ErrorExitHandler() {
  SetExitProc(ErrorExitSave);
  if (!RunTimeErrorPending()) return;
  if (GetVideoMode() != kModeText) SetTextMode();
  // The run time completes the line with its own report.
  ConsoleWrite(ErrorPrefix(ErrorCode()));
  ConsoleFlush();
}

std::string ExitBanner(std::string_view title, std::string_view credit) {
  std::string right = Cut(std::string(credit) + " ");
  const std::string head = Cut(" " + std::string(title));
  while (static_cast<int>(right.size()) < 80 - static_cast<int>(head.size())) {
    right.insert(right.begin(), ' ');
  }
  return Cut(head + right);
}

void ExitScreen(std::string_view title) {
  const std::string name = Cut(std::string(title));
  SetTextMode();
  const std::string line = ExitBanner(name, CreditText);
  uint8_t* row = TextMemory();
  for (int column = 0; column < kTextColumns; ++column) {
    row[2 * column] = static_cast<uint8_t>(line[column]);
    row[2 * column + 1] = kBannerAttribute;
  }
  std::string first = ContactAddress[0];
  if (first.size() < kEmailColumn) first.resize(kEmailColumn, ' ');
  ConsoleWriteLine();
  ConsoleWriteLine();
  ConsoleWriteLine("Contact Info:");
  ConsoleWriteLine();
  ConsoleWriteLine("Address:                                  E-mail:");
  ConsoleWriteLine();
  ConsoleWriteLine(first + ContactEmail);
  ConsoleWriteLine(ContactAddress[1]);
  ConsoleWriteLine(ContactAddress[2]);
  ConsoleWriteLine();
}
