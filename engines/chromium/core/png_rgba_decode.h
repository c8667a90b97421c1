// The PNGs the browser sends for its frames -- 8-bit RGB or RGBA, not interlaced -- decoded the
// quick way: the IDAT chunks' zlib stream inflated in one call into a reused buffer (libdeflate,
// several times zlib's speed), then each row unfiltered and turned into premultiplied BGRA. Any
// other PNG is not handled here (kNotMine) and goes to the general decoder. Pure; any thread,
// one PngScratch per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/frame_decode.h"

struct libdeflate_decompressor;

namespace qv::chromium {

// What one thread's decoding reuses from frame to frame.
class PngScratch {
 public:
  PngScratch();
  ~PngScratch();
  PngScratch(const PngScratch&) = delete;
  PngScratch& operator=(const PngScratch&) = delete;

  std::vector<uint8_t> png;   // a frame's PNG bytes, decoded from base64
  std::vector<uint8_t> idat;  // the IDAT chunks' data, when there are several
  std::vector<uint8_t> rows;  // the inflated, filtered rows
  std::vector<uint8_t> zero_row;
  libdeflate_decompressor* decompressor() const { return decompressor_.get(); }

 private:
  struct Free {
    void operator()(libdeflate_decompressor* d) const;
  };
  std::unique_ptr<libdeflate_decompressor, Free> decompressor_;
};

enum class RgbaPngStatus { kOk, kNotMine, kBad, kTooLarge };

// Decodes `png` when it is an 8-bit RGB or RGBA PNG without interlacing; every chunk's CRC is
// checked, the inflated data must be exactly the rows the header promises, and every filter byte
// one of the five types.
RgbaPngStatus decode_rgba_png(const uint8_t* png, size_t size, PngAlpha alpha, PngScratch& scratch,
                              DecodedFrame& frame);

}  // namespace qv::chromium
