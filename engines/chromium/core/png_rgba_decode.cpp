/*
 * Turns a PNG held in memory into premultiplied BGRA pixels in a DecodedFrame. One pass over the
 * chunks checks their CRCs, reads the header and gathers the compressed data; that is inflated
 * into scratch.rows, where each row is unfiltered in place before it is converted into the frame.
 * Rows go top to bottom, since a filter may read the finished row above. The frame is first
 * touched after inflation has succeeded, so a bad filter byte found later leaves it partly
 * written.
 */
#include "core/png_rgba_decode.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qv::chromium {
namespace {

// At this limit an RGBA row is 65536 bytes plus its filter byte, and all rows together come to
// 1,073,758,208 bytes.
constexpr uint32_t kMaxSide = 16384;
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG integers are big-endian: 00 00 01 02 gives 258. The caller must have checked that four bytes
// are there.
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool is_type(const uint8_t* type, const char (&name)[5]) {
  return std::memcmp(type, name, 4) == 0;
}

// Picks whichever of left, above and upper left is nearest to a + b - c; ties must go to a, then
// b, as the encoder did. With a=50, b=60, c=52 the estimate is 58, the distances are 8, 2 and 6,
// and b wins.
uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes one row's filter in place; `prior` is the row above, already unfiltered (zeros for the
// first). `bpp`: bytes a pixel.
bool unfilter(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t bytes, size_t bpp) {
  switch (filter) {
    case 0:
      return true;
    case 1:
      // The first pixel has no left neighbour and stays as it is. Going left to right matters,
      // since row[i - bpp] must already be unfiltered; sums wrap, so 200 + 100 gives 44.
      for (size_t i = bpp; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      return true;
    case 3:
      for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
      for (size_t i = bpp; i < bytes; ++i) {
        // The sum is an int, so 255 + 255 keeps its ninth bit until it is halved.
        row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + prior[i]) >> 1));
      }
      return true;
    case 4:
      // With left and upper left both zero the predictor always comes out as the byte above.
      for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      for (size_t i = bpp; i < bytes; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + paeth(row[i - bpp], prior[i], prior[i - bpp]));
      }
      return true;
    default:
      return false;
  }
}

// Rounded c * a / 255.
uint8_t multiply(uint32_t c, uint32_t a) {
  // Rounds without dividing: c=200, a=128 gives t=25728, then (25728 + 100) >> 8 = 100.
  const uint32_t t = c * a + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

void to_bgra(const uint8_t* row, size_t width, bool has_alpha, PngAlpha alpha, uint8_t* out) {
  if (!has_alpha) {
    for (size_t x = 0; x < width; ++x, row += 3, out += 4) {
      out[0] = row[2];
      out[1] = row[1];
      out[2] = row[0];
      out[3] = 255;
    }
    return;
  }
  if (alpha == PngAlpha::kPremultiplied) {
    // The browser's rounding can leave a colour a step above its alpha, which no premultiplied
    // pixel may be: it is clamped on the way.
    for (size_t x = 0; x < width; ++x, row += 4, out += 4) {
      const uint8_t a = row[3];
      out[0] = std::min(row[2], a);
      out[1] = std::min(row[1], a);
      out[2] = std::min(row[0], a);
      out[3] = a;
    }
    return;
  }
  for (size_t x = 0; x < width; ++x, row += 4, out += 4) {
    const uint32_t a = row[3];
    out[0] = multiply(row[2], a);
    out[1] = multiply(row[1], a);
    out[2] = multiply(row[0], a);
    out[3] = static_cast<uint8_t>(a);
  }
}

}  // namespace

// The allocation can fail and leave null; decode_rgba_png then answers kNotMine, as the picture
// itself may be fine.
PngScratch::PngScratch() : decompressor_(libdeflate_alloc_decompressor()) {}
PngScratch::~PngScratch() = default;

void PngScratch::Free::operator()(libdeflate_decompressor* d) const {
  libdeflate_free_decompressor(d);
}

RgbaPngStatus decode_rgba_png(const uint8_t* png, size_t size, PngAlpha alpha, PngScratch& scratch,
                              DecodedFrame& frame) {
  if (size < sizeof kSignature || std::memcmp(png, kSignature, sizeof kSignature) != 0) {
    return RgbaPngStatus::kBad;
  }
  if (scratch.decompressor() == nullptr) return RgbaPngStatus::kNotMine;
  size_t at = sizeof kSignature;
  uint32_t width = 0;
  uint32_t height = 0;
  bool has_alpha = false;
  bool header = false;
  bool ended = false;
  const uint8_t* first_idat = nullptr;
  size_t first_idat_size = 0;
  size_t idat_chunks = 0;
  scratch.idat.clear();
  while (!ended) {
    // Length, type and CRC take 12 bytes even in an empty chunk. Data that runs out before IEND
    // ends here.
    if (size - at < 12) return RgbaPngStatus::kBad;
    const uint32_t length = be32(png + at);
    const uint8_t* type = png + at + 4;
    // Subtracting on the known side keeps a huge length from overflowing: with 30 bytes left, at
    // most 18 may be data.
    if (length > size - at - 12) return RgbaPngStatus::kBad;
    const uint8_t* data = type + 4;
    const uint32_t crc = be32(data + length);
    if (libdeflate_crc32(0, type, length + 4u) != crc) return RgbaPngStatus::kBad;
    at += 12 + static_cast<size_t>(length);
    if (!header) {
      if (!is_type(type, "IHDR") || length != 13) return RgbaPngStatus::kBad;
      width = be32(data);
      height = be32(data + 4);
      const uint8_t depth = data[8], colour = data[9];
      if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu ||
          data[10] != 0 || data[11] != 0 || data[12] > 1) {
        return RgbaPngStatus::kBad;
      }
      if (depth != 8 || (colour != 2 && colour != 6) || data[12] != 0) {
        return RgbaPngStatus::kNotMine;
      }
      if (width > kMaxSide || height > kMaxSide) return RgbaPngStatus::kTooLarge;
      has_alpha = colour == 6;
      header = true;
    } else if (is_type(type, "IDAT")) {
      // A single IDAT chunk is inflated straight from `png`. Only when a second one arrives is the
      // first copied, so that the stream lies joined and in order.
      if (idat_chunks == 1) scratch.idat.assign(first_idat, first_idat + first_idat_size);
      if (idat_chunks == 0) {
        first_idat = data;
        first_idat_size = length;
      } else {
        scratch.idat.insert(scratch.idat.end(), data, data + length);
      }
      ++idat_chunks;
    } else if (is_type(type, "IEND")) {
      ended = true;
    } else if (is_type(type, "tRNS") || is_type(type, "PLTE")) {
      // A transparent colour, or a palette beside true colour: the general decoder's to read.
      return RgbaPngStatus::kNotMine;
    } else if ((type[0] & 0x20) == 0) {
      // An upper-case first letter marks a critical chunk, a second IHDR included; lower-case ones
      // such as tEXt are skipped.
      return RgbaPngStatus::kBad;  // a critical chunk this decoder does not know
    }
  }
  if (idat_chunks == 0) return RgbaPngStatus::kBad;
  const uint8_t* zlib = idat_chunks == 1 ? first_idat : scratch.idat.data();
  const size_t zlib_size = idat_chunks == 1 ? first_idat_size : scratch.idat.size();

  const size_t bpp = has_alpha ? 4 : 3;
  const size_t row_bytes = static_cast<size_t>(width) * bpp;
  // Each row is preceded by its filter byte: 100 x 50 RGB makes a stride of 301 and 15050 bytes in
  // all.
  const size_t stride = row_bytes + 1;
  const size_t inflated = stride * height;
  scratch.rows.resize(inflated);
  size_t produced = 0;
  // A stream that is too long fails for want of room; one that is too short succeeds, and only
  // `produced` shows it.
  if (libdeflate_zlib_decompress(scratch.decompressor(), zlib, zlib_size, scratch.rows.data(),
                                 inflated, &produced) != LIBDEFLATE_SUCCESS ||
      produced != inflated) {
    return RgbaPngStatus::kBad;
  }
  frame.width = static_cast<int>(width);
  frame.height = static_cast<int>(height);
  frame.bgra.resize(static_cast<size_t>(width) * height * 4);
  // The row above the first is zeros.
  scratch.zero_row.assign(row_bytes, 0);
  const uint8_t* prior = scratch.zero_row.data();
  for (size_t y = 0; y < height; ++y) {
    uint8_t* line = scratch.rows.data() + y * stride;
    if (!unfilter(line[0], line + 1, prior, row_bytes, bpp)) return RgbaPngStatus::kBad;
    to_bgra(line + 1, width, has_alpha, alpha, frame.bgra.data() + y * width * 4);
    // The unfiltered row stays in scratch.rows because the next row's filter may read it.
    prior = line + 1;
  }
  return RgbaPngStatus::kOk;
}

}  // namespace qv::chromium
