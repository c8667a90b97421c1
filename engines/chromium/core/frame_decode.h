// Turning a captured frame (base64 text of a PNG) into the pixels the render handler gets:
// premultiplied BGRA, rows top to bottom, stride width * 4. Pure functions, any thread; the
// frame pipeline runs them on its worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qv::chromium {

// Whether a PNG's colour values are already multiplied by its alpha. The browser's screencast
// sends premultiplied values (rgba(0,0,255,0.5) arrives as 0,0,128,128); its screenshots are
// straight (0,0,255,128).
enum class PngAlpha { kPremultiplied, kStraight };

enum class DecodeStatus { kOk, kBadBase64, kBadPng, kTooLarge };

struct DecodedFrame {
  std::vector<uint8_t> bgra;
  int width = 0;
  int height = 0;
};

// Decodes standard base64 (padding optional, no whitespace). Reuses out's storage.
bool base64_decode(std::string_view text, std::vector<uint8_t>& out);

class PngScratch;

// Decodes a PNG of any colour type and depth into premultiplied BGRA, reusing frame's storage
// and the scratch's: the browser's own kind (8-bit RGB or RGBA) with libdeflate, any other with
// libspng.
DecodeStatus decode_png(const uint8_t* png, size_t size, PngAlpha alpha, PngScratch& scratch,
                        DecodedFrame& frame);
// The general way alone, libspng for every kind (the fallback; benchmarks compare it).
DecodeStatus decode_png_with_spng(const uint8_t* png, size_t size, PngAlpha alpha,
                                  DecodedFrame& frame);
// The same with a scratch of its own (tests).
DecodeStatus decode_png(const uint8_t* png, size_t size, PngAlpha alpha, DecodedFrame& frame);

// Both steps; the scratch keeps the PNG bytes and the decoder's buffers between calls.
DecodeStatus decode_frame(std::string_view base64_png, PngAlpha alpha, PngScratch& scratch,
                          DecodedFrame& frame);

}  // namespace qv::chromium
