// Test PNGs: written by libspng's encoder and turned into base64 text, as the screencast sends.
#pragma once

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qv::chromium_test {

// Makes PNG pictures in memory and turns them into base64 text. A solid frame starts as one pixel
// repeated, goes through libspng's encoder into a byte vector, and comes out as padded base64. The
// functions share no state, and a failed encoding passes on as an empty vector, which becomes an
// empty string.
inline std::string base64_encode(const std::vector<uint8_t>& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Three bytes make four 6-bit indexes, highest first: "Man" is 0x4D616E, giving 19, 22, 5, 46,
  // so "TWFu".
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    for (int k = 3; k >= 0; --k) out += kAlphabet[(v >> (6 * k)) & 63];
  }
  // One byte left fills two characters, the second with four zero bits at its end: "M" gives
  // "TQ==".
  if (bytes.size() - i == 1) {
    const uint32_t v = uint32_t{bytes[i]} << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    // Two bytes left fill three characters: "Ma" gives "TWE=".
    const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// A PNG of the given colour type and depth from raw samples (an empty vector on failure).
inline std::vector<uint8_t> encode_png(uint32_t width, uint32_t height, uint8_t color_type,
                                       uint8_t depth, const std::vector<uint8_t>& samples,
                                       const std::vector<spng_plte_entry>& palette = {}) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.color_type = color_type;
  ihdr.bit_depth = depth;
  spng_set_ihdr(ctx, &ihdr);
  if (!palette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<uint32_t>(palette.size());
    // The entries array in spng_plte has a fixed size of 256, so the palette must not be longer.
    for (size_t i = 0; i < palette.size(); ++i) plte.entries[i] = palette[i];
    spng_set_plte(ctx, &plte);
  }
  std::vector<uint8_t> out;
  // SPNG_FMT_PNG means the samples already have the layout the header describes, so their length
  // must match it.
  if (spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) ==
      0) {
    size_t size = 0;
    int error = 0;
    auto* png = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
    if (png != nullptr) out.assign(png, png + size);
    // libspng hands this buffer over to the caller, so it is freed here, after the copy.
    std::free(png);
  }
  spng_ctx_free(ctx);
  return out;
}

// A solid w x h image of one premultiplied RGBA colour, as base64 PNG.
inline std::string solid_frame(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> rgba;
  rgba.reserve(size_t{w} * h * 4);
  for (uint32_t i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {r, g, b, a});
  return base64_encode(encode_png(w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, rgba));
}

}  // namespace qv::chromium_test
