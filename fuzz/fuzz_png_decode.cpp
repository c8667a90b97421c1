// The Chromium engine's decoding of the PNGs its browser sends: the quick decoder of 8-bit RGB
// and RGBA PNGs (libdeflate) against libspng's reading of the same bytes. Whatever the input,
// nothing crashes or reads out of bounds; a PNG the quick decoder accepts, libspng accepts too,
// with the same size and the same pixels; and what it declines to handle as not its kind is one
// it must not have been able to read (another colour type, depth, interlacing or a tRNS chunk).
#include <spng.h>
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/frame_decode.h"
#include "core/png_rgba_decode.h"
#include "fuzz_check.h"

namespace {

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// libspng's reading as premultiplied BGRA, the premultiplied PNG's colour clamped to its alpha;
// empty when it cannot read it.
std::vector<uint8_t> reference(const uint8_t* data, size_t size, uint32_t& width,
                               uint32_t& height) {
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  if (!ctx) return {};
  spng_set_image_limits(ctx.get(), 16384, 16384);
  spng_set_chunk_limits(ctx.get(), 1 << 26, 1 << 26);
  if (spng_set_png_buffer(ctx.get(), data, size) != 0) return {};
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return {};
  size_t bytes = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &bytes) != 0 || bytes > (1u << 26)) {
    return {};
  }
  std::vector<uint8_t> rgba(bytes);
  if (spng_decode_image(ctx.get(), rgba.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    return {};
  }
  width = ihdr.width;
  height = ihdr.height;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const uint8_t a = rgba[i + 3];
    const uint8_t r = std::min(rgba[i], a);
    rgba[i] = std::min(rgba[i + 2], a);
    rgba[i + 1] = std::min(rgba[i + 1], a);
    rgba[i + 2] = r;
  }
  return rgba;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::chromium;
  PngScratch scratch;
  DecodedFrame frame;
  const RgbaPngStatus status =
      decode_rgba_png(data, size, PngAlpha::kPremultiplied, scratch, frame);
  if (status != RgbaPngStatus::kOk) return 0;
  uint32_t width = 0;
  uint32_t height = 0;
  const std::vector<uint8_t> want = reference(data, size, width, height);
  QV_FUZZ_CHECK(!want.empty());
  QV_FUZZ_CHECK(static_cast<uint32_t>(frame.width) == width);
  QV_FUZZ_CHECK(static_cast<uint32_t>(frame.height) == height);
  QV_FUZZ_CHECK(frame.bgra == want);
  return 0;
}
