#include "ograf/content_type.h"

#include <gtest/gtest.h>

#include <string>

#include "case_names.h"

namespace qv::ograf {
namespace {

struct Case {
  std::string path;
  std::string type;
};

class ContentTypeTest : public ::testing::TestWithParam<Case> {};

TEST_P(ContentTypeTest, TypeFollowsTheLastComponentsExtension) {
  EXPECT_EQ(content_type_for(GetParam().path), GetParam().type) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContentTypeTest,
    ::testing::Values(
        // Every row of the table, lower case.
        Case{"/p/a.js", "text/javascript"}, Case{"/p/a.mjs", "text/javascript"},
        Case{"/p/a.html", "text/html; charset=utf-8"}, Case{"/p/a.htm", "text/html; charset=utf-8"},
        Case{"/p/a.css", "text/css"}, Case{"/p/a.json", "application/json"},
        Case{"/p/a.svg", "image/svg+xml"}, Case{"/p/a.png", "image/png"},
        Case{"/p/a.jpg", "image/jpeg"}, Case{"/p/a.jpeg", "image/jpeg"},
        Case{"/p/a.gif", "image/gif"}, Case{"/p/a.webp", "image/webp"},
        Case{"/p/font.woff", "font/woff"}, Case{"/p/font.woff2", "font/woff2"},
        Case{"/p/a.ttf", "font/ttf"}, Case{"/p/a.otf", "font/otf"}, Case{"/p/a.mp4", "video/mp4"},
        Case{"/p/a.webm", "video/webm"}, Case{"/p/a.mp3", "audio/mpeg"},
        Case{"/p/a.wav", "audio/wav"},
        // ASCII letters are lower-cased before the lookup.
        Case{"/p/Graphic.MJS", "text/javascript"}, Case{"/p/graphic.mjs", "text/javascript"},
        Case{"/p/index.HTM", "text/html; charset=utf-8"}, Case{"/p/x.WoFf2", "font/woff2"},
        // Only the part after the last dot counts.
        Case{"/p/archive.tar.gz", "application/octet-stream"},
        Case{"/p/bundle.min.js", "text/javascript"},
        Case{"/p/a.js.map", "application/octet-stream"},
        // No extension, a leading dot only, an empty extension.
        Case{"/p/README", "application/octet-stream"},
        Case{"/p/.htaccess", "application/octet-stream"},
        Case{"/p/.js", "application/octet-stream"}, Case{"/p/name.", "application/octet-stream"},
        Case{"", "application/octet-stream"}, Case{"..js", "text/javascript"},
        // A dot in a directory name is not the file's extension.
        Case{"/p/dir.js/file", "application/octet-stream"}, Case{"a.css", "text/css"},
        // Near misses are not in the table: no trimming, no non-ASCII folding.
        Case{"/p/a.js ", "application/octet-stream"}, Case{"/p/a.jsx", "application/octet-stream"},
        Case{"/p/a.J\xC5\x9E", "application/octet-stream"},
        // An extension that is not UTF-8.
        Case{"/p/a.j\xFF", "application/octet-stream"}, Case{"/p/\xFF.png", "image/png"}),
    // Paths that differ only in punctuation read alike, so the row number comes first.
    [](const auto& test) {
      return std::to_string(test.index) + "_" + qv::support::case_name(test.param.path);
    });

}  // namespace
}  // namespace qv::ograf
