// Which exported buffers the engine paints: only premultiplied B,G,R,A of the view's size, with
// rows packed together first when the buffer pads them.
#include <gtest/gtest.h>

#include "case_names.h"
#include "core/frame_check.h"

namespace qv::webkit {
namespace {

struct Case {
  const char* name;
  ShmLayout layout;
  FrameVerdict verdict;
};

constexpr uint32_t kXrgb8888 = 1;
constexpr uint32_t kAbgr8888 = 0x34324241;  // a fourcc code: same size, other channel order

const Case kCases[] = {
    {"exact view size and packed rows", {kShmFormatArgb8888, 320, 240, 1280}, FrameVerdict::kPaint},
    {"padded rows", {kShmFormatArgb8888, 320, 240, 1344}, FrameVerdict::kPaintPacked},
    {"opaque format", {kXrgb8888, 320, 240, 1280}, FrameVerdict::kWrongFormat},
    {"other channel order", {kAbgr8888, 320, 240, 1280}, FrameVerdict::kWrongFormat},
    {"narrower than the view", {kShmFormatArgb8888, 319, 240, 1276}, FrameVerdict::kWrongSize},
    {"taller than the view", {kShmFormatArgb8888, 320, 241, 1280}, FrameVerdict::kWrongSize},
    {"stride shorter than a row", {kShmFormatArgb8888, 320, 240, 1276}, FrameVerdict::kWrongSize},
    {"empty", {kShmFormatArgb8888, 0, 0, 0}, FrameVerdict::kWrongSize},
    {"negative size", {kShmFormatArgb8888, -320, 240, 1280}, FrameVerdict::kWrongSize},
};

class FrameCheckTest : public ::testing::TestWithParam<Case> {};

TEST_P(FrameCheckTest, VerdictForA320x240View) {
  const Case& c = GetParam();
  EXPECT_EQ(check_frame(c.layout, 320, 240), c.verdict);
  EXPECT_EQ(paintable(check_frame(c.layout, 320, 240)),
            c.verdict == FrameVerdict::kPaint || c.verdict == FrameVerdict::kPaintPacked);
}

INSTANTIATE_TEST_SUITE_P(Buffers, FrameCheckTest, ::testing::ValuesIn(kCases),
                         qv::support::NameField());

// Three rows of two pixels, each row followed by 8 bytes of padding that must not be painted.
TEST(PackRows, PaddedRowsArePackedWithoutTheirPadding) {
  const ShmLayout layout{kShmFormatArgb8888, 2, 3, 16};
  std::vector<uint8_t> buffer(16 * 3, 0xEE);
  for (size_t y = 0; y < 3; ++y) {
    for (size_t x = 0; x < 8; ++x) buffer[y * 16 + x] = static_cast<uint8_t>(10 * y + x);
  }
  std::vector<uint8_t> packed;
  pack_rows(buffer.data(), layout, packed);
  const std::vector<uint8_t> expected = {0,  1,  2,  3,  4,  5,  6,  7,  10, 11, 12, 13,
                                         14, 15, 16, 17, 20, 21, 22, 23, 24, 25, 26, 27};
  EXPECT_EQ(packed, expected);
}

}  // namespace
}  // namespace qv::webkit
