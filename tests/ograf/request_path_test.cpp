/*
 * Checks how a request target becomes a file path, from the pure string steps up to lookups on a
 * real directory tree. Decoding and containment are tested on literals alone, canonicalisation
 * against the machine's own file system, and full resolution against the package tree that the
 * fixture rebuilds for each test. Targets that must be refused yield nullopt, so a wrong path and
 * a refusal can't be confused.
 */
#include "ograf/request_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "package_fixture.h"

namespace qv::ograf {
namespace {

TEST(PercentDecodeTest, DecodesOnlyPercentWithTwoHexDigits) {
  // A percent sign without two hex digits stays and only that one byte is passed over: in "%%41"
  // the first is kept, then "%41" becomes "A". The "%00" result needs an explicit length, as a
  // plain literal would compare as empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"/plain/path.js", "/plain/path.js"},
      {"%41", "A"},
      {"%2e%2E", ".."},
      {"%e2%82%AC", "\xE2\x82\xAC"},
      {"%00", std::string("\0", 1)},
      {"%FF", "\xFF"},
      {"%", "%"},
      {"%4", "%4"},
      {"100%", "100%"},
      {"%41%", "A%"},
      {"%%41", "%A"},
      {"%zz", "%zz"},
      {"%4g", "%4g"},
      {"%g4", "%g4"},
      {"%252e", "%2e"},  // decoded once, left to right
      {"a+b", "a+b"},    // a plus sign is not a space
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(IsWithinTest, ComparesWholeComponents) {
  struct Case {
    std::string dir, path;
    bool within;
  };
  // A bare prefix comparison would let "/a/pkg-sibling/x.js" into "/a/pkg". The root is the
  // special case: it already ends in a slash, so appending another would match nothing.
  const std::vector<Case> cases = {
      {"/a/pkg", "/a/pkg", true},          {"/a/pkg", "/a/pkg/x.js", true},
      {"/a/pkg", "/a/pkg/sub/x.js", true}, {"/a/pkg", "/a/pkg-sibling/x.js", false},
      {"/a/pkg", "/a/pkgx", false},        {"/a/pkg", "/a", false},
      {"/a/pkg", "/b/pkg/x.js", false},    {"/", "/anything/at/all", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_within(c.dir, c.path), c.within) << c.dir << " " << c.path;
}

TEST(CanonicalPathTest, RejectsWhatRealpathRejects) {
  EXPECT_EQ(canonical_path(""), std::nullopt);
  EXPECT_EQ(canonical_path("/no/such/qv/dir"), std::nullopt);
  // Length 7 keeps the NUL inside the string; a C call given it unchecked would stop there and see
  // "/tmp".
  EXPECT_EQ(canonical_path(std::string("/tmp\0/x", 7)), std::nullopt);
  EXPECT_EQ(canonical_path("/"), "/");
  // Compared with each other, not with a literal, because "/tmp" may itself be a link.
  EXPECT_EQ(canonical_path("/tmp/../tmp/."), canonical_path("/tmp"));
}

using ResolveRequestPathTest = testing::PackageFixture;

TEST_F(ResolveRequestPathTest, KeepsEveryTargetInsideThePackage) {
  struct Case {
    std::string target;
    std::optional<std::string> file;  // relative to the package, or nothing
  };
  // An encoded slash separates components once decoded, so "%2E%2E%2F" climbs like "../". In
  // "/x.js%00" a NUL that cut the path short would name the existing x.js.
  const std::vector<Case> cases = {
      {"/x.js", "x.js"},
      {"x.js", "x.js"},
      {"//x.js", "x.js"},
      {"/sub/../x.js", "x.js"},
      {"/./x.js", "x.js"},
      {"/x.js?v=2", "x.js"},
      {"/x.js#y", "x.js"},
      {"/x.js#y?v=2", "x.js"},
      {"/x.js?v=#2", "x.js"},
      {"/a%20b.js", "a b.js"},
      {"/%41.js", "A.js"},
      {"/100%.txt", "100%.txt"},
      {"/100%25.txt", "100%.txt"},
      {"/%zz.txt", "%zz.txt"},
      {"/a+b.js", "a+b.js"},
      {"/%C3%A9.js", "\xC3\xA9.js"},
      {"/%FF.js", "\xEF\xBF\xBD.js"},  // invalid UTF-8 becomes U+FFFD
      {"/sub/inner.css", "sub/inner.css"},
      {"/linkdir/inner.css", "sub/inner.css"},
      {"/alias.txt", "x.js"},        // a link resolves to its target
      {"/%2e%2e/pkg/x.js", "x.js"},  // out and back in again is still inside
      {"/", std::nullopt},
      {"", std::nullopt},
      {"?x", std::nullopt},
      {"/sub", std::nullopt},
      {"/sub/", std::nullopt},
      {"/linkdir", std::nullopt},
      {"/pipe", std::nullopt},
      {"/missing.js", std::nullopt},
      {"/x.js/", std::nullopt},
      {"/../outside/secret.js", std::nullopt},
      {"/%2e%2e/outside/secret.js", std::nullopt},
      {"/%2E%2E%2Foutside%2Fsecret.js", std::nullopt},
      {"/..", std::nullopt},
      {"/../pkg-sibling/secret.js", std::nullopt},
      {"/out.js", std::nullopt},
      {"/escape/outside/secret.js", std::nullopt},
      {"/escape/pkg-sibling/secret.js", std::nullopt},
      {"/%00.js", std::nullopt},
      {"/x.js%00", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_request_path(package_dir_, c.target);
    if (c.file) {
      // The expected string starts from the canonical package path, so "/alias.txt" must come back
      // as the path of x.js, not of the link.
      EXPECT_EQ(resolved, package_dir_ + "/" + *c.file) << c.target;
    } else {
      EXPECT_EQ(resolved, std::nullopt) << c.target;
    }
  }
}

// Here the package path is itself a regular file and counts as within itself, so "/" could pass
// both a containment and a file-type check.
TEST_F(ResolveRequestPathTest, APackageThatIsAFileHoldsNoFile) {
  const std::string file_dir = package_dir_ + "/x.js";
  for (const char* target : {"/", "", "/x.js", "/.."}) {
    EXPECT_EQ(resolve_request_path(file_dir, target), std::nullopt) << target;
  }
}

}  // namespace
}  // namespace qv::ograf
