// The terminal key decoder, on random bytes arriving in random reads at random
// times.
//
// The input is a list of reads: a byte of milliseconds since the previous read (its
// top bit asks for a poll, a Flush, just before the read), a byte of length, then
// that many bytes. Whatever arrives, the decoder gives no more keys than bytes plus
// one, every key is a character code (never 0) or 0 and a scan code (never 0), and
// it holds no more than one escape sequence's state: after a quiet spell longer than
// the grace, a lone Esc is Esc, an arrow sent in two reads within the grace is that
// arrow and never Esc, and a letter after it is that letter.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "host/terminal/terminal_keys.h"

namespace {

constexpr int64_t kGrace = TerminalKeyDecoder::kEscapeGraceMs;

FUZZ_NO_COVERAGE void CheckKeys(const std::vector<PcKey>& keys, size_t from) {
  for (size_t i = from; i < keys.size(); ++i) {
    FUZZ_CHECK(keys[i].code != 0, "key %zu is %s 0", i, keys[i].extended ? "extended" : "character");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  TerminalKeyDecoder decoder;
  // Half the inputs also read the terminal's control-string answers.
  decoder.ExpectStrings(size / 2 % 2 == 1);
  std::vector<PcKey> keys;
  int64_t now = 0;
  size_t bytes = 0;
  while (in.Remaining() >= 2) {
    const uint8_t gap = in.Take<uint8_t>();
    const size_t length = std::min<size_t>(in.Take<uint8_t>(), in.Remaining());
    now += gap & 0x7F;
    if (gap & 0x80) decoder.Flush(now, keys);
    const std::string_view read(reinterpret_cast<const char*>(in.Rest()), length);
    for (size_t i = 0; i < length; ++i) in.Take<uint8_t>();
    decoder.Feed(read, now, keys);
    bytes += length;
    FUZZ_CHECK(keys.size() <= bytes + 1, "%zu keys from %zu bytes", keys.size(), bytes);
  }
  now += TerminalKeyDecoder::kSequenceWaitMs;
  decoder.Flush(now, keys);
  FUZZ_CHECK(!decoder.Pending(), "still waiting %lld ms after the last byte",
             static_cast<long long>(TerminalKeyDecoder::kSequenceWaitMs));
  FUZZ_CHECK(keys.size() <= bytes + 1, "%zu keys from %zu bytes", keys.size(), bytes);
  CheckKeys(keys, 0);

  // Whatever came before, the decoder now reads keys afresh.
  const size_t mark = keys.size();
  now += 1000;
  decoder.Feed("\x1b", now, keys);
  decoder.Flush(now + kGrace, keys);
  FUZZ_CHECK(keys.size() == mark + 1 && keys[mark] == (PcKey{false, 27}),
             "a lone Esc gave %zu keys", keys.size() - mark);
  now += 1000;
  const size_t cut = 1 + size % 2;  // ESC | [A or ESC [ | A
  decoder.Feed(std::string_view("\x1b[A").substr(0, cut), now, keys);
  decoder.Flush(now + kGrace - 1, keys);
  decoder.Feed(std::string_view("\x1b[A").substr(cut), now + kGrace - 1, keys);
  decoder.Flush(now + 1000, keys);
  FUZZ_CHECK(keys.size() == mark + 2 && keys[mark + 1] == (PcKey{true, 0x48}),
             "an Up split after byte %zu gave %zu keys", cut, keys.size() - mark - 1);
  decoder.Feed("a", now + 2000, keys);
  FUZZ_CHECK(keys.size() == mark + 3 && keys[mark + 2] == (PcKey{false, 'a'}),
             "a letter gave %zu keys", keys.size() - mark - 2);
  return 0;
}
