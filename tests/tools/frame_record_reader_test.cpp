/*
 * Checks that the reader hands over each frame of a stream exactly and then reports why the stream
 * ended. Most streams are built in memory and fed by FedPipe's thread through a socket; the last
 * test puts the real frame writer on a pipe instead. Table cases cover the ways a stream can end,
 * and the other tests cover the size limit, memory use, offsets and read errors. The expected
 * offsets follow from a record's layout: a 12-byte header, then width * height * 4 bytes of
 * pixels.
 */
#include "frame_record_reader.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bytes_match.h"
#include "embedder/frame_writer.h"
#include "frame_test_streams.h"

namespace qv::frames {
namespace {

// A frame that must come back. Its pixels are not stored but made again by test_pixels from the
// same size and seed.
struct Expected {
  int32_t width;
  int32_t height;
  uint8_t seed;
};

// One row of the table: the frames that must arrive, in order, before `end` is reported. The name
// becomes part of the test's name, so it must be unique and hold only characters that GoogleTest
// accepts there.
struct StreamCase {
  const char* name;
  std::string stream;
  std::vector<Expected> frames;
  ReadStatus end;
};

std::string rec(int32_t w, int32_t h, uint8_t seed) {
  return test_record(w, h, test_pixels(w, h, seed));
}

// An end between records is kEnd, an end inside one is kTruncated. HeaderCut keeps 7 of the 12
// header bytes; PixelsCut drops the last of the 36 bytes (12 + 3 * 2 * 4) of the second record.
// The bad sizes come as bare headers, so they must be refused from the header alone, before a lack
// of pixels could count as truncation.
std::vector<StreamCase> stream_cases() {
  const std::string one = rec(1, 1, 1);
  const std::string two = rec(3, 2, 2);
  return {
      {"Empty", "", {}, ReadStatus::kEnd},
      {"OnePixel", one, {{1, 1, 1}}, ReadStatus::kEnd},
      {"BackToBack",
       one + two + rec(640, 360, 3),
       {{1, 1, 1}, {3, 2, 2}, {640, 360, 3}},
       ReadStatus::kEnd},
      {"HeaderCut", one + two.substr(0, 7), {{1, 1, 1}}, ReadStatus::kTruncated},
      {"PixelsCut", one + two.substr(0, two.size() - 1), {{1, 1, 1}}, ReadStatus::kTruncated},
      {"MagicOnly", "QVF1", {}, ReadStatus::kTruncated},
      {"WrongMagic", "QVF2" + one.substr(4), {}, ReadStatus::kBadMagic},
      {"LowercaseMagic", "qvf1" + one.substr(4), {}, ReadStatus::kBadMagic},
      {"GarbageAfterRecord", one + "garbage and more!", {{1, 1, 1}}, ReadStatus::kBadMagic},
      {"ZeroWidth", test_header(0, 1), {}, ReadStatus::kBadSize},
      {"NegativeHeight", test_header(1, -1), {}, ReadStatus::kBadSize},
      // Far beyond the reader's limit: refused without an attempt to allocate it.
      {"Huge", test_header(0x7fffffff, 0x7fffffff), {}, ReadStatus::kBadSize},
  };
}

class FrameRecordReaderTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FrameRecordReaderTest, ReadsRecordsThenStops) {
  const StreamCase& c = GetParam();
  FedPipe pipe(c.stream);
  FrameRecordReader reader(pipe.read_fd());
  FrameRecord record;
  for (const Expected& e : c.frames) {
    ASSERT_EQ(reader.next(record), ReadStatus::kFrame);
    EXPECT_EQ(record.width, e.width);
    EXPECT_EQ(record.height, e.height);
    EXPECT_EQ(record.pixels, test_pixels(e.width, e.height, e.seed));
  }
  EXPECT_EQ(reader.next(record), c.end) << describe(c.end);
  // The outcome stays.
  EXPECT_EQ(reader.next(record), c.end);
}

INSTANTIATE_TEST_SUITE_P(Streams, FrameRecordReaderTest, ::testing::ValuesIn(stream_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FrameRecordReaderLimitTest, FrameAboveLimitIsRefused) {
  FedPipe pipe(rec(2, 2, 1) + rec(4, 4, 2));
  // The limit counts pixel bytes without the header: the first frame has exactly 16 and passes,
  // the second has 64 and is refused.
  FrameRecordReader reader(pipe.read_fd(), 2 * 2 * 4);
  FrameRecord record;
  EXPECT_EQ(reader.next(record), ReadStatus::kFrame);
  EXPECT_EQ(reader.offset(), 28u);
  EXPECT_EQ(reader.next(record), ReadStatus::kBadSize);
}

// A header is a claim, not a delivery: a stream that claims the largest allowed frame and then
// ends must not cost the whole claim in memory before the truncation is found.
TEST(FrameRecordReaderMemoryTest, ClaimedSizeIsNotTakenBeforeTheBytesArrive) {
  // The header claims 16384 * 16384 * 4 bytes, which is 1 GiB, but only 1000 bytes of pixels
  // follow.
  FedPipe pipe(test_header(16384, 16384) + std::string(1000, '\x7f'));
  FrameRecordReader reader(pipe.read_fd());
  FrameRecord record;
  EXPECT_EQ(reader.next(record), ReadStatus::kTruncated);
  // The bytes of the unfinished frame count as consumed too.
  EXPECT_EQ(reader.offset(), 12u + 1000u);
  // The bound is 64 MiB, a sixteenth of the claim.
  EXPECT_LE(record.pixels.capacity(), size_t{64} << 20);
}

// Frames bigger than the first piece of storage arrive whole and exact, and a smaller frame after
// them reuses the storage.
TEST(FrameRecordReaderMemoryTest, LargeFramesGrowTheStorageAndArriveExact) {
  const std::vector<uint8_t> big = test_pixels(4000, 2200, 9);  // about 35 MB: two growths
  const std::vector<uint8_t> small = test_pixels(5, 3, 4);
  FedPipe pipe(test_record(4000, 2200, big) + test_record(5, 3, small) +
               test_record(4000, 2200, big));
  FrameRecordReader reader(pipe.read_fd());
  FrameRecord record;
  ASSERT_EQ(reader.next(record), ReadStatus::kFrame);
  EXPECT_EQ(record.width, 4000);
  EXPECT_EQ(record.height, 2200);
  EXPECT_TRUE(qv::support::same_bytes(record.pixels, big));
  // The same record is filled again, so its size must drop from 35,200,000 bytes to 60 with
  // nothing of the big frame left behind it.
  ASSERT_EQ(reader.next(record), ReadStatus::kFrame);
  EXPECT_TRUE(qv::support::same_bytes(record.pixels, small));
  ASSERT_EQ(reader.next(record), ReadStatus::kFrame);
  EXPECT_TRUE(qv::support::same_bytes(record.pixels, big));
  EXPECT_EQ(reader.next(record), ReadStatus::kEnd);
}

TEST(FrameRecordReaderOffsetTest, CountsConsumedBytes) {
  FedPipe pipe(rec(2, 1, 1) + rec(1, 1, 2));
  FrameRecordReader reader(pipe.read_fd());
  FrameRecord record;
  EXPECT_EQ(reader.offset(), 0u);
  ASSERT_EQ(reader.next(record), ReadStatus::kFrame);
  // 12 + 2 * 1 * 4 is 20; the second record adds 12 + 4, which makes 36. Finding the end adds
  // nothing.
  EXPECT_EQ(reader.offset(), 20u);
  ASSERT_EQ(reader.next(record), ReadStatus::kFrame);
  EXPECT_EQ(reader.offset(), 36u);
  EXPECT_EQ(reader.next(record), ReadStatus::kEnd);
  EXPECT_EQ(reader.offset(), 36u);
}

TEST(FrameRecordReaderReadErrorTest, BadDescriptorIsAReadError) {
  // No open descriptor has the number -1, so the read itself fails; that must not be reported as
  // an end or a truncation.
  FrameRecordReader reader(-1);
  FrameRecord record;
  EXPECT_EQ(reader.next(record), ReadStatus::kReadError);
}

// The reader takes back exactly what the host's frame writer puts into a pipe.
TEST(FrameRecordReaderWriterTest, ReadsWhatTheFrameWriterWrites) {
  // Writing to a pipe whose reading end is closed raises SIGPIPE, which by default ends the whole
  // test process. Ignored, it becomes a write error.
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &saved), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The two middle sizes have 1,046,528 and 1,048,576 bytes of pixels, just under 1 MiB and
  // exactly 1 MiB.
  const std::vector<Expected> frames = {
      {1, 1, 1}, {1920, 1080, 2}, {512, 511, 3}, {512, 512, 4}, {7, 3, 5}};
  // Writing needs a thread of its own: the 1920x1080 frame alone is 8,294,400 bytes, more than a
  // pipe holds by default, so a blocking writer would wait for a reader that has not started.
  std::thread producer([&] {
    std::shared_ptr<embedder::FrameWriter> writer = embedder::FrameWriter::create(fds[1]);
    for (const Expected& e : frames) {
      const std::vector<uint8_t> pixels = test_pixels(e.width, e.height, e.seed);
      writer->write_frame(e.width, e.height, pixels.data());
    }
    // The writer is let go before its descriptor is closed. The reader can see the end of the
    // stream only once the writing end is closed.
    writer.reset();
    close(fds[1]);
  });
  std::vector<FrameRecord> read;
  FrameRecordReader reader(fds[0]);
  ReadStatus status;
  // push_back copies the record, as next() fills the same one again on the following turn.
  for (FrameRecord record; (status = reader.next(record)) == ReadStatus::kFrame;)
    read.push_back(record);
  producer.join();
  close(fds[0]);
  EXPECT_EQ(status, ReadStatus::kEnd);
  // The counts must agree before the loop indexes both lists.
  ASSERT_EQ(read.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(read[i].width, frames[i].width);
    EXPECT_EQ(read[i].height, frames[i].height);
    EXPECT_TRUE(qv::support::same_bytes(
        read[i].pixels, test_pixels(frames[i].width, frames[i].height, frames[i].seed)));
  }
  sigaction(SIGPIPE, &saved, nullptr);
}

}  // namespace
}  // namespace qv::frames
