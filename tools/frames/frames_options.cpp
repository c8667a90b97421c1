/*
 * Turns the argument list into either a filled set of options, an error text or a help request.
 * One pass from left to right records which switches appeared, and the combinations are checked
 * only after it, so the order of switches does not matter. The pass stops at the first argument
 * that is refused or asks for help, so whichever comes first decides the result.
 */
#include "frames_options.h"

#include <charconv>

namespace qv::frames {
namespace {

// from_chars takes no leading space or sign here, so " 5", "+5" and "-5" are refused, as are empty
// text and numbers beyond 64 bits. It stops quietly at the x of "10x", which the ptr test catches.
// Zero is refused because the frame index is later divided by --every.
std::optional<uint64_t> positive_number(const std::string& text) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value == 0) return std::nullopt;
  return value;
}

}  // namespace

const char kFramesUsage[] =
    "usage: qv-frames [--png DIR [--every N] [--first K] | --raw [--straight]]\n"
    "Reads a QVF1 frame stream on standard input and prints a summary on standard error.\n"
    "  --png DIR   write frames as PNG files DIR/frame-NNNNNN.png (straight RGBA),\n"
    "              NNNNNN being the frame's index in the stream\n"
    "  --every N   write only frames whose index is a multiple of N (default 1)\n"
    "  --first K   write at most K files\n"
    "  --raw       write every frame's BGRA pixels, headers stripped, to standard output,\n"
    "              premultiplied as the stream carries them\n"
    "  --straight  with --raw: straight (not premultiplied) BGRA, as ffmpeg's bgra expects\n"
    "              (for example into: ffmpeg -f rawvideo -pix_fmt bgra -s WxH -r FPS -i -)\n";

ParsedOptions parse_frames_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  FramesOptions options;
  bool png = false;
  bool raw = false;
  bool every = false;
  bool first = false;
  bool straight = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
      return parsed;
    }
    if (arg == "--raw") {
      raw = true;
      continue;
    }
    if (arg == "--straight") {
      straight = true;
      continue;
    }
    if (arg != "--png" && arg != "--every" && arg != "--first") {
      parsed.error = "unknown argument: " + arg;
      return parsed;
    }
    if (i + 1 == args.size()) {
      parsed.error = arg + " needs a value";
      return parsed;
    }
    // The next argument is taken as the value whatever it looks like: "--png --raw" names a
    // directory "--raw" and leaves raw mode off.
    const std::string& value = args[++i];
    if (arg == "--png") {
      if (value.empty()) {
        parsed.error = "--png needs a directory";
        return parsed;
      }
      png = true;
      options.png_dir = value;
      continue;
    }
    const std::optional<uint64_t> number = positive_number(value);
    if (!number) {
      parsed.error = arg + " needs a whole number of at least 1, not: " + value;
      return parsed;
    }
    if (arg == "--every") {
      every = true;
      options.every = *number;
    } else {
      first = true;
      options.first = *number;
    }
  }
  if (png && raw) {
    parsed.error = "--png and --raw exclude each other";
    return parsed;
  }
  // The flags are needed because an explicit "--every 1" leaves options.every equal to its
  // default.
  if ((every || first) && !png) {
    parsed.error = "--every and --first go with --png";
    return parsed;
  }
  if (straight && !raw) {
    parsed.error = "--straight goes with --raw";
    return parsed;
  }
  options.raw_alpha = straight ? Alpha::kStraight : Alpha::kPremultiplied;
  options.mode = png ? OutputMode::kPng : raw ? OutputMode::kRaw : OutputMode::kCount;
  parsed.options = options;
  return parsed;
}

}  // namespace qv::frames
