// A parent that stops reading the frame stream for a while and then reads on: the host's frame
// writer waits inside its write and the engine paints no more (back-pressure), so no record is
// torn, none is lost or repeated; commands sent meanwhile still run at once; and it still ends
// in order.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "fault_support.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

struct Case {
  const char* name;
  int width;
  int height;
  int count;  // frames the test engine paints, one per pump
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The test engine's pattern fill, byte for byte.
std::string pattern(int width, int height) {
  std::string pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, '\0');
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
  return pixels;
}

class StalledReader : public ::testing::TestWithParam<Case> {};

TEST_P(StalledReader, EveryRecordArrivesWholeOnceTheParentReadsAgain) {
  const Case& c = GetParam();
  HostOptions options;
  options.script = "paint_flood " + std::to_string(c.width) + " " + std::to_string(c.height) + " " +
                   std::to_string(c.count) + "\n";
  options.read_stdout = false;
  HostProcess host(std::move(options));
  const std::string expected = pattern(c.width, c.height);

  RecordReader reader;
  uint64_t checked = 0;
  const auto check_new = [&] {
    for (const Frame& f : reader.take()) {
      ++checked;
      ASSERT_EQ(f.width, c.width) << "record " << checked;
      ASSERT_EQ(f.height, c.height) << "record " << checked;
      ASSERT_TRUE(f.pixels == expected) << "record " << checked << " has other pixels";
    }
  };
  // Three records exactly, then nothing read: the host fills the pipe and waits in its write.
  // Reading by time instead could take every record at once from a fast host.
  const uint64_t record_bytes = 12 + expected.size();
  ASSERT_TRUE(read_exactly(host.stdout_fd(), reader, 3 * record_bytes, 60s));
  ASSERT_EQ(reader.records(), 3u);
  check_new();
  ASSERT_TRUE(eventually([&] { return blocked_writing_stdout(host.pid()); }, 10s));
  // Both record slots wait: the browser is hidden, so it paints no more, and the main loop,
  // which does not wait with the writer, runs the command while nothing is read.
  EXPECT_TRUE(host.wait_for_event("was_hidden 1"));
  host.write_stdin("exec during-stall\n");
  EXPECT_TRUE(host.wait_for_event("execute_java_script"));
  EXPECT_TRUE(host.running());
  EXPECT_TRUE(blocked_writing_stdout(host.pid()));
  EXPECT_LT(reader.records(), static_cast<uint64_t>(c.count)) << "nothing was held back";

  // Reading again: the rest comes, every record whole, exactly as many as were painted.
  while (reader.records() < static_cast<uint64_t>(c.count) && !reader.broken()) {
    if (!read_for(host.stdout_fd(), reader, 100ms)) break;
    check_new();
    if (HasFatalFailure()) return;
  }
  ASSERT_FALSE(reader.broken()) << "torn record at byte " << reader.broken_at();
  // Room again: shown again, painting on.
  EXPECT_TRUE(host.wait_for_event("was_hidden 0"));
  const auto executed = events_with(host.events(), "execute_java_script");
  ASSERT_EQ(executed.size(), 1u);
  EXPECT_NE(executed[0].find("code=during-stall"), std::string::npos) << executed[0];

  host.close_stdin();
  while (read_for(host.stdout_fd(), reader, 100ms)) {
  }
  check_new();
  const auto status = host.wait(30s);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(reader.broken()) << "torn record at byte " << reader.broken_at();
  EXPECT_EQ(reader.partial(), 0u);
  EXPECT_EQ(reader.records(), static_cast<uint64_t>(c.count));
  EXPECT_EQ(checked, static_cast<uint64_t>(c.count));
}

INSTANTIATE_TEST_SUITE_P(Sizes, StalledReader,
                         ::testing::Values(Case{"Small", 64, 48, 1000},
                                           Case{"Medium", 320, 240, 400},
                                           Case{"HD", 1280, 720, 40}),
                         [](const auto& test) { return std::string(test.param.name); });

// The test engine's last events, one a line, for a failure's message.
std::string last_events(const HostProcess& host, size_t count) {
  const std::vector<std::string> events = host.events();
  std::string out;
  for (size_t i = events.size() > count ? events.size() - count : 0; i < events.size(); ++i) {
    out += events[i] + "\n";
  }
  return out;
}

// Pixels the engine lends stay lent while their records wait for the parent, and go back once
// written, outside the engine's pump; an engine that does not lend gets the same records.
TEST(StalledReaderLoans, LentPixelsGoBackOnlyOnceTheirRecordsAreRead) {
  for (const bool lending : {true, false}) {
    SCOPED_TRACE(lending ? "lent" : "copied");
    HostOptions options;
    // Each record is four times the pipe: none can be out before the parent reads.
    options.script = std::string(lending ? "" : "no_lending\n") +
                     "paint 0 view 256 256 pattern\n"
                     "paint 40 view 256 256 pattern\n"
                     "paint 80 view 256 256 pattern\n";
    options.read_stdout = false;
    HostProcess host(std::move(options));
    // Both slots taken, the browser hidden: the third paint waits for it to be shown.
    ASSERT_TRUE(host.wait_for_event("was_hidden 1")) << last_events(host, 20);
    EXPECT_EQ(events_with(host.events(), "painted 256x256").size(), 2u);
    EXPECT_TRUE(events_with(host.events(), "gave back").empty());

    RecordReader reader;
    const std::string expected = pattern(256, 256);
    ASSERT_TRUE(read_exactly(host.stdout_fd(), reader, 3 * (12 + expected.size()), 60s));
    for (const Frame& f : reader.take()) {
      ASSERT_EQ(f.width, 256);
      ASSERT_EQ(f.height, 256);
      ASSERT_TRUE(f.pixels == expected);
    }
    if (lending) {
      ASSERT_TRUE(eventually(
          [&] { return events_with(host.events(), "gave back 256x256").size() == 3; }, 30s));
    }
    host.close_stdin();
    const auto status = host.wait(30s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(events_with(host.events(), "gave back").size(), lending ? 3u : 0u);
    EXPECT_TRUE(events_with(host.events(), "error:").empty());
  }
}

}  // namespace
}  // namespace qv::testing
