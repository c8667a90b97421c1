// The command line of qv-frames, parsed into what the program does. Pure: no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::frames {

enum class OutputMode {
  kCount,  // read and summarise only
  kPng,    // selected frames as PNG files in a directory
  kRaw,    // every frame's pixels on standard output, headers stripped
};

enum class Alpha {
  kPremultiplied,  // as the stream carries it
  kStraight,       // colours divided by alpha, for tools that expect straight alpha
};

struct FramesOptions {
  OutputMode mode = OutputMode::kCount;
  std::string png_dir;
  // Frames whose index in the stream is a multiple of every are written.
  uint64_t every = 1;
  // At most this many PNG files; no limit when absent.
  std::optional<uint64_t> first;
  // Of the raw output; PNG files are always straight.
  Alpha raw_alpha = Alpha::kPremultiplied;
};

struct ParsedOptions {
  std::optional<FramesOptions> options;
  // Why the arguments were refused; empty when they were taken or help was asked for.
  std::string error;
  bool help = false;
};

// The arguments after the program name.
ParsedOptions parse_frames_options(const std::vector<std::string>& args);

extern const char kFramesUsage[];

}  // namespace qv::frames
