// Screencast frames to render-handler pixels: base64, PNG of every colour type, BGRA order,
// premultiplication only where the PNG is straight, and refusal of damaged input.
#include "core/frame_decode.h"
#include "core/png_rgba_decode.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <cstring>
#include <string>
#include <vector>

#include "png_fixture.h"

namespace qv::chromium {
namespace {

using chromium_test::base64_encode;
using chromium_test::encode_png;

TEST(Base64, DecodesStandardAlphabetWithAndWithoutPadding) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  // Two characters carry 12 bits, enough for one byte, and three carry 18, enough for two; that is
  // how the unpadded forms still decode. The text +/+/ stands for the values 62, 63, 62, 63, whose
  // bits regroup into FB FF BF.
  const Case cases[] = {
      {"", ""},
      {"TQ==", "M"},
      {"TQ", "M"},
      {"TWE=", "Ma"},
      {"TWE", "Ma"},
      {"TWFu", "Man"},
      {"+/+/", "\xfb\xff\xbf"},
      {"AAAA", std::string(3, '\0')},
  };
  // One output vector serves all the cases, so a decode has to replace what the previous one left:
  // appending would turn the second M into MM.
  std::vector<uint8_t> out;
  for (const auto& c : cases) {
    ASSERT_TRUE(base64_decode(c.text, out)) << c.text;
    EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.text;
  }
}

TEST(Base64, RefusesWhatIsNotBase64) {
  // A single leftover character holds 6 bits, too few for a byte, which rules out T and TWFuT. The
  // others have data after padding, a space, a line break, the two characters of the URL-safe
  // alphabet, and an asterisk.
  const char* cases[] = {"T", "TWFuT", "TW=u", "TW u", "TW\nu", "TW-_", "ab*d"};
  std::vector<uint8_t> out;
  for (const char* text : cases) EXPECT_FALSE(base64_decode(text, out)) << text;
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<uint8_t> bytes(1000);
  // Since 7 is odd, i * 7 runs through all 256 byte values in each block of 256, and i / 256
  // shifts the next block by one so that it does not repeat the one before.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  // The lengths leave remainders 0, 1 and 2 when divided by 3, so each form of padding occurs, and
  // 0 covers empty input.
  for (size_t len : {0u, 1u, 2u, 3u, 4u, 255u, 256u, 999u, 1000u}) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(len));
    std::vector<uint8_t> out;
    ASSERT_TRUE(base64_decode(base64_encode(part), out)) << len;
    EXPECT_EQ(out, part) << len;
  }
}

// The alpha field tells the decoder how to read rgba; bgra is premultiplied whichever way that is.
struct PixelCase {
  const char* what;
  std::vector<uint8_t> rgba;  // straight or premultiplied, one pixel
  PngAlpha alpha;
  std::vector<uint8_t> bgra;
};

TEST(DecodePng, ConvertsToPremultipliedBgra) {
  // Straight colour becomes colour * alpha / 255, rounded to nearest. At alpha 127, 255 gives 127,
  // 3 gives 1.49 and so 1, and 1 gives 0.498 and so 0. Premultiplied colour is only limited to its
  // alpha: 193 and 255 over 192 both come out as 192, while 7 stays.
  const PixelCase cases[] = {
      {"premultiplied half blue stays",
       {0, 0, 128, 128},
       PngAlpha::kPremultiplied,
       {128, 0, 0, 128}},
      {"straight half blue is multiplied", {0, 0, 255, 128}, PngAlpha::kStraight, {128, 0, 0, 128}},
      {"opaque red either way", {255, 0, 0, 255}, PngAlpha::kStraight, {0, 0, 255, 255}},
      {"opaque red premultiplied", {255, 0, 0, 255}, PngAlpha::kPremultiplied, {0, 0, 255, 255}},
      {"transparent straight colour vanishes",
       {200, 100, 50, 0},
       PngAlpha::kStraight,
       {0, 0, 0, 0}},
      {"quarter white straight", {255, 255, 255, 64}, PngAlpha::kStraight, {64, 64, 64, 64}},
      {"rounding to nearest", {255, 1, 3, 127}, PngAlpha::kStraight, {1, 0, 127, 127}},
      {"channels keep their places",
       {10, 20, 30, 255},
       PngAlpha::kPremultiplied,
       {30, 20, 10, 255}},
      // The browser's own rounding can put a colour one step above its alpha (half-transparent
      // red over half-transparent red came as 193 over 192): premultiplied colour never exceeds
      // alpha.
      {"premultiplied colour above alpha is clamped",
       {193, 7, 255, 192},
       PngAlpha::kPremultiplied,
       {192, 7, 192, 192}},
      {"premultiplied colour on a transparent pixel goes",
       {5, 0, 9, 0},
       PngAlpha::kPremultiplied,
       {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto png = encode_png(1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, c.rgba);
    DecodedFrame frame;
    ASSERT_EQ(decode_png(png.data(), png.size(), c.alpha, frame), DecodeStatus::kOk) << c.what;
    EXPECT_EQ(frame.width, 1);
    EXPECT_EQ(frame.height, 1);
    EXPECT_EQ(frame.bgra, c.bgra) << c.what;
  }
}

TEST(DecodePng, ReadsEveryColourTypeTheBrowserMightSend) {
  struct Case {
    const char* what;
    uint8_t color_type;
    std::vector<uint8_t> samples;  // 2x1 image
    std::vector<spng_plte_entry> palette;
    std::vector<uint8_t> bgra;
  };
  // Grey is copied into all three colour channels, and types without alpha get 255. In the palette
  // case the samples 1, 0 pick the second entry first, so the output starts with 3, 2, 1. The
  // second grey-with-alpha pixel has alpha 0, which takes its grey of 100 down to 0.
  const Case cases[] = {
      {"RGB without alpha is opaque",
       SPNG_COLOR_TYPE_TRUECOLOR,
       {1, 2, 3, 4, 5, 6},
       {},
       {3, 2, 1, 255, 6, 5, 4, 255}},
      {"grey", SPNG_COLOR_TYPE_GRAYSCALE, {7, 200}, {}, {7, 7, 7, 255, 200, 200, 200, 255}},
      {"grey with alpha",
       SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,
       {100, 255, 100, 0},
       {},
       {100, 100, 100, 255, 0, 0, 0, 0}},
      {"palette",
       SPNG_COLOR_TYPE_INDEXED,
       {1, 0},
       {{9, 8, 7, 255}, {1, 2, 3, 255}},
       {3, 2, 1, 255, 7, 8, 9, 255}},
  };
  for (const auto& c : cases) {
    const auto png = encode_png(2, 1, c.color_type, 8, c.samples, c.palette);
    DecodedFrame frame;
    ASSERT_EQ(decode_png(png.data(), png.size(), PngAlpha::kStraight, frame), DecodeStatus::kOk)
        << c.what;
    EXPECT_EQ(frame.bgra, c.bgra) << c.what;
  }
}

TEST(DecodePng, LaysOutRowsTopToBottomWithoutPadding) {
  const uint32_t w = 3, h = 2;
  // Red holds x, green holds y and blue holds 10 * x + y, so no two pixels are alike and a swapped
  // row, column or channel shows up. The pixel at x 2, y 1 is red 2, green 1, blue 21.
  std::vector<uint8_t> rgba;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      rgba.insert(rgba.end(), {uint8_t(x), uint8_t(y), uint8_t(10 * x + y), 255});
  const auto png = encode_png(w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, rgba);
  DecodedFrame frame;
  PngScratch scratch;
  // This goes through decode_frame, so base64 and PNG decoding are exercised together, with the
  // scratch object lent by the caller.
  ASSERT_EQ(decode_frame(base64_encode(png), PngAlpha::kPremultiplied, scratch, frame),
            DecodeStatus::kOk);
  // A fatal check, because the loop below indexes the buffer: 3 * 2 * 4 is 24 bytes, with nothing
  // between rows.
  ASSERT_EQ(frame.bgra.size(), size_t{w * h * 4});
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &frame.bgra[(y * w + x) * 4];
      EXPECT_EQ(p[0], 10 * x + y);
      EXPECT_EQ(p[1], y);
      EXPECT_EQ(p[2], x);
    }
  }
}

TEST(DecodePng, RefusesDamagedInput) {
  // Sixteen pixels of four bytes make the 64 samples, all of them 9.
  auto png = encode_png(4, 4, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, std::vector<uint8_t>(64, 9));
  std::vector<uint8_t> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  std::vector<uint8_t> bad_signature = png;
  // Byte 1 is the letter P of the PNG signature; the rest of the file stays intact, so the
  // signature alone must cause the refusal.
  bad_signature[1] ^= 0xFF;
  PngScratch scratch;
  DecodedFrame frame;
  EXPECT_EQ(decode_png(truncated.data(), truncated.size(), PngAlpha::kStraight, frame),
            DecodeStatus::kBadPng);
  EXPECT_EQ(decode_png(bad_signature.data(), bad_signature.size(), PngAlpha::kStraight, frame),
            DecodeStatus::kBadPng);
  // The spaces and the exclamation mark are outside the alphabet, so the refusal comes from the
  // base64 step and carries its own status.
  EXPECT_EQ(decode_frame("not base64!", PngAlpha::kStraight, scratch, frame),
            DecodeStatus::kBadBase64);
  // Empty text is valid base64 for zero bytes, as the first Base64 case shows, so here it is the
  // PNG step that refuses.
  EXPECT_EQ(decode_frame("", PngAlpha::kStraight, scratch, frame), DecodeStatus::kBadPng);
}

}  // namespace
}  // namespace qv::chromium
