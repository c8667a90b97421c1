// When a document names its charset (its Content-Type, a byte order mark, a <meta> in its first
// 1024 bytes) and when it does not, and the Content-Type that then names UTF-8.
#include "core/document_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::chromium {
namespace {

// Both checks take the bare header value; the last three lines cover the header name and the
// rewrite.
TEST(DocumentCharset, ContentTypes) {
  struct Case {
    const char* type;
    bool markup;
    bool names;
  };
  // Case, outer spaces and parameters must not hide a markup type, and charset counts only as a
  // whole parameter name: x-charset-note=1 contains the word but names nothing.
  const Case cases[] = {
      {"text/html", true, false},
      {" Text/HTML ; q=1", true, false},
      {"text/html; charset=windows-1252", true, true},
      {"text/html;CHARSET = utf-8", true, true},
      {"text/html; x-charset-note=1", true, false},
      {"application/xhtml+xml", true, false},
      {"text/plain", false, false},
      {"image/png", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_markup_type(c.type), c.markup) << c.type;
    EXPECT_EQ(names_charset(c.type), c.names) << c.type;
  }
  EXPECT_TRUE(names_content_type("Content-Type"));
  EXPECT_FALSE(names_content_type("Content-Length"));
  // The input already ends in a semicolon, and the result must still hold just one.
  EXPECT_EQ(with_utf8_charset("text/html;"), "text/html; charset=utf-8");
}

TEST(DocumentCharset, MarkupThatDeclaresItsCharset) {
  struct Case {
    std::string head;
    bool declares;
  };
  const Case cases[] = {
      {"<!doctype html><meta charset=\"windows-1252\"><p>x", true},
      {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; Charset=ISO-8859-1\">", true},
      {"<meta charset = utf-8>", true},
      {"\xEF\xBB\xBF<p>with a byte order mark", true},
      {"<p>no declaration, only the word charset=x in the text</p>", false},
      {"<meta name=\"viewport\" content=\"width=device-width\"><p>J\xC3\xBCrgen", false},
  };
  for (const Case& c : cases) {
    // Only the first 60 bytes of the markup go into a failure message.
    EXPECT_EQ(markup_declares_charset(c.head), c.declares) << c.head.substr(0, 60);
  }
  // The 20-byte tag replaces the last 10 spaces, so it spans bytes 1090 to 1109, wholly beyond the
  // first 1024.
  std::string late(1100, ' ');
  late.replace(1090, 10, "<meta charset=utf-8>");
  EXPECT_FALSE(markup_declares_charset(late)) << "past what a prescan reads";
}

}  // namespace
}  // namespace qv::chromium
