/*
 * Turns base64 PNG text into premultiplied BGRA pixels in two steps. decode_frame puts the PNG
 * bytes into the scratch and passes them to decode_png, which tries decode_rgba_png first and goes
 * on to libspng only when that decoder answers kNotMine. The libspng path decodes RGBA into the
 * frame's own buffer, then swaps red and blue and fits the colours to alpha in place. After a
 * status other than kOk the frame may hold a mix of old and new data, so its contents must not be
 * used.
 */
#include "core/frame_decode.h"

#include <spng.h>

#include "core/png_rgba_decode.h"

#include <algorithm>
#include <array>
#include <memory>

namespace qv::chromium {
namespace {

constexpr uint32_t kMaxSide = 16384;

// Digits map to 0..63 and every other byte, '=' included, to 0xFF, so bit 7 alone marks a bad
// character.
constexpr std::array<uint8_t, 256> make_base64_table() {
  std::array<uint8_t, 256> table{};
  for (auto& v : table) v = 0xFF;
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kBase64 = make_base64_table();

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

}  // namespace

bool base64_decode(std::string_view text, std::vector<uint8_t>& out) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A last group of two characters carries one byte and a group of three carries two, but a single
  // character has only 6 bits, too few for a byte. Seven characters give 7 / 4 * 3 + 2 = 5 bytes.
  if (text.size() % 4 == 1) return false;
  out.resize(text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1));
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  uint8_t* dst = out.data();
  size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const uint32_t a = kBase64[in[i]], b = kBase64[in[i + 1]], c = kBase64[in[i + 2]],
                   d = kBase64[in[i + 3]];
    // One test covers all four digits, as valid values stay below 0x80. On failure out keeps its
    // new size and whatever was written so far.
    if ((a | b | c | d) & 0x80) return false;
    const uint32_t v = a << 18 | b << 12 | c << 6 | d;
    *dst++ = static_cast<uint8_t>(v >> 16);
    *dst++ = static_cast<uint8_t>(v >> 8);
    *dst++ = static_cast<uint8_t>(v);
  }
  const size_t rest = text.size() - i;
  if (rest >= 2) {
    const uint32_t a = kBase64[in[i]], b = kBase64[in[i + 1]];
    const uint32_t c = rest == 3 ? kBase64[in[i + 2]] : 0;
    if ((a | b | c) & 0x80) return false;
    const uint32_t v = a << 18 | b << 12 | c << 6;
    *dst++ = static_cast<uint8_t>(v >> 16);
    if (rest == 3) *dst++ = static_cast<uint8_t>(v >> 8);
  }
  return true;
}

DecodeStatus decode_png(const uint8_t* png, size_t size, PngAlpha alpha, PngScratch& scratch,
                        DecodedFrame& frame) {
  switch (decode_rgba_png(png, size, alpha, scratch, frame)) {
    case RgbaPngStatus::kOk:
      return DecodeStatus::kOk;
    case RgbaPngStatus::kBad:
      return DecodeStatus::kBadPng;
    case RgbaPngStatus::kTooLarge:
      return DecodeStatus::kTooLarge;
    case RgbaPngStatus::kNotMine:
      break;
  }
  return decode_png_with_spng(png, size, alpha, frame);
}

DecodeStatus decode_png_with_spng(const uint8_t* png, size_t size, PngAlpha alpha,
                                  DecodedFrame& frame) {
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  if (!ctx) return DecodeStatus::kBadPng;
  // Set before the header is read, so that an oversized image is refused before its pixel buffer
  // is allocated.
  spng_set_image_limits(ctx.get(), kMaxSide, kMaxSide);
  if (spng_set_png_buffer(ctx.get(), png, size) != 0) return DecodeStatus::kBadPng;
  spng_ihdr ihdr{};
  const int ihdr_status = spng_get_ihdr(ctx.get(), &ihdr);
  if (ihdr_status == SPNG_EWIDTH || ihdr_status == SPNG_EHEIGHT ||
      ihdr_status == SPNG_EUSER_WIDTH || ihdr_status == SPNG_EUSER_HEIGHT) {
    return DecodeStatus::kTooLarge;
  }
  if (ihdr_status != 0) return DecodeStatus::kBadPng;
  size_t bytes = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &bytes) != 0) return DecodeStatus::kBadPng;
  frame.bgra.resize(bytes);
  // SPNG_DECODE_TRNS turns tRNS transparency into alpha; the buffer holds RGBA until the loops
  // below reorder it.
  if (spng_decode_image(ctx.get(), frame.bgra.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) !=
      0) {
    return DecodeStatus::kBadPng;
  }
  frame.width = static_cast<int>(ihdr.width);
  frame.height = static_cast<int>(ihdr.height);
  uint8_t* p = frame.bgra.data();
  uint8_t* const end = p + bytes;
  if (alpha == PngAlpha::kPremultiplied) {
    // The browser's rounding can leave a colour a step above its alpha, which no premultiplied
    // pixel may be: it is clamped on the way.
    for (; p != end; p += 4) {
      const uint8_t a = p[3];
      // Red is kept aside because the next line overwrites p[0] with blue.
      const uint8_t r = std::min(p[0], a);
      p[0] = std::min(p[2], a);
      p[1] = std::min(p[1], a);
      p[2] = r;
    }
  } else {
    for (; p != end; p += 4) {
      const uint32_t a = p[3];
      const uint32_t r = p[0], g = p[1], b = p[2];
      // Rounded c * a / 255.
      auto mul = [a](uint32_t c) {
        // Avoids a division: c = 255 and a = 128 give t = 32768, then (32768 + 128) >> 8 = 128.
        const uint32_t t = c * a + 128;
        return static_cast<uint8_t>((t + (t >> 8)) >> 8);
      };
      p[0] = mul(b);
      p[1] = mul(g);
      p[2] = mul(r);
    }
  }
  return DecodeStatus::kOk;
}

DecodeStatus decode_png(const uint8_t* png, size_t size, PngAlpha alpha, DecodedFrame& frame) {
  PngScratch scratch;
  return decode_png(png, size, alpha, scratch, frame);
}

DecodeStatus decode_frame(std::string_view base64_png, PngAlpha alpha, PngScratch& scratch,
                          DecodedFrame& frame) {
  if (!base64_decode(base64_png, scratch.png)) return DecodeStatus::kBadBase64;
  return decode_png(scratch.png.data(), scratch.png.size(), alpha, scratch, frame);
}

}  // namespace qv::chromium
