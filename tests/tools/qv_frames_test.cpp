// The qv-frames program as a whole: a stream on its standard input, files and bytes out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frame_test_streams.h"
#include "png_frame.h"
#include "temp_dir.h"
#include "test_paths.h"

// POSIX leaves this declaration to the program; it is passed on so that the child inherits the
// test's environment.
extern char** environ;

namespace qv::frames {
namespace {

namespace fs = std::filesystem;

// A status of -1 means that the program did not start or did not exit normally, for instance
// because a signal ended it.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class QvFramesTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with an unusable
  // directory.
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    dir_ = temp_.path();
  }

  // Runs qv-frames with `input` on its standard input and its output streams in files.
  ProgramRun run_frames(const std::vector<std::string>& args, const std::string& input) {
    // Files instead of pipes let the program write any amount before it is waited for, with no
    // reader needed to keep it from blocking.
    const fs::path in = dir_ / "stdin", out = dir_ / "stdout", err = dir_ / "stderr";
    // The temporary stream is flushed and closed at the end of this statement, before the child
    // opens the file.
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string program = qv::testing::test_bin("qv-frames");
    // posix_spawn wants pointers to non-const characters and a null pointer at the end. The
    // pointers borrow from program and args, which both outlive the call.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ProgramRun result;
    pid_t pid = 0;
    // posix_spawn does not search PATH, and it returns its error number instead of setting errno.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << program;
    if (spawned != 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_all(out);
    result.err = read_all(err);
    return result;
  }

  std::vector<std::string> listing(const fs::path& path) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  qv::support::TempDir temp_{"qv-frames-test-"};
  fs::path dir_;
};

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Any failure gives an empty vector, which cannot equal the pixels of a real frame, so callers
// need no separate error check.
std::vector<uint8_t> decode_rgba(const std::string& png) {
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
  size_t size = 0;
  if (spng_set_png_buffer(ctx.get(), png.data(), png.size()) != 0 ||
      spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) {
    return {};
  }
  std::vector<uint8_t> rgba(size);
  if (spng_decode_image(ctx.get(), rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0) return {};
  return rgba;
}

// The summaries expected below count 12 bytes of header per record: 12 + 4 * 3 * 4 = 60 bytes a
// frame, 300 for the five. Each frame is made from its own index, so a mixed-up frame can be told
// from its pixels.
std::string five_frames() {
  std::string stream;
  for (uint8_t i = 0; i < 5; ++i) stream += test_record(4, 3, test_pixels(4, 3, i));
  return stream;
}

TEST_F(QvFramesTest, EveryNthFrameAsPng) {
  const ProgramRun r =
      run_frames({"--png", (dir_ / "png").string(), "--every", "2"}, five_frames());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The names carry the frame's position in the stream, not a running count of the files written.
  EXPECT_EQ(listing(dir_ / "png"),
            (std::vector<std::string>{"frame-000000.png", "frame-000002.png", "frame-000004.png"}));
  for (const uint8_t i : {uint8_t{0}, uint8_t{2}, uint8_t{4}}) {
    const std::vector<uint8_t> bgra = test_pixels(4, 3, i);
    std::vector<uint8_t> expected(bgra.size());
    unpremultiply_bgra_to_rgba(bgra.data(), 12, expected.data());
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06u.png", i);
    EXPECT_EQ(decode_rgba(read_all(dir_ / "png" / name)), expected) << name;
  }
  // All five frames are counted, including those that were not written as PNG. The text after this
  // prefix is not compared.
  EXPECT_TRUE(r.err.starts_with("qv-frames: 5 frames of 4x3, 300 bytes; first after ")) << r.err;
  EXPECT_NE(r.err.find("; 3 PNG files in "), std::string::npos) << r.err;
}

TEST_F(QvFramesTest, FirstKFramesAsPng) {
  const ProgramRun r =
      run_frames({"--png", (dir_ / "png").string(), "--first", "2"}, five_frames());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listing(dir_ / "png"),
            (std::vector<std::string>{"frame-000000.png", "frame-000001.png"}));
}

TEST_F(QvFramesTest, RawStripsTheHeaders) {
  const std::vector<uint8_t> a = test_pixels(4, 3, 1);
  const std::vector<uint8_t> b = test_pixels(4, 3, 2);
  const ProgramRun r = run_frames({"--raw"}, test_record(4, 3, a) + test_record(4, 3, b));
  EXPECT_EQ(r.status, 0) << r.err;
  // Standard output must hold the pixels of both frames back to back and nothing else, so the
  // summary has to go to standard error.
  EXPECT_EQ(r.out, std::string(a.begin(), a.end()) + std::string(b.begin(), b.end()));
  EXPECT_TRUE(r.err.starts_with("qv-frames: 2 frames of 4x3, 120 bytes")) << r.err;
}

TEST_F(QvFramesTest, RawStraightDividesColoursByAlpha) {
  const std::vector<uint8_t> premultiplied = test_pixels(4, 3, 5);
  const ProgramRun r = run_frames({"--raw", "--straight"}, test_record(4, 3, premultiplied));
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> expected = premultiplied;
  // The in-place form keeps BGRA order, which is the order expected from --straight.
  unpremultiply_bgra_in_place(expected.data(), expected.size() / 4);
  // If every pixel were opaque, both forms would be equal and the test would pass even with
  // --straight ignored.
  ASSERT_NE(expected, premultiplied) << "the fixture needs pixels that are not opaque";
  EXPECT_EQ(r.out, std::string(expected.begin(), expected.end()));
}

// The first frame gives the size that is named. The bytes cover both records: 12 + 16 for the 2x2
// frame and 12 + 4 for the 1x1 frame make 44.
TEST_F(QvFramesTest, SummaryCountsOtherSizes) {
  const ProgramRun r = run_frames(
      {}, test_record(2, 2, test_pixels(2, 2, 1)) + test_record(1, 1, test_pixels(1, 1, 2)));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("qv-frames: 2 frames of 2x2 (1 of other sizes), 44 bytes"))
      << r.err;
}

// A stream that ends before any record is a success, unlike one that ends inside a record.
TEST_F(QvFramesTest, EmptyStream) {
  const ProgramRun r = run_frames({"--raw"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "qv-frames: 0 frames\n");
}

TEST_F(QvFramesTest, BrokenStreamFailsAfterTheSummary) {
  const std::string one = test_record(1, 1, test_pixels(1, 1, 1));
  // The second record is cut after 10 bytes, inside its header. The summary counts only the whole
  // record of 16 bytes, while the error names the point where input ran out, 16 + 10 = 26.
  const ProgramRun r = run_frames({}, one + one.substr(0, 10));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("qv-frames: 1 frame of 1x1, 16 bytes")) << r.err;
  EXPECT_NE(r.err.find("qv-frames: stream ends inside a record at byte 26\n"), std::string::npos)
      << r.err;
}

// Here --every comes without --png. Status 2 sets a usage error apart from the 1 of a broken
// stream.
TEST_F(QvFramesTest, BadArgumentsShowUsage) {
  const ProgramRun r = run_frames({"--every", "2"}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: qv-frames"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qv::frames
