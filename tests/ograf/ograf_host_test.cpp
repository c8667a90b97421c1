/*
 * Starts the OGraf host from environment variables and checks, byte for byte, what it answers over
 * loopback HTTP. Each test sets its variables first, because they have to be in place when
 * host_page_url starts the host, then takes the port out of the returned URL and sends requests to
 * it. Expected pages come from build_host_page called with the same settings, and separate
 * searches pin the line of script that carries them.
 */
#include "ograf/ograf_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <regex>
#include <string>

#include "ograf/host_page.h"
#include "ograf_test_support.h"

namespace qv::ograf {
namespace {

// The host page's URL when OGraf start-up succeeded; a failed start-up fails the test.
std::optional<std::string> host_page_url(int32_t width, int32_t height, int32_t fps) {
  // Two layers come back: the Result tells whether start-up failed, the optional inside it whether
  // there is a page at all. Both end as nullopt here, but only a failure trips the expectation.
  base::Result<std::optional<std::string>> url =
      start_ograf_host(width, height, fps, &testing::report_to_stderr);
  EXPECT_TRUE(url.ok()) << url.status().reason();
  return url.ok() ? *url : std::nullopt;
}

// Sets or unsets the OGraf variables for one test and restores them afterwards.
class OgrafHostTest : public ::testing::Test {
 protected:
  // Clears values inherited from the calling environment, which could otherwise switch the host on
  // in a test that expects it off.
  void SetUp() override {
    for (const char* name : kNames) unsetenv(name);
  }
  void TearDown() override {
    for (const char* name : kNames) unsetenv(name);
  }
  static constexpr const char* kNames[] = {"QV_HTML_OGRAF_DIR", "QV_HTML_OGRAF_MAIN",
                                           "QV_HTML_OGRAF_DATA"};

  // The port of a URL of the host page form, or nothing for any other text.
  static std::optional<uint16_t> port_of(const std::string& url) {
    // regex_match must cover the whole URL, so extra text before or after it gives no port. Group
    // 1 holds the port's digits, without a leading zero.
    static const std::regex form(
        R"(http://127\.0\.0\.1:([1-9][0-9]{0,4})/__qv_ograf__/host\.html)");
    std::smatch match;
    if (!std::regex_match(url, match, form)) return std::nullopt;
    return static_cast<uint16_t>(std::stoi(match[1].str()));
  }

  testing::TempTree tree_;
};

TEST_F(OgrafHostTest, OffWithoutAUsableDirectory) {
  EXPECT_EQ(host_page_url(1920, 1080, 50), std::nullopt);  // unset
  const std::string missing = tree_.path("missing");
  // "missing/.." would shorten to the existing tree root if handled as text, but the file system
  // cannot resolve it because "missing" does not exist.
  for (const std::string& dir : {missing, std::string(), tree_.path("missing/..")}) {
    setenv("QV_HTML_OGRAF_DIR", dir.c_str(), 1);
    EXPECT_EQ(host_page_url(1920, 1080, 50), std::nullopt) << dir;
  }
}

TEST_F(OgrafHostTest, ServesThePageOfTheSettingsAndThePackage) {
  tree_.dir("pkg");
  tree_.file("pkg/g.mjs", "export default class {}");
  // Given with a trailing "." and a link: the server works on the canonical directory.
  tree_.link("via-link", "pkg");
  setenv("QV_HTML_OGRAF_DIR", tree_.path("via-link/.").c_str(), 1);
  setenv("QV_HTML_OGRAF_MAIN", "g.mjs", 1);
  // Data of white space only counts as none, which is why the expected page below is built with
  // "{}".
  setenv("QV_HTML_OGRAF_DATA", "   ", 1);

  const std::optional<std::string> url = host_page_url(1280, 720, 25);
  ASSERT_TRUE(url.has_value());
  const std::optional<uint16_t> port = port_of(*url);
  ASSERT_TRUE(port.has_value()) << *url;

  const std::string page = build_host_page("g.mjs", "{}", 1280, 720, 25);
  // Comparing the answer with build_host_page alone would not notice a setting that function
  // itself misplaced, so the text is checked too.
  EXPECT_NE(page.find("const MAIN = \"g.mjs\", DATA = {}, W = 1280, H = 720, FPS = 25;"),
            std::string::npos);
  EXPECT_EQ(testing::get(*port, "/__qv_ograf__/host.html"),
            testing::expected_response("200 OK", "text/html; charset=utf-8", page));
  EXPECT_EQ(testing::get(*port, "/g.mjs"),
            testing::expected_response("200 OK", "text/javascript", "export default class {}"));
}

TEST_F(OgrafHostTest, DefaultsWhenMainAndDataAreUnset) {
  tree_.dir("pkg");
  setenv("QV_HTML_OGRAF_DIR", tree_.path("pkg").c_str(), 1);
  const std::optional<std::string> url = host_page_url(1920, 1080, 50);
  ASSERT_TRUE(url.has_value());
  const std::optional<uint16_t> port = port_of(*url);
  ASSERT_TRUE(port.has_value()) << *url;
  const std::optional<std::string> answer = testing::get(*port, "/__qv_ograf__/host.html");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, testing::expected_response("200 OK", "text/html; charset=utf-8",
                                                build_host_page("", "{}", 1920, 1080, 50)));
  // The line feeds at both ends show that the constants fill a line of their own.
  EXPECT_NE(answer->find("\nconst MAIN = \"\", DATA = {}, W = 1920, H = 1080, FPS = 50;\n"),
            std::string::npos);
}

// Start-up succeeds with a file in place of a directory, but no path can resolve beneath it. The
// odd name and data also check escaping, and the sizes -1 and 0 reach the page unchanged.
TEST_F(OgrafHostTest, ARegularFileAsPackageServesOnlyThePage) {
  tree_.file("plain.js", "not a directory");
  setenv("QV_HTML_OGRAF_DIR", tree_.path("plain.js").c_str(), 1);
  setenv("QV_HTML_OGRAF_MAIN", "m<\"x\".js", 1);
  setenv("QV_HTML_OGRAF_DATA", "{\"s\":\"</script>\"}", 1);

  const std::optional<std::string> url = host_page_url(-1, 0, 60);
  ASSERT_TRUE(url.has_value());
  const std::optional<uint16_t> port = port_of(*url);
  ASSERT_TRUE(port.has_value()) << *url;

  const std::string page = build_host_page("m<\"x\".js", "{\"s\":\"</script>\"}", -1, 0, 60);
  EXPECT_NE(page.find("const MAIN = \"m\\u003c\\\"x\\\".js\", DATA = {\"s\":\"\\u003c/script>\"}, "
                      "W = -1, H = 0, FPS = 60;"),
            std::string::npos);
  // The query string does not stop the path from matching the host page.
  EXPECT_EQ(testing::get(*port, "/__qv_ograf__/host.html?t=1"),
            testing::expected_response("200 OK", "text/html; charset=utf-8", page));
  // The last target is the percent-encoded form of the MAIN name; naming a file there does not
  // make it exist.
  for (const char* target : {"/", "/plain.js", "/..", "/m%3C%22x%22.js"}) {
    EXPECT_EQ(testing::get(*port, target), testing::kNotFound) << target;
  }
}

}  // namespace
}  // namespace qv::ograf
