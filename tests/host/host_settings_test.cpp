/*
 * Pins down how the host turns text into settings, working from the inside out: a strict decimal
 * parser, the size built from two such numbers, then the environment variables read together.
 * Unusable text raises no error in these tables: it becomes nullopt from the decimal parser and a
 * default in the layers above. The last test changes the environment of the whole process, so it
 * clears its variables when done.
 */
#include "host/host_settings.h"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

namespace qv::host {
namespace {

TEST(DecimalRule, Table) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  // Range is judged by value, not by length: the long run of zeros before 7 is fine, while
  // 2147483648, one past the top of int32_t, gives nullopt instead of wrapping. A leading zero
  // does not mean octal, so 0640 is 640.
  const Case cases[] = {
      {"0", 0},
      {"50", 50},
      {"+30", 30},
      {"-1", -1},
      {"0640", 640},
      {"000000000000000000007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {" 30", std::nullopt},
      {"30 ", std::nullopt},
      {"30.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE is no ASCII digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_decimal_i32(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(ViewSizeRule, Table) {
  struct Case {
    const char* text;
    int32_t width;
    int32_t height;
  };
  // Both halves follow the decimal rule, so signs and leading zeros pass, and each side must then
  // lie in 1 to 16384. One bad half discards the good one: 640x0 gives 1920x1080, not 640x1080.
  const Case cases[] = {
      {"1280x720", 1280, 720},
      {"1280X720", 1920, 1080},
      {" 1280x720", 1920, 1080},
      {"1280x720 ", 1920, 1080},
      {"1280x720x1", 1920, 1080},
      {"x720", 1920, 1080},
      {"1280x", 1920, 1080},
      {"1280", 1920, 1080},
      {"", 1920, 1080},
      {"+5x+7", 5, 7},
      {"0640x0480", 640, 480},
      {"3000000000x10", 1920, 1080},
      {"10x3000000000", 1920, 1080},
      // Readable but nothing can render it: the whole size falls back.
      {"-5x+7", 1920, 1080},
      {"0x0", 1920, 1080},
      {"0x480", 1920, 1080},
      {"640x0", 1920, 1080},
      {"-2147483648x1", 1920, 1080},
      {"100000x100000", 1920, 1080},
      {"16385x1", 1920, 1080},
      {"1x16385", 1920, 1080},
      // The bounds themselves are usable.
      {"1x1", 1, 1},
      {"16384x16384", 16384, 16384},
  };
  for (const Case& c : cases) {
    const ViewSize size = parse_view_size(c.text);
    EXPECT_EQ(size.width, c.width) << c.text;
    EXPECT_EQ(size.height, c.height) << c.text;
  }
}

// Sets or clears the three variables for one case and restores nothing: each case sets all.
void set(const char* name, const char* value) {
  // A null value means unset, which the table keeps apart from set but empty.
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
}

TEST(ReadHostSettings, PresenceRuleAndDefaults) {
  struct Case {
    const char* url;
    const char* size;
    const char* fps;
    HostSettings expected;
  };
  // An empty URL is kept, while an unset one or one that is not UTF-8 becomes about:blank. The
  // rate has no range check here: 0 and -1 come through as given.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, {"about:blank", 1920, 1080, 50}},
      {"", "", "", {"", 1920, 1080, 50}},
      {"https://x.test/?a=1 b", "800x600", "25", {"https://x.test/?a=1 b", 800, 600, 25}},
      {"\xff\xfe", "1280x720", "+30", {"about:blank", 1280, 720, 30}},
      {"caf\xc3\xa9",
       "\xff"
       "1x1",
       "\xc0\xb0",
       {"caf\xc3\xa9", 1920, 1080, 50}},
      {" about:blank ", "1x1", "30.0", {" about:blank ", 1, 1, 50}},
      {nullptr, nullptr, " 30", {"about:blank", 1920, 1080, 50}},
      {nullptr, nullptr, "2147483648", {"about:blank", 1920, 1080, 50}},
      {nullptr, nullptr, "0", {"about:blank", 1920, 1080, 0}},
      {nullptr, nullptr, "-1", {"about:blank", 1920, 1080, -1}},
  };
  for (const Case& c : cases) {
    set("QV_HTML_URL", c.url);
    set("QV_HTML_SIZE", c.size);
    set("QV_HTML_FPS", c.fps);
    const HostSettings s = read_host_settings();
    EXPECT_EQ(s.url, c.expected.url);
    EXPECT_EQ(s.width, c.expected.width);
    EXPECT_EQ(s.height, c.expected.height);
    EXPECT_EQ(s.fps, c.expected.fps);
  }
  set("QV_HTML_URL", nullptr);
  set("QV_HTML_SIZE", nullptr);
  set("QV_HTML_FPS", nullptr);
}

}  // namespace
}  // namespace qv::host
