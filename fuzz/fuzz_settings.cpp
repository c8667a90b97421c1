// Fuzz target for the decimal and size rules of the host settings: the input is the text of a
// variable. parse_decimal_i32 and parse_view_size must agree with a plain reading of the rules
// over std::from_chars: one optional sign, one or more ASCII digits and nothing else, within
// the signed 32-bit range; a size splits at its first lower-case "x", and falls back whole when
// either side is unreadable or outside 1..16384.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "host/host_settings.h"

namespace {

std::optional<int32_t> reference_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a "-" but no "+", and reports a value outside int32_t as out of range.
  const std::string digits = (negative ? "-" : "") + std::string(text);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

qv::host::ViewSize reference_size(std::string_view text) {
  constexpr qv::host::ViewSize kFallback{1920, 1080};
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return kFallback;
  const std::optional<int32_t> width = reference_decimal(text.substr(0, x));
  const std::optional<int32_t> height = reference_decimal(text.substr(x + 1));
  if (!width || !height) return kFallback;
  if (*width < 1 || *width > 16384 || *height < 1 || *height > 16384) return kFallback;
  return {*width, *height};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::optional<int32_t> decimal = qv::host::parse_decimal_i32(text);
  const std::optional<int32_t> expected = reference_decimal(text);
  QV_FUZZ_CHECK(decimal.has_value() == expected.has_value());
  if (decimal) QV_FUZZ_CHECK(*decimal == *expected);

  const qv::host::ViewSize view = qv::host::parse_view_size(text);
  const qv::host::ViewSize expected_view = reference_size(text);
  QV_FUZZ_CHECK(view.width == expected_view.width);
  QV_FUZZ_CHECK(view.height == expected_view.height);
  return 0;
}
