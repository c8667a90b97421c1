// The settings structures read as far as their size field says, and no further: an embedder
// built against an older API hands in shorter structures whose missing members must not be read.
#include "common/settings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "common/cef_exports.h"

namespace qv::engine_common {
namespace {

// The settings a host of today hands in; the size is what each case sets.
struct FullSettings {
  // The lengths 5 and 6 count the characters without the terminating null. Each conversion
  // allocates a UTF-16 copy that the settings own until the destructor clears it.
  FullSettings() {
    settings.no_sandbox = 1;
    settings.command_line_args_disabled = 1;
    cef_string_utf8_to_utf16("/root", 5, &settings.root_cache_path);
    cef_string_utf8_to_utf16("/cache", 6, &settings.cache_path);
  }
  ~FullSettings() {
    cef_string_utf16_clear(&settings.root_cache_path);
    cef_string_utf16_clear(&settings.cache_path);
  }
  cef_settings_t settings{};
};

// One size to hand in and what must come out of it. The expected values change only with the size,
// since the structure itself is always filled in whole.
struct SettingsCase {
  const char* what;
  std::size_t size;
  bool no_sandbox;
  const char* profile_dir;
  bool args_disabled;
};

TEST(ReadSettings, ReadsOnlyWhatTheSizeCovers) {
  const std::size_t root = offsetof(cef_settings_t, root_cache_path);
  const std::size_t cache = offsetof(cef_settings_t, cache_path);
  const std::size_t sandbox = offsetof(cef_settings_t, no_sandbox);
  // A member counts only when its last byte is covered: `sandbox + sizeof(int)` yields the flag,
  // one byte less yields false. The root path wins when covered; one byte short of it, the profile
  // falls back to "/cache".
  const SettingsCase cases[] = {
      {"whole structure", sizeof(cef_settings_t), true, "/root", true},
      {"up to the sandbox flag only", sandbox + sizeof(int), true, "", false},
      {"just short of the sandbox flag", sandbox + sizeof(int) - 1, false, "", false},
      {"up to the cache path", cache + sizeof(cef_string_t), true, "/cache", true},
      {"one byte short of the root cache path", root + sizeof(cef_string_t) - 1, true, "/cache",
       true},
  };
  for (const auto& c : cases) {
    FullSettings full;
    // The members past this size still hold real values, so a reader that ignored the size would
    // return "/root" or a set flag and fail the case.
    full.settings.size = c.size;
    const auto read = read_settings(&full.settings);
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(read->no_sandbox, c.no_sandbox) << c.what;
    EXPECT_EQ(read->profile_dir, c.profile_dir) << c.what;
    EXPECT_EQ(read->command_line_args_disabled, c.args_disabled) << c.what;
  }
}

TEST(ReadSettings, NullOrSizeZeroIsRefused) {
  EXPECT_FALSE(read_settings(nullptr));
  FullSettings full;
  full.settings.size = 0;
  EXPECT_FALSE(read_settings(&full.settings));
}

TEST(ReadSettings, EmptyRootCachePathFallsBackToTheCachePath) {
  FullSettings full;
  full.settings.size = sizeof(cef_settings_t);
  // Here the size covers the root path but its string is empty. The destructor clears it again,
  // which is harmless because clearing resets the string.
  cef_string_utf16_clear(&full.settings.root_cache_path);
  EXPECT_EQ(read_settings(&full.settings)->profile_dir, "/cache");
}

// Unlike `read_settings`, this reader refuses nothing: null or uncovered members come back as
// zero.
TEST(ReadBrowserSettings, ReadsOnlyWhatTheSizeCovers) {
  cef_browser_settings_t settings{};
  settings.windowless_frame_rate = 25;
  settings.background_color = 0x80FF0000;
  settings.size = sizeof(settings);
  EXPECT_EQ(read_browser_settings(&settings).windowless_frame_rate, 25);
  EXPECT_EQ(read_browser_settings(&settings).background_color, 0x80FF0000u);

  // The size ends exactly where the colour begins, so the frame rate before it is still read.
  settings.size = offsetof(cef_browser_settings_t, background_color);
  EXPECT_EQ(read_browser_settings(&settings).windowless_frame_rate, 25);
  EXPECT_EQ(read_browser_settings(&settings).background_color, 0u) << "not covered";

  // Only the size field itself is covered.
  settings.size = sizeof(std::size_t);
  EXPECT_EQ(read_browser_settings(&settings).windowless_frame_rate, 0) << "not covered";
  EXPECT_EQ(read_browser_settings(nullptr).windowless_frame_rate, 0);
  EXPECT_EQ(read_browser_settings(nullptr).background_color, 0u);
}

}  // namespace
}  // namespace qv::engine_common
