/*
 * Turns three environment variables into a full HostSettings, with no failure for the caller to
 * handle. A variable that is unset or not UTF-8 is replaced by its default text, which for size
 * and rate then runs through the same parser as a user's value. Text the parser rejects gives the
 * numeric fallback, so each default text and its fallback must stay equal.
 */
#include "host/host_settings.h"

#include <cstdlib>
#include <limits>

#include "base/utf8_text.h"

namespace qv::host {
namespace {

constexpr std::string_view kDefaultUrl = "about:blank";
constexpr std::string_view kDefaultSize = "1920x1080";
constexpr std::string_view kDefaultFps = "50";
constexpr ViewSize kFallbackSize{1920, 1080};
constexpr int32_t kFallbackFps = 50;
constexpr int32_t kMaxViewSide = 16384;

}  // namespace

std::optional<int32_t> parse_decimal_i32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The magnitude may reach 2^31 for the negative end of the range.
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  int64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Checked after each digit, so magnitude stays far inside 64 bits however long the text:
    // "2147483648" stops here, while "-2147483648" just fits its limit.
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

ViewSize parse_view_size(std::string_view text) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return kFallbackSize;
  const std::optional<int32_t> width = parse_decimal_i32(text.substr(0, x));
  // Everything after the first "x" is the height, so "1280x720x2" leaves "720x2", which does not
  // parse, and the result is 1920x1080.
  const std::optional<int32_t> height = parse_decimal_i32(text.substr(x + 1));
  // A view nothing can render is as unusable as one that cannot be read.
  const auto renderable = [](std::optional<int32_t> side) {
    return side && *side >= 1 && *side <= kMaxViewSide;
  };
  if (!renderable(width) || !renderable(height)) return kFallbackSize;
  return {*width, *height};
}

std::optional<std::string> read_utf8_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

HostSettings read_host_settings() {
  HostSettings settings;
  settings.url = read_utf8_variable("QV_HTML_URL").value_or(std::string(kDefaultUrl));
  const ViewSize size =
      parse_view_size(read_utf8_variable("QV_HTML_SIZE").value_or(std::string(kDefaultSize)));
  settings.width = size.width;
  settings.height = size.height;
  // Just unparsable text falls back: "25.5" gives 50, while "0" is kept as 0.
  settings.fps =
      parse_decimal_i32(read_utf8_variable("QV_HTML_FPS").value_or(std::string(kDefaultFps)))
          .value_or(kFallbackFps);
  return settings;
}

}  // namespace qv::host
