/*
 * Finds the first offset at which two buffers part and shows only a hex window around it. The
 * vector overload views its bytes as characters and defers to the string_view one, which measures
 * the matching prefix, picks the window's start and renders both sides from it, so that the two
 * rows can be compared byte by byte.
 */
#include "bytes_match.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace qv::support {
namespace {

constexpr size_t kContext = 8;

// The bytes of `bytes` from `from` (at most 2 * kContext + 1 of them), in hex, with the one at
// `at` in brackets.
std::string hex_around(std::string_view bytes, size_t from, size_t at) {
  std::string out;
  const size_t end = std::min(bytes.size(), at + kContext + 1);
  for (size_t i = from; i < end; ++i) {
    char byte[8];
    // Without the cast through unsigned char, a byte such as 0xff could sign-extend and print as
    // ffffffff.
    std::snprintf(byte, sizeof byte, i == at ? "[%02x]" : "%02x",
                  static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    if (!out.empty()) out += ' ';
    out += byte;
  }
  // With got "ab" and want "abc", `at` is 2 and the rows read "61 62 (end)" and "61 62 [63]".
  if (at >= bytes.size()) out += out.empty() ? "(end)" : " (end)";
  return out;
}

}  // namespace

::testing::AssertionResult same_bytes(std::string_view got, std::string_view want) {
  const size_t common = std::min(got.size(), want.size());
  // Only the common length is searched, so the shorter buffer is not overrun; `at` equal to
  // `common` means that one buffer is a prefix of the other.
  const size_t at = static_cast<size_t>(
      std::mismatch(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(common), want.begin())
          .first -
      got.begin());
  if (at == common && got.size() == want.size()) return ::testing::AssertionSuccess();
  // Offset 20 shows bytes 12 to 28; offset 3 starts at 0, because the unsigned subtraction would
  // wrap.
  const size_t from = at > kContext ? at - kContext : 0;
  return ::testing::AssertionFailure()
         << got.size() << " bytes, " << want.size() << " expected; first difference at offset "
         << at << " (showing from offset " << from << ")\n     got: " << hex_around(got, from, at)
         << "\nexpected: " << hex_around(want, from, at);
}

::testing::AssertionResult same_bytes(const std::vector<uint8_t>& got,
                                      const std::vector<uint8_t>& want) {
  return same_bytes(std::string_view(reinterpret_cast<const char*>(got.data()), got.size()),
                    std::string_view(reinterpret_cast<const char*>(want.data()), want.size()));
}

}  // namespace qv::support
