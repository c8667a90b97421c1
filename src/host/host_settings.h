// HostSettings: the page URL, view size and frame rate, read once from the environment at
// start-up in the host role. Unusable values fall back to their defaults without a message.
// The frame rate is passed on as read: the engine reads it as 1..60.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::host {

struct HostSettings {
  std::string url;
  int32_t width = 1920;
  int32_t height = 1080;
  int32_t fps = 50;
};

// Reads QV_HTML_URL, QV_HTML_SIZE and QV_HTML_FPS, in that order.
HostSettings read_host_settings();

// An optional single leading sign, then one or more ASCII digits, nothing else, within the
// signed 32-bit range.
std::optional<int32_t> parse_decimal_i32(std::string_view text);

struct ViewSize {
  int32_t width;
  int32_t height;
};

// WIDTHxHEIGHT split at the first lower-case "x"; either part invalid, or outside 1..16384,
// gives 1920x1080 whole.
ViewSize parse_view_size(std::string_view text);

// The value of an environment variable when it is set and valid UTF-8.
std::optional<std::string> read_utf8_variable(const char* name);

}  // namespace qv::host
