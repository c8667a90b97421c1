#include "embedder/console_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <atomic>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "embedder/stderr_writer.h"

namespace qv::embedder {
namespace {

using namespace std::string_literals;

struct RelayCase {
  const char* name;
  std::string text;
  std::optional<std::string> line;
};

const RelayCase kCases[] = {
    {"ExactPrefix", "qv-msg ", "qv-msg \n"},
    {"Word", "qv-msg hello", "qv-msg hello\n"},
    {"LineFeed", "qv-msg hello\nworld", "qv-msg hello world\n"},
    {"CarriageReturnLineFeed", "qv-msg a\r\nb", "qv-msg a  b\n"},
    {"LoneCarriageReturn", "qv-msg \r", "qv-msg  \n"},
    {"ManyBreaks", "qv-msg \n\n\r\rx\n", "qv-msg     x \n"},
    // What other readers split lines at: each one space, so a page cannot make a second line
    // that looks like the host's own.
    {"VerticalTabAndFormFeed", "qv-msg a\vb\fc", "qv-msg a b c\n"},
    {"SeparatorsFsGsRsUs",
     "qv-msg a\x1c"
     "b\x1d"
     "c\x1e"
     "d\x1f"
     "e",
     "qv-msg a b c d e\n"},
    {"NextLine", "qv-msg a\xC2\x85qv-html-host: page renderer ended",
     "qv-msg a qv-html-host: page renderer ended\n"},
    {"LineAndParagraphSeparators",
     "qv-msg a\xE2\x80\xA8"
     "b\xE2\x80\xA9"
     "c",
     "qv-msg a b c\n"},
    // Their neighbours in UTF-8 are left alone.
    {"NeighboursKept", "qv-msg \xC2\x84\xC2\xA0\xE2\x80\xA7\xE2\x80\xAA\xE2\x81\xA8",
     "qv-msg \xC2\x84\xC2\xA0\xE2\x80\xA7\xE2\x80\xAA\xE2\x81\xA8\n"},
    {"TabsAndControlsKept",
     "qv-msg a\tb\x01"
     "c\x7f",
     "qv-msg a\tb\x01"
     "c\x7f\n"},
    {"NulKept", "qv-msg a\0b"s, "qv-msg a\0b\n"s},
    {"NonAscii", "qv-msg h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80",
     "qv-msg h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80\n"},
    {"PrefixRepeated", "qv-msg qv-msg x", "qv-msg qv-msg x\n"},
    {"Json", "qv-msg {\"a\": [1, 2]}", "qv-msg {\"a\": [1, 2]}\n"},
    {"CapitalPrefix", "QV-MSG hello", std::nullopt},
    {"OneCapital", "Qv-msg hello", std::nullopt},
    {"LeadingSpace", " qv-msg hello", std::nullopt},
    {"LeadingLineFeed", "\nqv-msg hello", std::nullopt},
    {"NoSpaceAfterPrefix", "qv-msgX", std::nullopt},
    {"NoSpaceThenText", "qv-msghello world", std::nullopt},
    {"TabInsteadOfSpace", "qv-msg\thello", std::nullopt},
    {"LineFeedInsteadOfSpace", "qv-msg\nhello", std::nullopt},
    {"PrefixWithoutSpace", "qv-msg", std::nullopt},
    {"Short", "qv-ms", std::nullopt},
    {"Empty", "", std::nullopt},
    {"OtherMessage", "hello qv-msg world", std::nullopt},
};

class ConsoleRelayTest : public ::testing::TestWithParam<RelayCase> {
 protected:
  // Standard error goes into a pipe for the test's length.
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    read_fd_ = fds[0];
    // Only the reading end is non-blocking: the writer must see a full pipe as it would.
    ASSERT_EQ(fcntl(read_fd_, F_SETFL, O_NONBLOCK), 0);
    saved_stderr_ = dup(2);
    ASSERT_GE(saved_stderr_, 0);
    ASSERT_EQ(dup2(fds[1], 2), 2);
    close(fds[1]);
  }
  void TearDown() override {
    dup2(saved_stderr_, 2);
    close(saved_stderr_);
    close(read_fd_);
  }
  std::string drain() {
    std::string out;
    char chunk[4096];
    for (;;) {
      const ssize_t n = read(read_fd_, chunk, sizeof chunk);
      if (n <= 0) break;
      out.append(chunk, static_cast<size_t>(n));
    }
    return out;
  }

  int read_fd_ = -1;
  int saved_stderr_ = -1;
};

TEST_P(ConsoleRelayTest, LineMatches) {
  const RelayCase& c = GetParam();
  EXPECT_EQ(console_relay_line(c.text), c.line);
}

TEST_P(ConsoleRelayTest, RelayWritesExactlyTheLine) {
  const RelayCase& c = GetParam();
  EXPECT_EQ(relay_console_text(c.text), c.line ? 1 : 0);
  // The line is queued; the writer's thread writes it.
  flush_stderr(std::chrono::seconds(10));
  EXPECT_EQ(drain(), c.line.value_or(""));
}

INSTANTIATE_TEST_SUITE_P(Messages, ConsoleRelayTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

using StderrWriterTest = ConsoleRelayTest;

// A parent that does not read standard error for a while: relaying never waits, the queue keeps
// the newest lines, and once the parent reads again the count of those dropped comes first, in
// their place, with every line kept in order around it.
TEST_F(StderrWriterTest, AParentThatDoesNotReadLosesTheOldestLinesAndIsToldHowMany) {
  constexpr int kLines = 20'000;  // 2 MB: the pipe and the queue's 1 MiB overflow
  const std::string padding(90, 'x');
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(relay_console_text("qv-msg " + std::to_string(i) + " " + padding), 1);
  }
  std::string out;
  const std::string last = "qv-msg " + std::to_string(kLines - 1) + " " + padding + "\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!out.ends_with(last) && std::chrono::steady_clock::now() < deadline) {
    out += drain();
    flush_stderr(std::chrono::milliseconds(20));
  }
  out += drain();
  std::vector<int> numbers;
  std::vector<int> dropped_notices;
  size_t notice_at = 0;
  for (size_t start = 0; start < out.size();) {
    const size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "a line cut short";
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("qv-html-host: ")) {
      ASSERT_TRUE(line.ends_with(" console messages dropped")) << line;
      dropped_notices.push_back(std::stoi(line.substr(14)));
      notice_at = numbers.size();
      continue;
    }
    ASSERT_EQ(line, "qv-msg " + std::to_string(std::stoi(line.substr(7))) + " " + padding);
    numbers.push_back(std::stoi(line.substr(7)));
  }
  ASSERT_EQ(dropped_notices.size(), 1u) << "one count, said once";
  ASSERT_GT(dropped_notices[0], 0);
  EXPECT_EQ(static_cast<int>(numbers.size()) + dropped_notices[0], kLines);
  // The lines before the count, the dropped ones, then the newest, each run in order.
  for (size_t i = 0; i < numbers.size(); ++i) {
    const int expected =
        i < notice_at ? static_cast<int>(i) : static_cast<int>(i) + dropped_notices[0];
    ASSERT_EQ(numbers[i], expected) << "line " << i;
  }
}

TEST_F(StderrWriterTest, WritersOnSeveralThreadsNeverInterleave) {
  // Each line is larger than the pipe, so every message takes several partial writes: only
  // the writer's own lock keeps the pieces of two messages apart.
  const std::string relayed = "qv-msg " + std::string(150000, 'r') + "\n";
  const std::string fatal = "qv-html-host: " + std::string(150000, 'f') + "\n";
  constexpr int kEach = 4;
  std::string received;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load() || received.size() < kEach * (relayed.size() + fatal.size())) {
      received += drain();
      std::this_thread::yield();
    }
  });
  std::thread relay([&] {
    for (int i = 0; i < kEach; ++i) relay_console_text(relayed.substr(0, relayed.size() - 1));
  });
  std::thread other([&] {
    for (int i = 0; i < kEach; ++i) write_stderr(fatal);
  });
  relay.join();
  other.join();
  done = true;
  reader.join();
  std::size_t at = 0;
  int lines = 0;
  while (at < received.size()) {
    const bool is_relayed = received.compare(at, relayed.size(), relayed) == 0;
    ASSERT_TRUE(is_relayed || received.compare(at, fatal.size(), fatal) == 0)
        << "a message was cut by another at byte " << at;
    at += is_relayed ? relayed.size() : fatal.size();
    ++lines;
  }
  EXPECT_EQ(lines, 2 * kEach);
}

// Longer than the pipe, and longer than the whole queue: a parent that keeps up gets it whole.
TEST_F(StderrWriterTest, LongLineArrivesWhole) {
  for (const size_t length : {size_t{200000}, size_t{2} << 20}) {
    const std::string text = "qv-msg " + std::string(length, 'x');
    std::string received;
    std::thread reader([&] {
      // The pipe holds less than the line: read while the relay writes, until it is all in or
      // nothing has come for long (a line dropped never comes).
      auto last_progress = std::chrono::steady_clock::now();
      while (received.size() < text.size() + 1 &&
             std::chrono::steady_clock::now() - last_progress < std::chrono::seconds(10)) {
        const std::string got = drain();
        if (!got.empty()) last_progress = std::chrono::steady_clock::now();
        received += got;
        std::this_thread::yield();
      }
    });
    EXPECT_EQ(relay_console_text(text), 1);
    reader.join();
    EXPECT_EQ(received.size(), text.size() + 1) << length;
    EXPECT_TRUE(received == text + "\n") << "a line of " << length << " bytes";
  }
}

// Standard error that cannot take the line: the relay still reports the message as handled.
TEST(ConsoleRelayWriteErrorTest, FailedWritesStillCountAsRelayed) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved_action {};
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &saved_action), 0);
  const int saved = dup(2);
  ASSERT_GE(saved, 0);

  struct Target {
    const char* name;
    int (*open_fd)();  // the descriptor to put on 2, or -1 to leave 2 closed
  };
  const Target targets[] = {
      {"closed", [] { return -1; }},
      {"full device", [] { return open("/dev/full", O_WRONLY | O_CLOEXEC); }},
      {"pipe without reader",
       [] {
         int fds[2];
         if (pipe(fds) != 0) return -2;
         close(fds[0]);
         return fds[1];
       }},
  };
  std::vector<std::pair<std::string, int>> results;
  for (const Target& t : targets) {
    const int fd = t.open_fd();
    if (fd == -1) {
      close(2);
    } else if (fd >= 0) {
      dup2(fd, 2);
      close(fd);
    }
    results.emplace_back(t.name, fd < -1 ? -1 : relay_console_text("qv-msg lost"));
    flush_stderr(std::chrono::seconds(10));
    dup2(saved, 2);
  }
  close(saved);
  sigaction(SIGPIPE, &saved_action, nullptr);
  EXPECT_EQ(results, (std::vector<std::pair<std::string, int>>{
                         {"closed", 1}, {"full device", 1}, {"pipe without reader", 1}}));
}

}  // namespace
}  // namespace qv::embedder
