// The quick decoder of the browser's PNGs, against PNGs written byte by byte here: each of the
// five row filters (alone and mixed, on RGB and RGBA, one IDAT or several), and chunk by chunk
// the ways a PNG can be damaged. A PNG it does not take goes to the general decoder, whose
// answer must then be the same as for any PNG.
#include "core/png_rgba_decode.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/frame_decode.h"

namespace qv::chromium {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds PNGs from raw pixels and compares what decode_rgba_png makes of them with an answer
// worked out separately. Pixels are filtered row by row, compressed, and wrapped in chunks with
// their lengths and CRCs, while expected_bgra reorders the same pixels directly. One test covers
// the filters, one goes through damaged and unsupported files, and the last keeps a single scratch
// across frames of different shapes.
void put32(Bytes& out, uint32_t v) {
  // Most significant byte first, as PNG stores its integers: 13 becomes 00 00 00 0D.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(Bytes& png, const char* type, const Bytes& data, bool good_crc = true) {
  put32(png, static_cast<uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so these two are gathered first. The
  // length counts the data alone.
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  const uint32_t crc = libdeflate_crc32(0, body.data(), body.size());
  // Flipping one bit is sure to give a wrong CRC while the rest of the chunk stays well formed.
  put32(png, good_crc ? crc : crc ^ 1);
}

Bytes ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, uint8_t interlace = 0) {
  Bytes d;
  put32(d, w);
  put32(d, h);
  // With the two sizes this makes IHDR's 13 bytes; the two zeros are the compression and filter
  // methods.
  d.insert(d.end(), {depth, colour, 0, 0, interlace});
  return d;
}

Bytes zlib(const Bytes& raw) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  // Sized for the worst case, so the compressor can't run out of room; the next line shrinks it to
  // the real length.
  Bytes out(libdeflate_zlib_compress_bound(c, raw.size()));
  out.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// Picks whichever of left, above and upper left is nearest to a + b - c, with ties going to a,
// then b. For a=10, b=20, c=12 the estimate is 18 and the distances are 8, 2 and 6, so b wins. The
// estimate can be negative or above 255, hence int.
uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The rows of `pixels` (w x h, bpp bytes each), each filtered with filters[y % size].
Bytes filtered_rows(const Bytes& pixels, uint32_t w, uint32_t h, size_t bpp,
                    const std::vector<uint8_t>& filters) {
  const size_t row = w * bpp;
  Bytes out;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t f = filters[y % filters.size()];
    // Each row is stored with its filter type in front, so a 4 x 3 RGBA picture gives 3 * (1 + 16)
    // = 51 bytes.
    out.push_back(f);
    for (size_t i = 0; i < row; ++i) {
      const int x = pixels[y * row + i];
      // Neighbours come from the unfiltered pixels, because the decoder predicts from bytes it has
      // already restored. Left means the same channel one pixel back, and neighbours outside the
      // picture count as 0.
      const int a = i >= bpp ? pixels[y * row + i - bpp] : 0;
      const int b = y > 0 ? pixels[(y - 1) * row + i] : 0;
      const int c = y > 0 && i >= bpp ? pixels[(y - 1) * row + i - bpp] : 0;
      int v = x;
      if (f == 1) v = x - a;
      if (f == 2) v = x - b;
      if (f == 3) v = x - (a + b) / 2;
      if (f == 4) v = x - paeth(a, b, c);
      // Differences wrap modulo 256: 5 - 10 is stored as 251, and adding 10 back gives 5. Type 0
      // stores the byte unchanged.
      out.push_back(static_cast<uint8_t>(v));
    }
  }
  return out;
}

const Bytes kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Png {
  Bytes bytes;
};

// A PNG of `pixels` with the given IDAT data split into `parts` chunks.
Bytes build_png(const Bytes& header, const Bytes& idat, size_t parts = 1) {
  Bytes png = kSignature;
  chunk(png, "IHDR", header);
  // Rounded up, so there are never more than `parts` chunks: 10 bytes in 3 parts go as 4, 4 and 2.
  // With more parts than bytes the step is 1, a chunk for each byte. `parts` must not be 0.
  const size_t step = (idat.size() + parts - 1) / parts;
  for (size_t at = 0; at < idat.size(); at += step) {
    chunk(png, "IDAT",
          Bytes(idat.begin() + static_cast<long>(at),
                idat.begin() + static_cast<long>(std::min(idat.size(), at + step))));
  }
  chunk(png, "IEND", {});
  return png;
}

// A busy picture: every byte different from its neighbours, so every filter has work.
Bytes busy_pixels(uint32_t w, uint32_t h, size_t bpp) {
  Bytes p(w * h * bpp);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 37 + (i / 7) * 11);
  if (bpp == 4) {
    for (size_t i = 3; i < p.size(); i += 4) p[i] = 255;  // opaque: the same either way
  }
  return p;
}

// Turns RGB or RGBA into BGRA, with alpha 255 added for RGB: 10, 20, 30 becomes 30, 20, 10, 255.
// Colours are not multiplied by alpha, so for premultiplied output the pixels have to be opaque,
// as busy_pixels makes them.
Bytes expected_bgra(const Bytes& pixels, size_t bpp) {
  Bytes out;
  for (size_t i = 0; i < pixels.size(); i += bpp) {
    out.insert(out.end(),
               {pixels[i + 2], pixels[i + 1], pixels[i], bpp == 4 ? pixels[i + 3] : uint8_t{255}});
  }
  return out;
}

TEST(RgbaPng, EveryFilterTypeAloneAndMixed) {
  struct Case {
    const char* what;
    uint8_t colour;
    std::vector<uint8_t> filters;
    size_t idat_parts;
  };
  const Case cases[] = {
      {"None", 6, {0}, 1},
      {"Sub", 6, {1}, 1},
      {"Up", 6, {2}, 1},
      {"Average", 6, {3}, 1},
      {"Paeth", 6, {4}, 1},
      {"all five, RGBA", 6, {0, 1, 2, 3, 4}, 1},
      {"all five, RGB", 2, {4, 3, 2, 1, 0}, 1},
      {"all five over three IDAT chunks", 6, {2, 4, 1, 3, 0}, 3},
      {"Paeth, RGB, a chunk a byte", 2, {4}, 10000},
  };
  // Eleven rows take a cycle of five filters through twice and once more, so the mixed cases meet
  // each filter below different predecessors' rows.
  const uint32_t w = 13, h = 11;
  for (const Case& c : cases) {
    const size_t bpp = c.colour == 6 ? 4 : 3;
    const Bytes pixels = busy_pixels(w, h, bpp);
    const Bytes png = build_png(ihdr(w, h, 8, c.colour),
                                zlib(filtered_rows(pixels, w, h, bpp, c.filters)), c.idat_parts);
    PngScratch scratch;
    DecodedFrame frame;
    ASSERT_EQ(decode_rgba_png(png.data(), png.size(), PngAlpha::kPremultiplied, scratch, frame),
              RgbaPngStatus::kOk)
        << c.what;
    EXPECT_EQ(frame.width, static_cast<int>(w)) << c.what;
    EXPECT_EQ(frame.height, static_cast<int>(h)) << c.what;
    EXPECT_EQ(frame.bgra, expected_bgra(pixels, bpp)) << c.what;
  }
}

TEST(RgbaPng, DamagedChunksAreRefusedAndOtherKindsLeftToTheGeneralDecoder) {
  const uint32_t w = 4, h = 3;
  const Bytes pixels = busy_pixels(w, h, 4);
  const Bytes rows = filtered_rows(pixels, w, h, 4, {0, 1, 4});
  const Bytes good_idat = zlib(rows);
  // Short and long rows are compressed afresh, so their checksums are right and only the length is
  // off: 50 or 52 bytes where the header calls for 51.
  const Bytes short_rows(rows.begin(), rows.end() - 1);
  Bytes long_rows = rows;
  long_rows.push_back(0);
  Bytes bad_filter = rows;
  // Byte 0 is the first row's filter type; valid types end at 4.
  bad_filter[0] = 5;
  Bytes broken_stream = good_idat;
  // build_png computes the CRC over the damaged data, so the chunk itself looks sound and the
  // refusal has to come from the zlib stream.
  broken_stream[broken_stream.size() / 2] ^= 0x55;
  broken_stream.back() ^= 0x01;  // the Adler-32 as well

  // Starts with the signature and lets the caller append chunks, for orders, omissions and bad
  // CRCs that build_png can't produce.
  const auto with = [&](auto&& edit) {
    Bytes png = kSignature;
    edit(png);
    return png;
  };
  const Bytes good = build_png(ihdr(w, h, 8, 6), good_idat);
  // IEND takes 12 bytes, so cutting 5 leaves its length and three letters of its type.
  Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() - 5));
  Bytes bad_signature = good;
  bad_signature[0] = 0x88;
  Bytes oversized_length = good;
  // The length follows the 8-byte signature, and this is its lowest byte: 13 becomes 255.
  oversized_length[8 + 3] = 0xFF;  // IHDR's length far past the end

  struct Case {
    const char* what;
    Bytes png;
    RgbaPngStatus want;
  };
  const Case cases[] = {
      {"the good one", good, RgbaPngStatus::kOk},
      {"cut short", truncated, RgbaPngStatus::kBad},
      {"not a PNG signature", bad_signature, RgbaPngStatus::kBad},
      {"a chunk longer than the file", oversized_length, RgbaPngStatus::kBad},
      {"IHDR's CRC wrong", with([&](Bytes& p) {
         chunk(p, "IHDR", ihdr(w, h, 8, 6), false);
         chunk(p, "IDAT", good_idat);
         chunk(p, "IEND", {});
       }),
       RgbaPngStatus::kBad},
      {"IDAT's CRC wrong", with([&](Bytes& p) {
         chunk(p, "IHDR", ihdr(w, h, 8, 6));
         chunk(p, "IDAT", good_idat, false);
         chunk(p, "IEND", {});
       }),
       RgbaPngStatus::kBad},
      {"IDAT before IHDR", with([&](Bytes& p) {
         chunk(p, "IDAT", good_idat);
         chunk(p, "IHDR", ihdr(w, h, 8, 6));
         chunk(p, "IEND", {});
       }),
       RgbaPngStatus::kBad},
      {"no IDAT", with([&](Bytes& p) {
         chunk(p, "IHDR", ihdr(w, h, 8, 6));
         chunk(p, "IEND", {});
       }),
       RgbaPngStatus::kBad},
      {"no IEND", with([&](Bytes& p) {
         chunk(p, "IHDR", ihdr(w, h, 8, 6));
         chunk(p, "IDAT", good_idat);
       }),
       RgbaPngStatus::kBad},
      {"rows one byte short", build_png(ihdr(w, h, 8, 6), zlib(short_rows)), RgbaPngStatus::kBad},
      {"rows one byte long", build_png(ihdr(w, h, 8, 6), zlib(long_rows)), RgbaPngStatus::kBad},
      {"a filter type 5", build_png(ihdr(w, h, 8, 6), zlib(bad_filter)), RgbaPngStatus::kBad},
      {"a damaged zlib stream", build_png(ihdr(w, h, 8, 6), broken_stream), RgbaPngStatus::kBad},
      {"zero width", build_png(ihdr(0, h, 8, 6), good_idat), RgbaPngStatus::kBad},
      {"an unknown critical chunk", with([&](Bytes& p) {
         chunk(p, "IHDR", ihdr(w, h, 8, 6));
         // A capital first letter marks a chunk as critical, so a decoder that doesn't know it may
         // not skip it.
         chunk(p, "ABCD", {1, 2});
         chunk(p, "IDAT", good_idat);
         chunk(p, "IEND", {});
       }),
       RgbaPngStatus::kBad},
      {"an unknown ancillary chunk is skipped", with([&](Bytes& p) {
         chunk(p, "IHDR", ihdr(w, h, 8, 6));
         // The small first letter marks it as ancillary, so skipping it is allowed.
         chunk(p, "tEXt", {'a', 0, 'b'});
         chunk(p, "IDAT", good_idat);
         chunk(p, "IEND", {});
       }),
       RgbaPngStatus::kOk},
      {"wider than 16384", build_png(ihdr(16385, 1, 8, 6), good_idat), RgbaPngStatus::kTooLarge},
      {"16-bit", build_png(ihdr(w, h, 16, 6), good_idat), RgbaPngStatus::kNotMine},
      {"grey", build_png(ihdr(w, h, 8, 0), good_idat), RgbaPngStatus::kNotMine},
      {"interlaced", build_png(ihdr(w, h, 8, 6, 1), good_idat), RgbaPngStatus::kNotMine},
      {"RGB with a transparent colour", with([&](Bytes& p) {
         chunk(p, "IHDR", ihdr(w, h, 8, 2));
         chunk(p, "tRNS", {0, 1, 0, 2, 0, 3});
         // These are still RGBA rows, 51 bytes where RGB would need 3 * 13 = 39. The answer must
         // therefore be kNotMine before the length of the rows is judged.
         chunk(p, "IDAT", good_idat);
         chunk(p, "IEND", {});
       }),
       RgbaPngStatus::kNotMine},
  };
  for (const Case& c : cases) {
    PngScratch scratch;
    DecodedFrame frame;
    EXPECT_EQ(decode_rgba_png(c.png.data(), c.png.size(), PngAlpha::kStraight, scratch, frame),
              c.want)
        << c.what;
    // Whatever this decoder leaves, the general one gives its answer for it.
    if (c.want == RgbaPngStatus::kBad) {
      // Only a refusal is asked for; which of its failure codes the general decoder returns is
      // left open.
      EXPECT_NE(decode_png(c.png.data(), c.png.size(), PngAlpha::kStraight, frame),
                DecodeStatus::kOk)
          << c.what;
    }
  }
}

// One scratch serves frames of every size in turn, and a frame after a damaged one decodes.
TEST(RgbaPng, AScratchServesFrameAfterFrame) {
  PngScratch scratch;
  DecodedFrame frame;
  // A filtered row goes from 257 bytes to 13 and back to 257, so sizes or contents left over from
  // the frame before would show.
  for (const auto& [w, h] : {std::pair{64u, 2u}, std::pair{3u, 40u}, std::pair{64u, 2u}}) {
    const Bytes pixels = busy_pixels(w, h, 4);
    const Bytes png = build_png(ihdr(w, h, 8, 6), zlib(filtered_rows(pixels, w, h, 4, {4, 2})));
    Bytes damaged = png;
    // IEND takes the last 12 bytes and IDAT's CRC the 4 before it, so this hits the first byte of
    // the Adler-32 that ends the zlib data. The CRC no longer matches either.
    damaged[damaged.size() - 20] ^= 0x40;
    // The damaged frame goes first, so the good one is decoded with whatever the failure left in
    // scratch and frame.
    EXPECT_EQ(
        decode_rgba_png(damaged.data(), damaged.size(), PngAlpha::kPremultiplied, scratch, frame),
        RgbaPngStatus::kBad);
    ASSERT_EQ(decode_rgba_png(png.data(), png.size(), PngAlpha::kPremultiplied, scratch, frame),
              RgbaPngStatus::kOk);
    EXPECT_EQ(frame.bgra, expected_bgra(pixels, 4)) << w << "x" << h;
  }
}

}  // namespace
}  // namespace qv::chromium
