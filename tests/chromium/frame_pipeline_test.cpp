// The decoding worker: only the newest frame counts, buffers are reused, failures are counted
// and never handed out.
#include "core/frame_pipeline.h"

#include <gtest/gtest.h>

#include "png_fixture.h"

namespace qv::chromium {
namespace {

using chromium_test::solid_frame;

TEST(FramePipeline, HandsOutTheDecodedFrameOnce) {
  FramePipeline pipeline(PngAlpha::kPremultiplied);
  ASSERT_TRUE(pipeline.start().ok());
  // Taking does not wait: with nothing decoded it returns null at once.
  EXPECT_EQ(pipeline.take(), nullptr);
  pipeline.submit(solid_frame(4, 3, 0, 0, 128, 128));
  // Decoding happens on the worker's thread, so each test drains before it takes; without that, a
  // null could just mean the worker had not finished.
  pipeline.drain();
  auto frame = pipeline.take();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 4);
  EXPECT_EQ(frame->height, 3);
  // Half-transparent blue, already premultiplied, keeps its 128, now in the first byte because the
  // output is BGRA.
  EXPECT_EQ(std::vector<uint8_t>(frame->bgra.begin(), frame->bgra.begin() + 4),
            (std::vector<uint8_t>{128, 0, 0, 128}));
  EXPECT_EQ(pipeline.take(), nullptr) << "a frame is handed out once";
}

TEST(FramePipeline, NewestFrameReplacesOneNotYetTaken) {
  FramePipeline pipeline(PngAlpha::kPremultiplied);
  ASSERT_TRUE(pipeline.start().ok());
  const uint8_t shades[] = {10, 20, 30, 40, 50};
  // Nothing is taken between these submits, so however many of the five the worker gets round to
  // decoding, one frame may come out. Byte 2 is red, which carries the shade.
  for (uint8_t shade : shades) pipeline.submit(solid_frame(8, 8, shade, 0, 0, 255));
  pipeline.drain();
  auto frame = pipeline.take();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->bgra[2], 50) << "the last submitted frame wins";
  EXPECT_EQ(pipeline.take(), nullptr);
}

TEST(FramePipeline, RecycledBufferServesTheNextFrame) {
  FramePipeline pipeline(PngAlpha::kPremultiplied);
  ASSERT_TRUE(pipeline.start().ok());
  pipeline.submit(solid_frame(16, 16, 1, 2, 3, 255));
  pipeline.drain();
  auto first = pipeline.take();
  ASSERT_NE(first, nullptr);
  // The address is noted before the frame is moved back into the pipeline. Both frames are 16 by
  // 16, so the returned buffer is large enough for the second one.
  const uint8_t* storage = first->bgra.data();
  pipeline.recycle(std::move(first));
  pipeline.submit(solid_frame(16, 16, 4, 5, 6, 255));
  pipeline.drain();
  auto second = pipeline.take();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->bgra.data(), storage) << "no allocation per frame in the steady state";
  // Blue was 3 in the first frame; 6 shows that the reused buffer holds the new pixels.
  EXPECT_EQ(second->bgra[0], 6);
}

TEST(FramePipeline, DamagedFrameIsCountedAndNotHandedOut) {
  FramePipeline pipeline(PngAlpha::kPremultiplied);
  ASSERT_TRUE(pipeline.start().ok());
  // Spaces are not base64, so this text is refused before there are any PNG bytes to read, and it
  // still counts as a failure.
  pipeline.submit("this is not a png");
  pipeline.drain();
  EXPECT_EQ(pipeline.take(), nullptr);
  EXPECT_EQ(pipeline.failures(), 1u);
  pipeline.submit(solid_frame(2, 2, 9, 9, 9, 255));
  pipeline.drain();
  EXPECT_NE(pipeline.take(), nullptr) << "a good frame after a bad one still arrives";
}

// The same picture by the screencast (premultiplied) and by a screenshot (straight) differs in
// its bytes; held against the kept one, the screenshot's pixels tell it is no new picture.
TEST(FramePipeline, APictureAlikeTheKeptOneInOtherBytesIsDropped) {
  FramePipeline pipeline(PngAlpha::kPremultiplied);
  ASSERT_TRUE(pipeline.start().ok());
  using Compare = FramePipeline::Compare;
  // A frame submitted with kKeep is handed out as usual and also remembered. The comparison must
  // still work after the caller has taken that frame away.
  pipeline.submit(solid_frame(4, 2, 0, 0, 128, 128), PngAlpha::kPremultiplied, Compare::kKeep);
  pipeline.drain();
  ASSERT_NE(pipeline.take(), nullptr);
  // Straight blue 255 at alpha 128 becomes 255 * 128 / 255 = 128, the very pixel kept above, so
  // the comparison has to be made on decoded pixels and not on the submitted text.
  pipeline.submit(solid_frame(4, 2, 0, 0, 255, 128), PngAlpha::kStraight, Compare::kDropIfSame);
  pipeline.drain();
  EXPECT_EQ(pipeline.take(), nullptr) << "the same picture again";
  // A dropped frame has its own counter, which tells it apart from one that failed to decode.
  EXPECT_EQ(pipeline.dropped_as_same(), 1u);
  pipeline.submit(solid_frame(4, 2, 0, 255, 0, 255), PngAlpha::kStraight, Compare::kDropIfSame);
  pipeline.drain();
  auto changed = pipeline.take();
  ASSERT_NE(changed, nullptr) << "another picture goes out";
  EXPECT_EQ(changed->bgra[1], 255);
  // These are the kept frame's pixels once more, but kNone asks for no comparison.
  pipeline.submit(solid_frame(4, 2, 0, 0, 128, 128), PngAlpha::kPremultiplied, Compare::kNone);
  pipeline.drain();
  EXPECT_NE(pipeline.take(), nullptr) << "only a frame asked to be held against it is dropped";
}

}  // namespace
}  // namespace qv::chromium
