/*
 * Checks the byte layout of frame records and how the parser copes with streams that are split,
 * cut short or spoiled. The tests build a stream from generated pixels, and a shared helper feeds
 * it to a fresh parser in pieces of a chosen size and gathers headers, pixels and the final state.
 * Comparing that result with the input shows whether piece borders matter and where parsing
 * stopped.
 */
#include "base/frame_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qv::base {
namespace {

// The size is passed on because a header holds zero bytes, at which a plain C string would end.
std::string header_text(int32_t width, int32_t height) {
  const auto header = encode_frame_header(width, height);
  return std::string(reinterpret_cast<const char*>(header.data()), header.size());
}

// Four bytes a pixel, in a pattern that starts at seed and repeats after 251 bytes; a 17x5 frame
// has 340 bytes, so it wraps once.
std::string pixels_of(int32_t width, int32_t height, char seed) {
  std::string pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, '\0');
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<char>(seed + int(i % 251));
  return pixels;
}

// A record cut short after its header adds to headers but not to pixels, so the two may differ in
// length.
struct Parsed {
  std::vector<FrameHeader> headers;
  std::vector<std::string> pixels;
  bool at_boundary = false;
  FrameError error = FrameError::kNone;
};

// Feeds `stream` in pieces of `piece` bytes, collecting what the parser reports.
Parsed parse(const std::string& stream, std::size_t piece, uint64_t limit = kMaxFramePixelBytes) {
  FrameRecordParser parser(limit);
  Parsed parsed;
  std::string current;
  for (std::size_t at = 0; at < stream.size() && !parser.broken(); at += piece) {
    std::string_view input = std::string_view(stream).substr(at, piece);
    // One call may use only part of a piece, which can hold the end of one record and the start of
    // the next.
    while (!input.empty() && !parser.broken()) {
      const FrameStep step = parser.next(input);
      // A step that used nothing without breaking the parser would repeat forever on the same
      // input.
      EXPECT_TRUE(step.used > 0 || parser.broken());
      input.remove_prefix(step.used);
      if (step.header_done) parsed.headers.push_back(parser.header());
      current.append(step.pixels);
      // Pixels may come in several steps; the exchange hands over the finished frame and leaves
      // current empty for the next.
      if (step.record_done) parsed.pixels.push_back(std::exchange(current, {}));
    }
  }
  parsed.at_boundary = parser.at_boundary();
  parsed.error = parser.error();
  // A broken parser leaves the rest of the stream unread, so these totals hold only for an
  // unbroken one.
  if (!parser.broken()) {
    EXPECT_EQ(parser.records(), parsed.pixels.size());
    EXPECT_EQ(parser.bytes(), stream.size());
  }
  return parsed;
}

TEST(FrameRecord, HeaderIsMagicThenLittleEndianSize) {
  // 1920 is 0x0780 and 1080 is 0x0438, low byte first; the explicit length 12 keeps the zero
  // bytes.
  EXPECT_EQ(header_text(1920, 1080), std::string("QVF1\x80\x07\0\0\x38\x04\0\0", 12));
  EXPECT_EQ(header_text(-2, 0x01020304), std::string("QVF1\xFE\xFF\xFF\xFF\x04\x03\x02\x01", 12));
  std::string record;
  append_frame_record(record, 1, 1, "BGRA");
  EXPECT_EQ(record, header_text(1, 1) + "BGRA");
}

TEST(FrameRecord, RecordsSurviveAnySplitOfTheStream) {
  const std::string a = pixels_of(3, 2, 'a');
  const std::string b = pixels_of(1, 1, 'b');
  const std::string c = pixels_of(17, 5, 'c');
  std::string stream;
  append_frame_record(stream, 3, 2, a);
  append_frame_record(stream, 1, 1, b);
  append_frame_record(stream, 17, 5, c);
  // With a 12-byte header, 12 ends a piece right after the first header and 13 takes one pixel
  // byte along. The first two records fill 52 bytes, so a piece of 100 spans both and the start of
  // the third.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{12}, std::size_t{13},
                                  std::size_t{100}, stream.size()}) {
    SCOPED_TRACE(piece);
    const Parsed parsed = parse(stream, piece);
    ASSERT_EQ(parsed.headers.size(), 3u);
    EXPECT_EQ(parsed.headers[0].width, 3);
    EXPECT_EQ(parsed.headers[0].height, 2);
    EXPECT_EQ(parsed.headers[2].width, 17);
    EXPECT_EQ(parsed.headers[2].height, 5);
    EXPECT_EQ(parsed.pixels, (std::vector<std::string>{a, b, c}));
    EXPECT_TRUE(parsed.at_boundary);
    EXPECT_EQ(parsed.error, FrameError::kNone);
  }
}

TEST(FrameRecord, AStreamCutInsideARecordIsNotAtABoundary) {
  std::string stream;
  append_frame_record(stream, 2, 2, pixels_of(2, 2, 'x'));
  // The record is 12 + 16 = 28 bytes: the cuts fall inside the header, right after it, and one
  // byte before the end.
  for (const std::size_t cut :
       {std::size_t{1}, std::size_t{11}, std::size_t{12}, stream.size() - 1}) {
    const Parsed parsed = parse(stream.substr(0, cut), 4);
    EXPECT_FALSE(parsed.at_boundary) << cut;
    EXPECT_TRUE(parsed.pixels.empty()) << cut;
  }
}

TEST(FrameRecord, UnusableHeadersBreakTheStreamForGood) {
  struct Case {
    const char* name;
    std::string header;
    uint64_t limit;
    FrameError error;
  };
  // The limit counts pixel bytes: 3x3 needs 36, one more than the 35 allowed.
  const std::vector<Case> cases = {
      {"magic", std::string("QVF2\1\0\0\0\1\0\0\0", 12), kMaxFramePixelBytes,
       FrameError::kBadMagic},
      {"zero width", header_text(0, 1), kMaxFramePixelBytes, FrameError::kBadSize},
      {"negative height", header_text(1, -1), kMaxFramePixelBytes, FrameError::kBadSize},
      {"beyond the limit", header_text(16385, 16384), kMaxFramePixelBytes, FrameError::kBadSize},
      {"beyond a small limit", header_text(3, 3), 35, FrameError::kBadSize},
  };
  for (const Case& c : cases) {
    // A good record after the bad header must not be taken for one.
    std::string stream = c.header;
    append_frame_record(stream, 1, 1, "BGRA");
    // The second piece of 7 holds the last five bytes of the bad header and the first two of the
    // good record.
    const Parsed parsed = parse(stream, 7, c.limit);
    EXPECT_EQ(parsed.error, c.error) << c.name;
    EXPECT_TRUE(parsed.headers.empty()) << c.name;
    EXPECT_TRUE(parsed.pixels.empty()) << c.name;
  }
  // The largest frame within the limit is accepted.
  EXPECT_EQ(parse(header_text(16384, 16384), 12).headers.size(), 1u);
  // 36 is exactly what 3x3 needs, so the limit itself is still allowed.
  EXPECT_EQ(parse(header_text(3, 3), 12, 36).headers.size(), 1u);
}

}  // namespace
}  // namespace qv::base
