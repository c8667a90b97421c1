/*
 * Feeds bytes through real descriptors to run_command_reader and checks which lines come out of
 * the command channel. Most cases go through read_through_pipe: a writer thread fills the pipe
 * while the reader runs on the calling thread, and the channel is drained once both have finished.
 * The other tests hold the descriptor or the receiver themselves to provoke a failing read, a
 * missing receiver, signals or an empty non-blocking pipe. Where a reader is meant to reach the
 * end of its input, the write end must be closed before the test drains or joins.
 */
#include "control/command_reader.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::control {
namespace {

// Names each table row after its `name` field.
struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& row) const {
    return row.param.name;
  }
};

// One pipe; both ends closed on scope exit unless taken.
class Pipe {
 public:
  explicit Pipe(int flags = 0) {
    int fds[2];
    if (::pipe2(fds, flags | O_CLOEXEC) == 0) {
      read_end_ = fds[0];
      write_end_ = fds[1];
    }
  }
  ~Pipe() {
    close_write();
    if (read_end_ >= 0) ::close(read_end_);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return read_end_ >= 0; }
  int read_end() const { return read_end_; }
  int write_end() const { return write_end_; }
  // Resetting to -1 makes a second call harmless; the destructor calls this again after a test has
  // closed the end itself.
  void close_write() {
    if (write_end_ >= 0) ::close(write_end_);
    write_end_ = -1;
  }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

// write(2) may take only part of the bytes, so each pass drops what went in and goes on with the
// rest. An interrupted write is repeated; any other error, including EAGAIN from a full
// non-blocking pipe, gives false. Empty input gives true without a write.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// An empty channel is polled with short sleeps. The only way out is a disconnected channel, so a
// sender still held somewhere keeps this loop running.
std::vector<std::string> drain_until_disconnected(CommandReceiver& receiver) {
  std::vector<std::string> lines;
  for (;;) {
    ReceiveResult result = receiver.try_receive();
    if (result.status == ReceiveStatus::disconnected) return lines;
    if (result.status == ReceiveStatus::line) {
      lines.push_back(std::move(result.line));
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
}

// Writes `chunks` one write(2) each from a writer thread, closes the write end, and runs
// the reader on the calling thread; returns what the channel delivered.
std::vector<std::string> read_through_pipe(const std::vector<std::string>& chunks,
                                           int pipe_flags = 0) {
  Pipe pipe(pipe_flags);
  EXPECT_TRUE(pipe.ok());
  auto [sender, receiver] = make_command_channel();
  // Writing needs its own thread because a pipe holds a limited amount: several megabytes written
  // before the reader starts would block for good.
  std::thread writer([&pipe, &chunks] {
    for (const std::string& chunk : chunks) {
      if (!write_all(pipe.write_end(), chunk)) break;
    }
    // Reached even after a failed write, since the reader would otherwise wait for more input.
    pipe.close_write();
  });
  run_command_reader(std::move(sender), pipe.read_end());
  writer.join();
  return drain_until_disconnected(receiver);
}

struct SplitCase {
  const char* name;
  std::vector<std::string> chunks;  // each chunk is one write
  std::vector<std::string> lines;
};

void PrintTo(const SplitCase& row, std::ostream* out) {
  *out << row.name;
}

class LineSplitting : public testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitting, WholeInputAtOnce) {
  std::string whole;
  for (const std::string& chunk : GetParam().chunks) whole += chunk;
  EXPECT_EQ(read_through_pipe({whole}), GetParam().lines);
}

// O_DIRECT makes the pipe deliver each write as its own read, so lines, CR LF pairs and
// multi-byte characters split across reads exactly where the chunks split them.
TEST_P(LineSplitting, ChunkPerRead) {
  EXPECT_EQ(read_through_pipe(GetParam().chunks, O_DIRECT), GetParam().lines);
}

// Puts a read boundary after every byte: "play\nstop\n" goes in as ten writes. Each string is
// built from a count and a character, so a NUL byte survives too.
TEST_P(LineSplitting, BytePerRead) {
  std::vector<std::string> bytes;
  for (const std::string& chunk : GetParam().chunks) {
    for (char c : chunk) bytes.emplace_back(1, c);
  }
  EXPECT_EQ(read_through_pipe(bytes, O_DIRECT), GetParam().lines);
}

using Lines = std::vector<std::string>;

// One CR directly before an LF goes with it, so "a\r\r\n" gives "a\r", while a CR at the end of
// input stays. A last line without LF counts, but a final LF adds no empty line. Invalid UTF-8
// ends the reading and drops the whole line that holds it: "one\ntw\xFFo\nthree\n" delivers only
// "one".
INSTANTIATE_TEST_SUITE_P(
    Table, LineSplitting,
    testing::Values(
        SplitCase{"no_input", {}, Lines{}},
        SplitCase{"lf_lines", {"play\nstop\n"}, Lines{"play", "stop"}},
        SplitCase{"crlf_lines", {"play\r\nstop\r\n"}, Lines{"play", "stop"}},
        SplitCase{"crlf_split_across_reads", {"play\r", "\nstop\r", "\n"}, Lines{"play", "stop"}},
        SplitCase{"cr_in_middle_kept", {"a\rb\n"}, Lines{"a\rb"}},
        SplitCase{"only_last_cr_before_lf_dropped", {"a\r\r\n"}, Lines{"a\r"}},
        SplitCase{"lone_cr_line", {"\r\n"}, Lines{""}},
        SplitCase{"last_line_without_lf", {"play\nstop"}, Lines{"play", "stop"}},
        SplitCase{"last_line_ending_in_cr_kept", {"play\nstop\r"}, Lines{"play", "stop\r"}},
        SplitCase{"only_cr", {"\r"}, Lines{"\r"}},
        SplitCase{"empty_lines", {"\n\na\n\n"}, Lines{"", "", "a", ""}},
        SplitCase{"single_lf", {"\n"}, Lines{""}},
        SplitCase{
            "line_split_across_reads", {"upd", "ate {\"a\"", ":1}\n"}, Lines{"update {\"a\":1}"}},
        SplitCase{"multibyte_split_across_reads",
                  {"\xE2", "\x82", "\xAC\n\xF0\x9F", "\x98\x80"},
                  Lines{"\u20AC", "\U0001F600"}},
        SplitCase{"nul_byte_kept", {std::string("a\0b\n", 4)}, Lines{std::string("a\0b", 3)}},
        SplitCase{"invalid_utf8_stops_there", {"one\ntw\xFFo\nthree\n"}, Lines{"one"}},
        SplitCase{"invalid_utf8_in_first_line", {"\xC0\x80\nplay\n"}, Lines{}},
        SplitCase{"surrogate_stops", {"a\n\xED\xA0\x80\nb\n"}, Lines{"a"}},
        SplitCase{"truncated_sequence_before_lf_stops", {"a\n\xE2\x82\nb\n"}, Lines{"a"}},
        SplitCase{"invalid_last_line_without_lf", {"a\nb\xFF"}, Lines{"a"}},
        SplitCase{"truncated_at_end_of_input", {"a\n\xF0\x9F\x98"}, Lines{"a"}}),
    CaseName());

TEST(CommandReader, VeryLongLineArrivesWhole) {
  std::string long_line;
  // The unit takes 16 bytes in UTF-8, so the loop ends after 393,216 copies, at exactly 6 MiB.
  const std::string unit = "abc \u00E9\u65E5\U0001F600\r\"\\";  // CR inside stays
  while (long_line.size() < 6 * 1024 * 1024) long_line += unit;
  const std::vector<std::string> lines =
      read_through_pipe({"before\n", long_line + "\r\n", "after"});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "before");
  EXPECT_TRUE(lines[1] == long_line)
      << "long line differs; got " << lines[1].size() << " bytes, expected " << long_line.size();
  EXPECT_EQ(lines[2], "after");
}

TEST(CommandReader, BurstOfTenThousandLinesInOrder) {
  constexpr int kLines = 10'000;
  std::string input;
  for (int i = 0; i < kLines; ++i) input += "update {\"n\":" + std::to_string(i) + "}\r\n";
  // Several writes of odd sizes, so reads end inside lines and inside CR LF pairs.
  std::vector<std::string> chunks;
  // The lines are 16 to 19 bytes long, 188,890 bytes in all. That gives 46 chunks of 4093 bytes
  // and a last one of 612, because substr stops at the end.
  for (std::size_t at = 0; at < input.size(); at += 4093) chunks.push_back(input.substr(at, 4093));
  const std::vector<std::string> lines = read_through_pipe(chunks);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(lines[static_cast<std::size_t>(i)], "update {\"n\":" + std::to_string(i) + "}");
  }
}

TEST(CommandReader, ReadErrorEndsReadingWithoutALine) {
  auto [sender, receiver] = make_command_channel();
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  run_command_reader(std::move(sender), directory);  // read(2) fails with EISDIR
  ::close(directory);
  // One call without polling is enough: the sender was moved into the reader and must be gone once
  // that returns.
  EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::disconnected);
}

TEST(CommandReader, StopsWhenReceiverIsGone) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok());
  // The inner block below moves the receiver into a local that dies at the closing brace, so the
  // receiving end is gone before the reader starts.
  auto [sender, receiver] = make_command_channel();
  { CommandReceiver gone = std::move(receiver); }
  // The write end stays open, so only the failed send can end the reader.
  ASSERT_TRUE(write_all(pipe.write_end(), "play\nstop\n"));
  std::atomic<bool> done{false};
  std::thread reader([&, s = std::move(sender)]() mutable {
    run_command_reader(std::move(s), pipe.read_end());
    done = true;
  });
  // A generous bound, only so that a broken reader fails instead of hanging the suite.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(done) << "the reader kept reading after its receiver had gone";
  pipe.close_write();  // releases a reader stuck in read(2)
  reader.join();
}

// An empty handler is needed: an ignored signal would not interrupt read(2), and the default
// action of SIGUSR1 ends the process.
void ignore_signal(int) {}

TEST(CommandReader, InterruptedReadsAreRetried) {
  struct sigaction action {};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  Pipe pipe;
  ASSERT_TRUE(pipe.ok());
  auto [sender, receiver] = make_command_channel();
  std::atomic<bool> done{false};
  pthread_t reader_thread{};
  std::thread reader([&, s = std::move(sender)]() mutable {
    run_command_reader(std::move(s), pipe.read_end());
    done = true;
  });
  reader_thread = reader.native_handle();
  // Sends up to 20 signals about 2 ms apart. "play" goes in after the eleventh, so the reader is
  // interrupted both before and after it has a line to deliver.
  for (int i = 0; i < 20 && !done; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::pthread_kill(reader_thread, SIGUSR1);
    if (i == 10) {
      EXPECT_TRUE(write_all(pipe.write_end(), "play\n"));
    }
  }
  // The test still holds the read end, so this write succeeds even if the reader has given up; the
  // comparison below then shows "stop" missing.
  EXPECT_TRUE(write_all(pipe.write_end(), "stop\n"));
  pipe.close_write();
  // The reader must be gone before the old action returns, or a signal still pending for it could
  // meet that action.
  reader.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(drain_until_disconnected(receiver), (Lines{"play", "stop"}));
}

// A non-blocking pipe (a parent's event loop may leave the flag set): an empty pipe is no end
// of input. Each line goes in only once the one before came out, so the reader finds the pipe
// empty between them.
TEST(CommandReader, NonBlockingPipeWaitsForInputInsteadOfEnding) {
  Pipe pipe(O_NONBLOCK);
  ASSERT_TRUE(pipe.ok());
  auto channel = make_command_channel();
  CommandReceiver& receiver = channel.second;
  std::thread reader([&, sender = std::move(channel.first)]() mutable {
    run_command_reader(std::move(sender), pipe.read_end());
  });
  const auto next_line = [&receiver]() {
    for (;;) {
      ReceiveResult result = receiver.try_receive();
      if (result.status != ReceiveStatus::empty) return result;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  };
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(write_all(pipe.write_end(), "exec " + std::to_string(i) + "\n"));
    const ReceiveResult got = next_line();
    ASSERT_EQ(got.status, ReceiveStatus::line) << "input ended after " << i << " lines";
    EXPECT_EQ(got.line, "exec " + std::to_string(i));
  }
  pipe.close_write();
  EXPECT_EQ(next_line().status, ReceiveStatus::disconnected);
  reader.join();
}

TEST(CommandReader, StartedThreadDeliversThenDisconnects) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok());
  auto [sender, receiver] = make_command_channel();
  ASSERT_TRUE(start_command_reader(std::move(sender), pipe.read_end()).ok());
  // Nothing has been written yet, so a live reader shows as an empty channel; disconnected here
  // would mean that it had already ended.
  EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::empty);
  ASSERT_TRUE(write_all(pipe.write_end(), "play\r\nupdate x\nlast"));
  pipe.close_write();
  // There is no thread handle to join, so draining until disconnected is also the wait for the
  // reader.
  EXPECT_EQ(drain_until_disconnected(receiver), (Lines{"play", "update x", "last"}));
}

}  // namespace
}  // namespace qv::control
