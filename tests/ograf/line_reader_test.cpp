/*
 * Drives LineReader over real descriptors, with each test controlling the writing end. The table
 * tests go through read_all, which sends all the input, closes the writer and collects outcome and
 * line pairs until the stream is done. The deadline tests keep the writer open instead, so that
 * time alone can stop the reader, and the last test swaps the socket for a pipe to provoke a
 * failure.
 */
#include "ograf/line_reader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "ograf_test_support.h"

namespace qv::ograf {
namespace {

using base::UniqueFd;

using Outcome = LineReader::Outcome;
using std::chrono::steady_clock;

struct Pair {
  UniqueFd reader, writer;
};

Pair socket_pair() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

struct Read {
  Outcome status;
  std::string line;
  bool operator==(const Read&) const = default;
};

// Feeds `input`, closes the writing end, and reads lines with `max` until the stream is done.
std::vector<Read> read_all(const std::string& input, std::size_t max) {
  Pair pair = socket_pair();
  // Everything is sent before the first read, so the input must fit in the socket's buffer; with
  // nobody reading yet, a larger one could block here.
  EXPECT_TRUE(testing::send_all(pair.writer.get(), input));
  // Closing the writer marks the end of the stream. Left open, the final read would wait for the
  // deadline.
  pair.writer.reset();
  LineReader reader(pair.reader.get(), steady_clock::now() + std::chrono::seconds(10));
  std::vector<Read> reads;
  std::string line;
  for (;;) {
    const Outcome status = reader.read_line(line, max);
    reads.push_back({status, line});
    // An empty kLine means end of stream. A blank input line still carries its "\n", so it does
    // not stop the loop.
    if (status != Outcome::kLine || line.empty()) return reads;
  }
}

void PrintTo(const Read& r, std::ostream* os) {
  *os << static_cast<int>(r.status) << ":" << ::testing::PrintToString(r.line);
}

TEST(LineReaderTest, SplitsAfterEachLineFeed) {
  const Outcome kLine = Outcome::kLine;
  struct Case {
    std::string input;
    std::size_t max;
    std::vector<Read> reads;
  };
  const std::vector<Case> cases = {
      {"", 100, {{kLine, ""}}},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n",
       100,
       {{kLine, "GET / HTTP/1.1\r\n"}, {kLine, "Host: x\r\n"}, {kLine, "\r\n"}, {kLine, ""}}},
      {"a\nb", 100, {{kLine, "a\n"}, {kLine, "b"}, {kLine, ""}}},
      {"\n\n", 100, {{kLine, "\n"}, {kLine, "\n"}, {kLine, ""}}},
      // The limit counts the line feed.
      {"abcd\nabcde\n", 5, {{kLine, "abcd\n"}, {Outcome::kTooLong, "abcde"}}},
      {"abcdefgh", 5, {{Outcome::kTooLong, "abcde"}}},
      {"abcd", 5, {{kLine, "abcd"}, {kLine, ""}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_all(c.input, c.max), c.reads) << ::testing::PrintToString(c.input);
  }
}

// The first line is 20001 bytes with its line feed, under the 30000 limit; the second is ended by
// the stream, and the third read is the empty one. With a limit of 10000 the first read already
// ends read_all.
TEST(LineReaderTest, LinesLongerThanTheBufferAreJoined) {
  const std::string longer(20000, 'x');
  const auto reads = read_all(longer + "\n" + longer, 30000);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].line, longer + "\n");
  EXPECT_EQ(reads[1].line, longer);
  const auto too_long = read_all(longer + "\n", 10000);
  ASSERT_EQ(too_long.size(), 1u);
  EXPECT_EQ(too_long[0].status, Outcome::kTooLong);
}

TEST(LineReaderTest, ASilentPeerRunsIntoTheDeadline) {
  Pair pair = socket_pair();
  ASSERT_TRUE(testing::send_all(pair.writer.get(), "GET / HTTP/1.1\r\npartial"));
  LineReader reader(pair.reader.get(), steady_clock::now() + std::chrono::milliseconds(200));
  std::string line;
  EXPECT_EQ(reader.read_line(line, 100), Outcome::kLine);
  EXPECT_EQ(line, "GET / HTTP/1.1\r\n");
  // The writer stays open and silent: only the deadline can end this read.
  EXPECT_EQ(reader.read_line(line, 100), Outcome::kError);
}

TEST(LineReaderTest, TheDeadlineCoversAllLinesTogether) {
  Pair pair = socket_pair();
  LineReader reader(pair.reader.get(), steady_clock::now() + std::chrono::milliseconds(300));
  // A trickle of complete lines, each well within the deadline on its own.
  std::thread trickle([fd = pair.writer.get()] {
    for (int i = 0; i < 40; ++i) {
      if (!testing::send_all(fd, "X: y\r\n")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  });
  std::string line;
  int lines = 0;
  while (reader.read_line(line, 100) == Outcome::kLine) ++lines;
  // Closing the reading end makes the thread's next send fail, so the join need not wait for the
  // remaining lines.
  pair.reader.reset();
  trickle.join();
  EXPECT_GT(lines, 0);
  EXPECT_LT(lines, 40);
}

TEST(LineReaderTest, AReadErrorIsReported) {
  // A pipe is readable but recv(2) refuses it: the failure must surface as an error.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const UniqueFd read_end(fds[0]), write_end(fds[1]);
  // A complete line is already waiting, so the error cannot come from missing data or the
  // deadline.
  ASSERT_EQ(::write(write_end.get(), "GET /\n", 6), 6);
  LineReader reader(read_end.get(), steady_clock::now() + std::chrono::seconds(10));
  std::string line = "old";
  EXPECT_EQ(reader.read_line(line, 100), Outcome::kError);
}

}  // namespace
}  // namespace qv::ograf
