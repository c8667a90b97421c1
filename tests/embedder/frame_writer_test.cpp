// The frame writer: record bytes exact and in paint order, each record leaving whole from the
// writer's own thread, partial and interrupted writes absorbed, the first error closing it for
// good with its exact error, back-pressure when both slots wait, and what the last reference
// still writes out.
#include "embedder/frame_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/frame_record.h"
#include "bytes_match.h"

namespace qv::embedder {
namespace {

using qv::support::same_bytes;

// What one write call does: accept up to `limit` bytes, or fail with `error` (0 bytes when
// error is 0 and limit is 0).
struct Outcome {
  size_t limit = SIZE_MAX;
  int error = 0;
};

// Stands in for write(2) and keeps every call and every byte accepted.
struct WriteLog {
  struct Call {
    const void* data;
    size_t size;
  };
  std::mutex lock;
  std::vector<Call> calls;
  std::string bytes;
  // Decides each call by its index; accepts everything when unset.
  std::function<Outcome(size_t index)> policy;

  ssize_t write(const void* data, size_t size) {
    std::lock_guard<std::mutex> guard(lock);
    const size_t index = calls.size();
    calls.push_back({data, size});
    const Outcome outcome = policy ? policy(index) : Outcome{};
    if (outcome.error != 0) {
      errno = outcome.error;
      return -1;
    }
    // A write that succeeds leaves errno as it was: whatever an earlier call left there.
    errno = EAGAIN;
    const size_t accepted = std::min(size, outcome.limit);
    bytes.append(static_cast<const char*>(data), accepted);
    return static_cast<ssize_t>(accepted);
  }

  std::vector<size_t> sizes() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<size_t> out;
    for (const Call& call : calls) out.push_back(call.size);
    return out;
  }
};

std::shared_ptr<FrameWriter> writer_over(const std::shared_ptr<WriteLog>& log) {
  return FrameWriter::create(99, [log](int fd, const void* data, size_t size) -> ssize_t {
    EXPECT_EQ(fd, 99);
    return log->write(data, size);
  });
}

std::vector<uint8_t> pattern_pixels(int32_t width, int32_t height, uint8_t seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(i * 7 + seed + i / 251);
  return pixels;
}

std::string record(int32_t width, int32_t height, const std::vector<uint8_t>& pixels) {
  std::string bytes;
  base::append_frame_record(
      bytes, width, height,
      std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
  return bytes;
}

TEST(FrameWriterTest, OnePixelRecordIsSixteenExactBytes) {
  auto log = std::make_shared<WriteLog>();
  auto writer = writer_over(log);
  const uint8_t pixel[4] = {0x10, 0x20, 0x30, 0x40};
  writer->write_frame(1, 1, pixel);
  writer->wait_until_written();
  const std::string expected("QVF1\x01\x00\x00\x00\x01\x00\x00\x00\x10\x20\x30\x40", 16);
  EXPECT_EQ(log->bytes, expected);
  EXPECT_EQ(log->sizes(), std::vector<size_t>{16});
  EXPECT_TRUE(writer->is_open());
}

TEST(FrameWriterTest, FullHdHeaderIsLittleEndian) {
  auto log = std::make_shared<WriteLog>();
  auto writer = writer_over(log);
  const std::vector<uint8_t> pixels = pattern_pixels(1920, 1080, 3);
  writer->write_frame(1920, 1080, pixels.data());
  writer->wait_until_written();
  ASSERT_EQ(log->bytes.size(), 8294412u);
  EXPECT_EQ(log->bytes.substr(0, 12), std::string("QVF1\x80\x07\x00\x00\x38\x04\x00\x00", 12));
  EXPECT_TRUE(same_bytes(log->bytes, record(1920, 1080, pixels)));
}

// A record is copied whole before write_frame returns, and leaves in one write when the pipe
// takes it all, whatever its size: never from the caller's memory, which the engine reuses.
TEST(FrameWriterTest, EachRecordLeavesWholeFromItsOwnCopy) {
  const std::pair<int32_t, int32_t> sizes[] = {
      {1, 1}, {3, 2}, {512, 511}, {512, 512}, {1920, 1080}};
  for (const auto& [width, height] : sizes) {
    auto log = std::make_shared<WriteLog>();
    auto writer = writer_over(log);
    std::vector<uint8_t> pixels = pattern_pixels(width, height, 1);
    writer->write_frame(width, height, pixels.data());
    const std::string expected = record(width, height, pixels);
    // The caller may paint over its buffer as soon as write_frame returns.
    std::fill(pixels.begin(), pixels.end(), 0xAB);
    writer->wait_until_written();
    EXPECT_TRUE(same_bytes(log->bytes, expected)) << width << "x" << height;
    EXPECT_EQ(log->sizes(), std::vector<size_t>{expected.size()}) << width << "x" << height;
    EXPECT_TRUE(writer->is_open());
  }
}

TEST(FrameWriterTest, RecordsFollowEachOtherDirectly) {
  auto log = std::make_shared<WriteLog>();
  auto writer = writer_over(log);
  const std::vector<uint8_t> a = pattern_pixels(1, 1, 5);
  const std::vector<uint8_t> b = pattern_pixels(2, 3, 9);
  const std::vector<uint8_t> c = pattern_pixels(512, 512, 11);
  const std::vector<uint8_t> d = pattern_pixels(7, 1, 13);
  writer->write_frame(1, 1, a.data());
  writer->write_frame(2, 3, b.data());
  writer->write_frame(512, 512, c.data());
  writer->write_frame(7, 1, d.data());
  writer->wait_until_written();
  EXPECT_TRUE(same_bytes(
      log->bytes, record(1, 1, a) + record(2, 3, b) + record(512, 512, c) + record(7, 1, d)));
  EXPECT_EQ(log->sizes(), (std::vector<size_t>{16, 36, 12 + 1048576, 40}));
}

TEST(FrameWriterTest, NonPositiveSizeOrNullPixelsWriteNothing) {
  auto log = std::make_shared<WriteLog>();
  auto writer = writer_over(log);
  const uint8_t pixel[4] = {};
  writer->write_frame(0, 1, pixel);
  writer->write_frame(1, -1, pixel);
  writer->write_frame(INT32_MIN, INT32_MIN, pixel);
  writer->write_frame(1, 1, nullptr);
  writer->wait_until_written();
  EXPECT_TRUE(log->calls.empty());
  EXPECT_TRUE(writer->is_open());
}

struct ShortWriteCase {
  const char* name;
  std::function<Outcome(size_t)> policy;
};

class FrameWriterShortWriteTest : public ::testing::TestWithParam<ShortWriteCase> {};

// Partial, interrupted and would-block writes are no errors: every byte still arrives, in order.
TEST_P(FrameWriterShortWriteTest, RecordArrivesWhole) {
  auto log = std::make_shared<WriteLog>();
  log->policy = GetParam().policy;
  auto writer = writer_over(log);
  const std::vector<uint8_t> small = pattern_pixels(3, 3, 2);
  const std::vector<uint8_t> large = pattern_pixels(640, 480, 4);
  writer->write_frame(3, 3, small.data());
  writer->write_frame(640, 480, large.data());
  writer->write_frame(3, 3, small.data());
  writer->wait_until_written();
  EXPECT_TRUE(
      same_bytes(log->bytes, record(3, 3, small) + record(640, 480, large) + record(3, 3, small)));
  EXPECT_TRUE(writer->is_open());
}

INSTANTIATE_TEST_SUITE_P(
    Policies, FrameWriterShortWriteTest,
    ::testing::Values(ShortWriteCase{"SevenBytesAtATime",
                                     [](size_t) {
                                       return Outcome{7, 0};
                                     }},
                      ShortWriteCase{"LargeChunks",
                                     [](size_t) {
                                       return Outcome{100000, 0};
                                     }},
                      ShortWriteCase{"InterruptedEveryOtherCall",
                                     [](size_t i) {
                                       return i % 2 == 0 ? Outcome{0, EINTR} : Outcome{999, 0};
                                     }},
                      ShortWriteCase{"InterruptedFirstThree",
                                     [](size_t i) {
                                       return i < 3 ? Outcome{0, EINTR} : Outcome{};
                                     }},
                      // A full non-blocking pipe: the writer waits for room, as for a blocking one.
                      ShortWriteCase{"WouldBlockEveryOtherCall",
                                     [](size_t i) {
                                       return i % 2 == 0 ? Outcome{0, EAGAIN} : Outcome{4096, 0};
                                     }}),
    [](const auto& test) { return std::string(test.param.name); });

struct FailureCase {
  const char* name;
  int32_t width;
  int32_t height;
  std::function<Outcome(size_t)> policy;
  // Calls made until the writer has closed.
  size_t calls;
  // How many leading bytes of the record reach the output.
  size_t bytes_out;
  // What write_status() says afterwards: the error of the write that closed the writer.
  int error;
};

class FrameWriterFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FrameWriterFailureTest, FirstErrorClosesForGood) {
  const FailureCase& c = GetParam();
  auto log = std::make_shared<WriteLog>();
  log->policy = c.policy;
  auto writer = writer_over(log);
  const std::vector<uint8_t> pixels = pattern_pixels(c.width, c.height, 6);
  writer->write_frame(c.width, c.height, pixels.data());
  // Queued behind the failing record: it never goes out, not even a byte.
  writer->write_frame(1, 1, pixels.data());
  writer->wait_until_written();
  EXPECT_FALSE(writer->is_open());
  EXPECT_FALSE(writer->has_room());
  EXPECT_EQ(log->calls.size(), c.calls);
  EXPECT_TRUE(same_bytes(log->bytes, record(c.width, c.height, pixels).substr(0, c.bytes_out)));
  EXPECT_EQ(writer->write_status().error_number(), c.error)
      << std::strerror(writer->write_status().error_number());

  // Closed for good: later paints and the last reference write nothing.
  log->policy = nullptr;
  writer->write_frame(c.width, c.height, pixels.data());
  writer->write_frame(1, 1, pixels.data());
  EXPECT_FALSE(writer->is_open());
  EXPECT_EQ(writer->write_status().error_number(), c.error);
  writer.reset();
  EXPECT_EQ(log->calls.size(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FrameWriterFailureTest,
    ::testing::Values(FailureCase{"BrokenPipe", 1, 1,
                                  [](size_t) {
                                    return Outcome{0, EPIPE};
                                  },
                                  1, 0, EPIPE},
                      // A write that takes no bytes is an error too, whatever errno still holds.
                      FailureCase{"ZeroBytes", 1, 1,
                                  [](size_t) {
                                    return Outcome{0, 0};
                                  },
                                  1, 0, EIO},
                      FailureCase{"InterruptedThenError", 2, 2,
                                  [](size_t i) {
                                    return i == 0 ? Outcome{0, EINTR} : Outcome{0, ENOSPC};
                                  },
                                  2, 0, ENOSPC},
                      // Bytes out before the error stay out; the rest of the record never follows.
                      FailureCase{"PartThenError", 2, 2,
                                  [](size_t i) {
                                    return i == 0 ? Outcome{5, 0} : Outcome{0, EIO};
                                  },
                                  2, 5, EIO},
                      FailureCase{"PartThenZeroBytes", 512, 512,
                                  [](size_t i) {
                                    return i == 0 ? Outcome{1012, 0} : Outcome{0, 0};
                                  },
                                  2, 1012, EIO},
                      FailureCase{"LargeRecordCutShort", 1920, 1080,
                                  [](size_t i) {
                                    return i < 2 ? Outcome{65536, 0} : Outcome{0, EPIPE};
                                  },
                                  3, 131072, EPIPE}),
    [](const auto& test) { return std::string(test.param.name); });

// Stands in for a parent that stops reading: every write waits until the test lets it through.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  size_t allowed = 0;  // writes that may go through
  size_t waiting = 0;  // writes waiting now
  size_t arrived = 0;  // writes that came to the gate so far

  ssize_t write(WriteLog& log, const void* data, size_t size) {
    {
      std::unique_lock<std::mutex> hold(lock);
      ++waiting;
      ++arrived;
      changed.notify_all();
      changed.wait(hold, [this] { return allowed > 0; });
      --allowed;
      --waiting;
    }
    return log.write(data, size);
  }
  void allow(size_t writes) {
    std::lock_guard<std::mutex> hold(lock);
    allowed += writes;
    changed.notify_all();
  }
  void await_waiting() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return waiting > 0; });
  }
  // Until the n-th write has come to the gate: every write before it is over.
  void await_arrived(size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this, n] { return arrived >= n; });
  }
};

// Back-pressure: one record being written and one queued fill the writer; has_room() says so,
// and a third paint waits for a slot instead of being dropped. Records leave in paint order.
TEST(FrameWriterTest, BothSlotsTakenMeansNoRoomAndTheNextPaintWaits) {
  auto log = std::make_shared<WriteLog>();
  auto gate = std::make_shared<Gate>();
  auto writer = FrameWriter::create(99, [log, gate](int, const void* data, size_t size) {
    return gate->write(*log, data, size);
  });
  const std::vector<uint8_t> a = pattern_pixels(8, 8, 1);
  const std::vector<uint8_t> b = pattern_pixels(8, 8, 2);
  const std::vector<uint8_t> c = pattern_pixels(8, 8, 3);
  ASSERT_TRUE(writer->has_room());
  writer->write_frame(8, 8, a.data());
  gate->await_waiting();  // the first record is in its write, which the parent does not take
  EXPECT_TRUE(writer->has_room());
  writer->write_frame(8, 8, b.data());
  EXPECT_FALSE(writer->has_room());
  EXPECT_TRUE(writer->is_open());

  std::atomic<bool> third_returned{false};
  std::thread painter([&] {
    writer->write_frame(8, 8, c.data());
    third_returned = true;
  });
  // Nothing has gone out yet, so the third paint cannot have found a slot.
  EXPECT_FALSE(third_returned.load());
  gate->allow(1);
  painter.join();
  EXPECT_TRUE(third_returned.load());
  gate->allow(2);
  writer->wait_until_written();
  EXPECT_TRUE(same_bytes(log->bytes, record(8, 8, a) + record(8, 8, b) + record(8, 8, c)));
  EXPECT_TRUE(writer->has_room());
}

// A paint waiting for a slot returns when the writer closes instead: nothing is queued then.
TEST(FrameWriterTest, APaintWaitingForRoomReturnsWhenTheWriterCloses) {
  auto log = std::make_shared<WriteLog>();
  log->policy = [](size_t) { return Outcome{0, EPIPE}; };
  auto gate = std::make_shared<Gate>();
  auto writer = FrameWriter::create(99, [log, gate](int, const void* data, size_t size) {
    return gate->write(*log, data, size);
  });
  const std::vector<uint8_t> pixels = pattern_pixels(4, 4, 1);
  writer->write_frame(4, 4, pixels.data());
  gate->await_waiting();
  writer->write_frame(4, 4, pixels.data());
  std::thread painter([&] { writer->write_frame(4, 4, pixels.data()); });
  gate->allow(1);  // the first write fails: the writer closes and the painter is let go
  painter.join();
  EXPECT_FALSE(writer->is_open());
  EXPECT_EQ(writer->write_status().error_number(), EPIPE);
  EXPECT_EQ(log->calls.size(), 1u);
}

// Holders share the writer; the last one to let go writes out what is still queued.
TEST(FrameWriterTest, TheLastReferenceWritesOutWhatIsQueued) {
  auto log = std::make_shared<WriteLog>();
  auto gate = std::make_shared<Gate>();
  auto first = FrameWriter::create(99, [log, gate](int, const void* data, size_t size) {
    return gate->write(*log, data, size);
  });
  auto second = first;
  std::weak_ptr<FrameWriter> watch = first;
  const std::vector<uint8_t> a = pattern_pixels(4, 4, 8);
  const std::vector<uint8_t> b = pattern_pixels(4, 4, 9);
  first->write_frame(4, 4, a.data());
  second->write_frame(4, 4, b.data());
  first.reset();
  // One holder letting go closes nothing.
  ASSERT_TRUE(second->is_open());
  gate->allow(2);
  second.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(same_bytes(log->bytes, record(4, 4, a) + record(4, 4, b)));
  EXPECT_EQ(log->calls.size(), 2u);
}

// Keeps which loans came back, in order.
struct LoanBook {
  std::vector<int> given_back;
  FrameWriter::GiveBack loan(int id) {
    return [this, id] { given_back.push_back(id); };
  }
  void take_from(FrameWriter& writer) {
    for (FrameWriter::GiveBack& give_back : writer.take_finished_loans()) give_back();
  }
};

// Lent pixels leave from the lender's memory itself, after a copied header, in paint order among
// copied records; each loan comes back only once its record is wholly out, and never by the
// writer's own hand.
TEST(FrameWriterTest, LentPixelsLeaveFromTheirOwnMemoryAndComeBackOnceOut) {
  auto log = std::make_shared<WriteLog>();
  auto gate = std::make_shared<Gate>();
  auto writer = FrameWriter::create(99, [log, gate](int, const void* data, size_t size) {
    return gate->write(*log, data, size);
  });
  const std::vector<uint8_t> a = pattern_pixels(640, 480, 1);
  const std::vector<uint8_t> b = pattern_pixels(3, 2, 2);
  const std::vector<uint8_t> c = pattern_pixels(5, 5, 3);
  LoanBook book;
  writer->write_lent_frame(640, 480, a.data(), book.loan(1));
  gate->await_waiting();
  writer->write_frame(3, 2, b.data());
  EXPECT_FALSE(writer->has_room()) << "a lent record takes a slot like a copied one";
  gate->allow(1);  // the header of the lent record: its pixels are still to go
  gate->await_arrived(2);
  book.take_from(*writer);
  EXPECT_TRUE(book.given_back.empty());
  gate->allow(1);          // its pixels
  gate->await_arrived(3);  // the copied record is next
  book.take_from(*writer);
  EXPECT_EQ(book.given_back, std::vector<int>{1});
  writer->write_lent_frame(5, 5, c.data(), book.loan(2));
  gate->allow(3);
  writer->wait_until_written();
  book.take_from(*writer);
  EXPECT_EQ(book.given_back, (std::vector<int>{1, 2}));
  EXPECT_TRUE(same_bytes(log->bytes, record(640, 480, a) + record(3, 2, b) + record(5, 5, c)));
  ASSERT_EQ(log->calls.size(), 5u);
  EXPECT_EQ(log->calls[0].size, 12u);
  EXPECT_EQ(log->calls[1].data, a.data());
  EXPECT_EQ(log->calls[1].size, a.size());
  EXPECT_EQ(log->calls[4].data, c.data());
}

// Loans come back whatever becomes of their record: refused at once, cut short or dropped
// behind a failed write, or lent to a writer that has closed.
TEST(FrameWriterTest, EveryLoanComesBackWhenItsRecordIsRefusedOrLost) {
  auto log = std::make_shared<WriteLog>();
  auto gate = std::make_shared<Gate>();
  log->policy = [](size_t i) { return i == 0 ? Outcome{} : Outcome{0, EPIPE}; };
  auto writer = FrameWriter::create(99, [log, gate](int, const void* data, size_t size) {
    return gate->write(*log, data, size);
  });
  const std::vector<uint8_t> pixels = pattern_pixels(4, 4, 5);
  LoanBook book;
  writer->write_lent_frame(0, 4, pixels.data(), book.loan(1));
  writer->write_lent_frame(4, 4, nullptr, book.loan(2));
  book.take_from(*writer);
  EXPECT_EQ(book.given_back, (std::vector<int>{1, 2}));
  EXPECT_TRUE(log->calls.empty());

  writer->write_lent_frame(4, 4, pixels.data(), book.loan(3));  // its pixels fail to go
  gate->await_waiting();
  writer->write_lent_frame(4, 4, pixels.data(), book.loan(4));  // queued behind: dropped
  gate->allow(2);
  writer->wait_until_written();
  EXPECT_FALSE(writer->is_open());
  EXPECT_EQ(writer->write_status().error_number(), EPIPE);
  writer->write_lent_frame(4, 4, pixels.data(), book.loan(5));
  book.take_from(*writer);
  EXPECT_EQ(book.given_back, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(log->calls.size(), 2u);
  EXPECT_EQ(log->bytes, record(4, 4, pixels).substr(0, 12));
}

// Splits a stream into records; false when it is not whole records back to back.
bool parse_records(const std::string& bytes, std::vector<std::pair<int32_t, int32_t>>& sizes) {
  base::FrameRecordParser parser;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const base::FrameStep step = parser.next(rest);
    if (parser.broken()) return false;
    rest.remove_prefix(step.used);
    // Every pixel byte of a record carries the record's own seed: its width.
    const auto seed = static_cast<char>(static_cast<uint8_t>(parser.header().width));
    if (step.pixels.find_first_not_of(seed) != std::string_view::npos) return false;
    if (step.record_done) sizes.emplace_back(parser.header().width, parser.header().height);
  }
  return parser.at_boundary();
}

TEST(FrameWriterTest, RecordsFromTwoThreadsNeverInterleave) {
  auto log = std::make_shared<WriteLog>();
  log->policy = [](size_t) { return Outcome{4093, 0}; };
  auto writer = writer_over(log);
  const std::vector<uint8_t> small(100 * 100 * 4, 100);
  const std::vector<uint8_t> large(600 * 600 * 4, static_cast<uint8_t>(600));
  auto paint = [&](int32_t side, const std::vector<uint8_t>& pixels) {
    for (int i = 0; i < 10; ++i) writer->write_frame(side, side, pixels.data());
  };
  std::thread a(paint, 100, std::cref(small));
  std::thread b(paint, 600, std::cref(large));
  a.join();
  b.join();
  writer->wait_until_written();
  std::vector<std::pair<int32_t, int32_t>> sizes;
  ASSERT_TRUE(parse_records(log->bytes, sizes));
  EXPECT_EQ(sizes.size(), 20u);
}

TEST(PaintAcceptedTest, OnlyViewPaintsWithPixelsAndPositiveSize) {
  const uint8_t pixel[4] = {};
  struct Case {
    int type;
    const void* buffer;
    int32_t width;
    int32_t height;
    bool accepted;
  };
  const Case cases[] = {
      {0, pixel, 1, 1, true},         {0, pixel, 1920, 1080, true},
      {0, pixel, INT32_MAX, 1, true}, {1, pixel, 1, 1, false},
      {2, pixel, 1, 1, false},        {-1, pixel, 1, 1, false},
      {0, nullptr, 1, 1, false},      {0, pixel, 0, 1, false},
      {0, pixel, 1, 0, false},        {0, pixel, -1, 1, false},
      {0, pixel, 1, -1, false},       {0, pixel, INT32_MIN, INT32_MIN, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paint_accepted(c.type, c.buffer, c.width, c.height), c.accepted)
        << "type " << c.type << " buffer " << c.buffer << " size " << c.width << "x" << c.height;
  }
}

// A real pipe whose reader goes away; SIGPIPE is ignored as the host ignores it.
class FrameWriterPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &saved_), 0);
    ASSERT_EQ(pipe(fds_), 0);
  }
  void TearDown() override {
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
    sigaction(SIGPIPE, &saved_, nullptr);
  }
  // A writer over the pipe that still counts its calls.
  std::shared_ptr<FrameWriter> counting_writer() {
    return FrameWriter::create(fds_[1], [this](int fd, const void* data, size_t size) {
      ++calls_;
      return ::write(fd, data, size);
    });
  }
  void close_reader() {
    close(fds_[0]);
    fds_[0] = -1;
  }

  struct sigaction saved_ {};
  int fds_[2] = {-1, -1};
  size_t calls_ = 0;
};

TEST_F(FrameWriterPipeTest, ReaderGoneBeforeTheRecord) {
  auto writer = counting_writer();
  close_reader();
  const uint8_t pixel[4] = {1, 2, 3, 4};
  writer->write_frame(1, 1, pixel);
  writer->wait_until_written();
  EXPECT_FALSE(writer->is_open());
  EXPECT_EQ(writer->write_status().error_number(), EPIPE);
  const size_t calls = calls_;
  writer->write_frame(1, 1, pixel);
  writer.reset();
  EXPECT_EQ(calls_, calls);
}

TEST_F(FrameWriterPipeTest, ReaderGoneInTheMiddleOfARecord) {
  auto writer = counting_writer();
  const std::vector<uint8_t> pixels = pattern_pixels(1920, 1080, 7);
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    while (received.size() < 100000) {
      const ssize_t n = read(fds_[0], chunk, sizeof chunk);
      if (n <= 0) break;
      received.append(chunk, static_cast<size_t>(n));
    }
    close_reader();
  });
  writer->write_frame(1920, 1080, pixels.data());
  reader.join();
  writer->wait_until_written();
  EXPECT_FALSE(writer->is_open());
  EXPECT_EQ(writer->write_status().error_number(), EPIPE);
  // What arrived is the start of the record, cut short.
  ASSERT_GE(received.size(), 100000u);
  EXPECT_TRUE(same_bytes(received, record(1920, 1080, pixels).substr(0, received.size())));
  const size_t calls = calls_;
  writer->write_frame(1920, 1080, pixels.data());
  writer->write_frame(1, 1, pixels.data());
  EXPECT_FALSE(writer->is_open());
  writer.reset();
  EXPECT_EQ(calls_, calls);
}

TEST_F(FrameWriterPipeTest, RecordArrivesWholeThroughThePipe) {
  auto writer = counting_writer();
  const std::vector<uint8_t> pixels = pattern_pixels(1920, 1080, 9);
  std::string received;
  std::thread reader([&] {
    char chunk[65536];
    for (;;) {
      const ssize_t n = read(fds_[0], chunk, sizeof chunk);
      if (n <= 0) break;
      received.append(chunk, static_cast<size_t>(n));
    }
  });
  writer->write_frame(1920, 1080, pixels.data());
  writer->wait_until_written();
  EXPECT_TRUE(writer->is_open());
  writer.reset();
  close(fds_[1]);
  fds_[1] = -1;
  reader.join();
  EXPECT_EQ(received.size(), 8294412u);
  EXPECT_TRUE(same_bytes(received, record(1920, 1080, pixels)));
}

}  // namespace
}  // namespace qv::embedder
