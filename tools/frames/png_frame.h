// Turns one frame of the stream (premultiplied BGRA) into a PNG image (straight, non-premultiplied
// RGBA, 8 bits a channel) with libspng. Pure functions: no files, no state; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::frames {

// Straight RGBA from premultiplied BGRA: each colour is scaled by 255/alpha, rounded to nearest
// and capped at 255; a pixel with alpha 0 becomes 0,0,0,0. rgba holds pixel_count*4 bytes.
void unpremultiply_bgra_to_rgba(const uint8_t* bgra, size_t pixel_count, uint8_t* rgba);

// The same rule in place, keeping the BGRA order: straight BGRA for tools that read it so
// (ffmpeg's "bgra" is straight).
void unpremultiply_bgra_in_place(uint8_t* bgra, size_t pixel_count);

struct PngImage {
  std::vector<uint8_t> bytes;
  // Empty when the image was encoded; else what libspng said.
  std::string error;
};

// Encodes a frame of width*height premultiplied BGRA pixels (both sizes at least 1).
PngImage encode_png(int32_t width, int32_t height, const uint8_t* bgra);

}  // namespace qv::frames
