// The stalled parent with the Chromium engine on an animated page: while nobody reads, the
// host's frame writer waits in its write and the engine paints no more; once the parent reads
// again, frames flow on, whole, and the command sent meanwhile has reached the page. The 30-second
// version is bench/faults/run_stalled_reader.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "fault_support.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

TEST(StalledReaderBrowser, FramesFlowOnWholeAfterTheStall) {
  TempDir tmp;
  HostOptions options = chromium_host(page_url("animated.html"), "320x240", 25, tmp.path());
  options.read_stdout = false;
  HostProcess host(std::move(options));
  const std::string profile = profile_of(tmp.path(), host.pid());

  // The page's console line comes only while frames are read: the host relays it between two
  // frame writes.
  RecordReader reader;
  ASSERT_TRUE(eventually(
      [&] {
        return read_for(host.stdout_fd(), reader, 50ms) &&
               host.err().find("qv-msg animated ready") != std::string::npos;
      },
      30s, 0ms));
  ASSERT_TRUE(read_for(host.stdout_fd(), reader, 1s));
  const uint64_t before = reader.records();
  ASSERT_GT(before, 0u);

  ASSERT_TRUE(eventually([&] { return blocked_writing_stdout(host.pid()); }, 10s));
  host.write_stdin("exec console.log('qv-msg after stall')\n");
  EXPECT_TRUE(host.running());

  ASSERT_TRUE(read_for(host.stdout_fd(), reader, 3s));
  EXPECT_FALSE(reader.broken()) << "torn record at byte " << reader.broken_at();
  // More than the one frame that waited in the write: the page went on being painted.
  EXPECT_GT(reader.records(), before + 3);
  EXPECT_TRUE(host.wait_for_err("qv-msg after stall", 5s));
  for (const Frame& f : reader.take()) {
    ASSERT_EQ(f.width, 320);
    ASSERT_EQ(f.height, 240);
  }

  host.close_stdin();
  while (read_for(host.stdout_fd(), reader, 100ms)) {
  }
  const auto status = host.wait(30s);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(reader.broken()) << "torn record at byte " << reader.broken_at();
  EXPECT_EQ(reader.partial(), 0u);
  EXPECT_FALSE(path_exists(profile));
  EXPECT_TRUE(processes_naming(profile).empty());
}

}  // namespace
}  // namespace qv::testing
