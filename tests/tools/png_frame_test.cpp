/*
 * Checks the conversion from premultiplied BGRA to straight RGBA and the PNG encoder that must
 * store the same straight pixels. Fixed pixels and a sweep over alpha and colour pin the
 * conversion first, because the size-by-size encoder test computes its expected pixels with that
 * same function. Encoded bytes are read back through libspng by decode, which hands over header,
 * pixels and an error code, so a test looks at the code before the pixels.
 */
#include "png_frame.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <cmath>
#include <memory>
#include <vector>

namespace qv::frames {
namespace {

struct PixelCase {
  uint8_t bgra[4];  // premultiplied, as the stream carries it
  uint8_t rgba[4];  // straight, as PNG wants it
};

TEST(UnpremultiplyTest, KnownPixels) {
  const PixelCase cases[] = {
      {{1, 2, 3, 255}, {3, 2, 1, 255}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      // Colour without alpha cannot be shown; it becomes transparent black.
      {{10, 20, 30, 0}, {0, 0, 0, 0}},
      // Half-transparent pure red and blue.
      {{0, 0, 128, 128}, {255, 0, 0, 128}},
      {{64, 0, 0, 128}, {0, 0, 128, 128}},
      // Rounded to nearest: 63.75 -> 64, 127.5 -> 128, 85 exactly.
      {{50, 1, 1, 200}, {1, 1, 64, 200}},
      {{1, 1, 1, 2}, {128, 128, 128, 2}},
      {{1, 2, 3, 3}, {255, 170, 85, 3}},
      // Colour above its alpha is out of range and capped.
      {{200, 200, 200, 100}, {255, 255, 255, 100}},
      {{255, 255, 255, 1}, {255, 255, 255, 1}},
  };
  for (const PixelCase& c : cases) {
    uint8_t out[4] = {};
    unpremultiply_bgra_to_rgba(c.bgra, 1, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.rgba, c.rgba + 4))
        << "bgra " << +c.bgra[0] << "," << +c.bgra[1] << "," << +c.bgra[2] << "," << +c.bgra[3];
    // In place the same values stay in BGRA order.
    uint8_t in_place[4] = {c.bgra[0], c.bgra[1], c.bgra[2], c.bgra[3]};
    unpremultiply_bgra_in_place(in_place, 1);
    EXPECT_EQ(std::vector<uint8_t>(in_place, in_place + 4),
              (std::vector<uint8_t>{c.rgba[2], c.rgba[1], c.rgba[0], c.rgba[3]}))
        << "bgra " << +c.bgra[0] << "," << +c.bgra[1] << "," << +c.bgra[2] << "," << +c.bgra[3];
  }
}

// For every alpha and every colour it can carry, premultiplying the straight value again (with
// rounding) gives back the premultiplied one: nothing is lost that the stream held.
TEST(UnpremultiplyTest, PremultiplyingAgainRestoresEveryValue) {
  for (unsigned alpha = 1; alpha <= 255; ++alpha) {
    // A premultiplied colour cannot exceed its alpha, so the sweep stops there. Alpha 0 is left
    // out because it keeps no colour to restore.
    for (unsigned c = 0; c <= alpha; ++c) {
      const uint8_t bgra[4] = {static_cast<uint8_t>(c), 0, 0, static_cast<uint8_t>(alpha)};
      uint8_t rgba[4];
      unpremultiply_bgra_to_rgba(bgra, 1, rgba);
      // The colour went in as blue, byte 0 of BGRA, and comes out at index 2 of RGBA. With alpha
      // 200 and colour 50 the straight value is 64, and 64 * 200 / 255 = 50.2 rounds back to 50.
      const long again = std::lround(rgba[2] * alpha / 255.0);
      ASSERT_EQ(again, static_cast<long>(c)) << "alpha " << alpha << " colour " << c;
    }
  }
}

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

struct Decoded {
  spng_ihdr ihdr{};
  std::vector<uint8_t> rgba;
  int error = 0;
};

// Each step runs only while error is still 0, so error ends up as the code of the first step that
// failed. The context reads from png without copying it, so png must outlive the context.
Decoded decode(const std::vector<uint8_t>& png) {
  Decoded out;
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
  out.error = spng_set_png_buffer(ctx.get(), png.data(), png.size());
  if (out.error == 0) out.error = spng_get_ihdr(ctx.get(), &out.ihdr);
  size_t size = 0;
  if (out.error == 0) out.error = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
  // An earlier failure leaves size at 0, and the pixels are then empty.
  out.rgba.resize(size);
  if (out.error == 0)
    out.error = spng_decode_image(ctx.get(), out.rgba.data(), size, SPNG_FMT_RGBA8, 0);
  return out;
}

TEST(EncodePngTest, DecodesToTheStraightPixels) {
  struct Size {
    int32_t width;
    int32_t height;
  };
  for (const Size size : {Size{1, 1}, Size{3, 2}, Size{257, 129}}) {
    std::vector<uint8_t> bgra(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) *
                              4);
    for (size_t i = 0; i < bgra.size(); i += 4) {
      // i / 4 is the pixel index, so alpha is 7 times the index modulo 256. As 7 is odd, 256
      // pixels in a row take every alpha once.
      const auto alpha = static_cast<uint8_t>(i * 7 / 4);
      bgra[i + 3] = alpha;
      // The modulus keeps each colour at or below its alpha, as premultiplied data requires; alpha
      // 0 gives modulus 1 and so colour 0. Pixel 1 has alpha 7 and the colours 4, 3 and 2.
      for (size_t k = 0; k < 3; ++k)
        bgra[i + k] = static_cast<uint8_t>((i + k * 31) % (alpha + 1u));
    }
    const PngImage image = encode_png(size.width, size.height, bgra.data());
    ASSERT_TRUE(image.error.empty()) << image.error;
    const Decoded decoded = decode(image.bytes);
    ASSERT_EQ(decoded.error, 0) << spng_strerror(decoded.error);
    EXPECT_EQ(decoded.ihdr.width, static_cast<uint32_t>(size.width));
    EXPECT_EQ(decoded.ihdr.height, static_cast<uint32_t>(size.height));
    EXPECT_EQ(decoded.ihdr.bit_depth, 8);
    // Decoding to RGBA8 would convert other PNG formats too, so only the header shows how the
    // pixels were stored.
    EXPECT_EQ(decoded.ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    std::vector<uint8_t> expected(bgra.size());
    unpremultiply_bgra_to_rgba(bgra.data(), bgra.size() / 4, expected.data());
    EXPECT_EQ(decoded.rgba, expected) << size.width << "x" << size.height;
  }
}

TEST(EncodePngTest, HalfTransparentRedStaysRed) {
  const uint8_t bgra[8] = {0, 0, 128, 128, 0, 0, 0, 0};
  const PngImage image = encode_png(2, 1, bgra);
  ASSERT_TRUE(image.error.empty()) << image.error;
  const Decoded decoded = decode(image.bytes);
  ASSERT_EQ(decoded.error, 0);
  EXPECT_EQ(decoded.rgba, (std::vector<uint8_t>{255, 0, 0, 128, 0, 0, 0, 0}));
}

// The buffer holds one whole pixel, so the failures come from the zero width, the negative height
// and the null pointer.
TEST(EncodePngTest, NoPixelsIsAnError) {
  const uint8_t bgra[4] = {};
  EXPECT_FALSE(encode_png(0, 1, bgra).error.empty());
  EXPECT_FALSE(encode_png(1, -1, bgra).error.empty());
  EXPECT_FALSE(encode_png(1, 1, nullptr).error.empty());
}

}  // namespace
}  // namespace qv::frames
