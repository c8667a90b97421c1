/*
 * Converts premultiplied pixels to straight alpha and encodes them as PNG in memory. Both
 * conversions share one rounding rule, so raw output and PNG files get the same colours. The
 * encoder works on a converted copy, leaving the caller's frame unchanged, and reports failure
 * through the error text of its result.
 */
#include "png_frame.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

namespace qv::frames {
namespace {

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// One colour channel, premultiplied to straight.
uint8_t straight(unsigned channel, unsigned alpha) {
  // Opaque pixels need no arithmetic, and alpha 0 must leave before the division.
  if (alpha == 255) return static_cast<uint8_t>(channel);
  if (alpha == 0) return 0;
  // Adding half the divisor rounds to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128 =
  // 128. A channel above its alpha would exceed the range, as 200 at alpha 100 gives 510, hence
  // the cap.
  const unsigned v = (channel * 255 + alpha / 2) / alpha;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

}  // namespace

// The two buffers must not overlap: red and blue swap places, so writing rgba[0] over the source
// would lose the blue still to be read.
void unpremultiply_bgra_to_rgba(const uint8_t* bgra, size_t pixel_count, uint8_t* rgba) {
  for (size_t i = 0; i < pixel_count; ++i, bgra += 4, rgba += 4) {
    const unsigned alpha = bgra[3];
    rgba[0] = straight(bgra[2], alpha);
    rgba[1] = straight(bgra[1], alpha);
    rgba[2] = straight(bgra[0], alpha);
    rgba[3] = static_cast<uint8_t>(alpha);
  }
}

void unpremultiply_bgra_in_place(uint8_t* bgra, size_t pixel_count) {
  for (size_t i = 0; i < pixel_count; ++i, bgra += 4) {
    const unsigned alpha = bgra[3];
    for (int c = 0; c < 3; ++c) bgra[c] = straight(bgra[c], alpha);
  }
}

PngImage encode_png(int32_t width, int32_t height, const uint8_t* bgra) {
  PngImage image;
  if (width < 1 || height < 1 || bgra == nullptr) {
    image.error = "no pixels";
    return image;
  }
  // Widened before multiplying, since the product of two 32-bit sizes can overflow int32_t.
  const size_t pixel_count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> rgba(pixel_count * 4);
  unpremultiply_bgra_to_rgba(bgra, pixel_count, rgba.data());

  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) {
    image.error = "out of memory";
    return image;
  }
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(width);
  ihdr.height = static_cast<uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  // Each step runs only if the one before succeeded, so err keeps the first failure.
  int err = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (err == 0) err = spng_set_ihdr(ctx.get(), &ihdr);
  if (err == 0) {
    err =
        spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  if (err != 0) {
    image.error = spng_strerror(err);
    return image;
  }
  size_t length = 0;
  void* png = spng_get_png_buffer(ctx.get(), &length, &err);
  if (png == nullptr) {
    image.error = spng_strerror(err);
    return image;
  }
  const auto* bytes = static_cast<const uint8_t*>(png);
  image.bytes.assign(bytes, bytes + length);
  // The buffer is the caller's once taken from the context.
  std::free(png);
  return image;
}

}  // namespace qv::frames
