// The engine library's string functions, through its exported C API: conversions both ways
// with U+FFFD for what is not valid (and 0 to say so), setting with and without a copy,
// clearing, and string lists.
#include <gtest/gtest.h>

#include <string>

#include "engine_harness.h"

namespace qv::chromium_test {

using namespace qv::engine_capi_test;
namespace {

// One conversion to try. The result is 1 when all of the input was valid and 0 when something had
// to be replaced; the output is filled in either way, so both are checked.
struct Utf8Case {
  const char* what;
  std::string utf8;
  std::u16string utf16;
  int result;
};

TEST(CapiStrings, Utf8ToUtf16) {
  // The NUL case gives its length of 3, as a string built from the bare literal would stop after
  // "a". In the truncated case the two bytes E2 82 begin a three-byte sequence and together become
  // one U+FFFD, not one each.
  const Utf8Case cases[] = {
      {"ASCII", "qv-msg hi", u"qv-msg hi", 1},
      {"empty", "", u"", 1},
      {"two, three and four bytes", "ü€𝄞", u"ü€\U0001D11E", 1},
      {"NUL inside is kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3), 1},
      {"invalid byte becomes U+FFFD", "a\xFFz", u"a\uFFFDz", 0},
      {"truncated sequence", "a\xE2\x82", u"a\uFFFD", 0},
  };
  const EngineLib& lib = engine_lib();
  for (const auto& c : cases) {
    cef_string_t out{};
    EXPECT_EQ(lib.utf8_to_utf16(c.utf8.data(), c.utf8.size(), &out), c.result) << c.what;
    // A null str is read as empty text, so the empty case passes whether or not the library
    // allocates for it.
    EXPECT_EQ(std::u16string(out.str == nullptr ? u"" : std::u16string(out.str, out.length)),
              c.utf16)
        << c.what;
    // Ownership and the closing NUL are checked only for text with a length, since an empty result
    // may have no buffer to look at.
    if (out.length > 0) {
      EXPECT_NE(out.dtor, nullptr) << "a converted string owns its copy";
      EXPECT_EQ(out.str[out.length], u'\0') << "and ends in NUL";
    }
    lib.utf16_clear(&out);
    EXPECT_EQ(out.str, nullptr);
    EXPECT_EQ(out.length, 0u);
  }
}

struct Utf16Case {
  const char* what;
  std::u16string utf16;
  std::string utf8;
  int result;
};

TEST(CapiStrings, Utf16ToUtf8) {
  // A lone surrogate costs only itself: D800 followed by "x" gives the three bytes EF BF BD and
  // then the "x", with result 0.
  const Utf16Case cases[] = {
      {"ASCII", u"hello", "hello", 1},
      {"empty", u"", "", 1},
      {"surrogate pair", u"\U0001F600!", "\xF0\x9F\x98\x80!", 1},
      {"lone high surrogate", std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx", 0},
      {"lone low surrogate", std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD", 0},
  };
  const EngineLib& lib = engine_lib();
  for (const auto& c : cases) {
    cef_string_utf8_t out{};
    EXPECT_EQ(lib.utf16_to_utf8(c.utf16.data(), c.utf16.size(), &out), c.result) << c.what;
    EXPECT_EQ(std::string(out.str == nullptr ? "" : std::string(out.str, out.length)), c.utf8)
        << c.what;
    lib.utf8_clear(&out);
    EXPECT_EQ(out.str, nullptr);
  }
  // Null input of length 0 counts as valid empty text, not as a failure.
  cef_string_utf8_t from_null{};
  EXPECT_EQ(lib.utf16_to_utf8(nullptr, 0, &from_null), 1);
  EXPECT_EQ(from_null.length, 0u);
}

TEST(CapiStrings, ConversionReplacesWhatTheOutputHeld) {
  const EngineLib& lib = engine_lib();
  // Zeroed first, because a conversion releases what its output already holds and must not find
  // stray values there.
  cef_string_t out{};
  lib.utf8_to_utf16("first", 5, &out);
  lib.utf8_to_utf16("second!", 7, &out);  // the first copy is freed, not leaked
  EXPECT_EQ(std::u16string(out.str, out.length), u"second!");
  lib.utf16_clear(&out);
}

TEST(CapiStrings, SetCopiesOrBorrows) {
  const EngineLib& lib = engine_lib();
  std::u16string source = u"borrowed";
  cef_string_t borrowed{};
  // The last argument chooses: 0 keeps the caller's pointer and sets no dtor, so source has to
  // outlive borrowed; 1 makes a copy.
  EXPECT_EQ(lib.utf16_set(source.data(), source.size(), &borrowed, 0), 1);
  EXPECT_EQ(borrowed.str, source.data());
  EXPECT_EQ(borrowed.dtor, nullptr);
  lib.utf16_clear(&borrowed);  // must not free what it does not own

  cef_string_t copied{};
  EXPECT_EQ(lib.utf16_set(source.data(), source.size(), &copied, 1), 1);
  EXPECT_NE(copied.str, source.data());
  // Changing the source afterwards shows that the copy shares no memory with it.
  source[0] = u'X';
  EXPECT_EQ(std::u16string(copied.str, copied.length), u"borrowed");
  lib.utf16_clear(&copied);

  cef_string_utf8_t narrow{};
  EXPECT_EQ(lib.utf8_set("abc", 3, &narrow, 1), 1);
  EXPECT_EQ(std::string(narrow.str, narrow.length), "abc");
  lib.utf8_clear(&narrow);
}

TEST(CapiStrings, ListsHoldCopiesInOrder) {
  const EngineLib& lib = engine_lib();
  cef_string_list_t list = lib.list_alloc();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(lib.list_size(list), 0u);
  for (const char* text : {"one", "", "three"}) {
    cef_string_t item{};
    // The empty text has length 0 and still takes a place in the list, which is why three entries
    // are expected below.
    lib.utf8_to_utf16(text, std::char_traits<char>::length(text), &item);
    lib.list_append(list, &item);
    lib.utf16_clear(&item);  // the list keeps its own copy
  }
  ASSERT_EQ(lib.list_size(list), 3u);
  const std::string want[] = {"one", "", "three"};
  for (size_t i = 0; i < 3; ++i) {
    cef_string_t value{};
    EXPECT_EQ(lib.list_value(list, i, &value), 1);
    EXPECT_EQ(utf8(&value), want[i]);
    lib.utf16_clear(&value);
  }
  // Index 3 is one past the last of three entries, and the call reports that with 0.
  cef_string_t beyond{};
  EXPECT_EQ(lib.list_value(list, 3, &beyond), 0);
  // Clearing drops the entries but leaves the list itself usable until it is freed.
  lib.list_clear(list);
  EXPECT_EQ(lib.list_size(list), 0u);
  lib.list_free(list);
}

}  // namespace
}  // namespace qv::chromium_test
