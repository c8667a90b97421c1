// qv-frames: reads a frame stream on standard input and writes selected frames as PNG files, or
// the bare pixels for a video encoder, then summarises what it read on standard error.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame_record_reader.h"
#include "frames_options.h"
#include "png_frame.h"

namespace {

using qv::frames::FrameRecord;
using qv::frames::FramesOptions;
using qv::frames::OutputMode;
using qv::frames::ReadStatus;
using Clock = std::chrono::steady_clock;

// One write may take only part of the data, on a pipe for instance, so the loop goes on from where
// it stopped until nothing is left. A signal that interrupts the call before any byte is written
// just causes a retry. On a failed write errno is left for the caller to report.
bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The PNG file of one frame; an error's description, or empty.
std::string write_png_file(const std::string& path, const FrameRecord& frame) {
  // Encoding comes before opening, so a frame that cannot be encoded neither creates a file nor
  // empties an existing one.
  const qv::frames::PngImage image =
      qv::frames::encode_png(frame.width, frame.height, frame.pixels.data());
  if (!image.error.empty()) return "PNG encoding failed: " + image.error;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return path + ": " + std::strerror(errno);
  const bool written = write_all(fd, image.bytes.data(), image.bytes.size());
  // Saved at once because close may overwrite errno. A failing close also counts as a failed
  // write, since some file systems report write errors only then.
  const int write_errno = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) return path + ": " + std::strerror(written ? errno : write_errno);
  return {};
}

// Six digits are a minimum, not a limit: index 42 gives frame-000042.png, and 1234567 keeps all
// seven digits. Even a 20-digit index needs only 31 bytes with its terminator, so the name fits.
std::string png_path(const std::string& dir, uint64_t index) {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%06" PRIu64 ".png", index);
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

// Running totals for the closing line. The first frame sets the reference size and the start of
// the timing; later frames are compared with that first size, not with the frame before.
struct Summary {
  uint64_t frames = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint64_t other_sizes = 0;
  uint64_t bytes = 0;
  uint64_t png_files = 0;
  double first_seconds = 0;
  double last_seconds = 0;

  void add(const FrameRecord& frame, double seconds) {
    if (frames == 0) {
      width = frame.width;
      height = frame.height;
      first_seconds = seconds;
    } else if (frame.width != width || frame.height != height) {
      ++other_sizes;
    }
    ++frames;
    // 12 is the record header: four bytes each of magic, width and height. A 2x2 frame adds 12 +
    // 16 = 28.
    bytes += 12 + frame.pixels.size();
    last_seconds = seconds;
  }

  void print(const FramesOptions& options) const {
    std::string line =
        "qv-frames: " + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    char text[160];
    if (frames > 0) {
      std::snprintf(text, sizeof text, " of %dx%d", width, height);
      line += text;
      if (other_sizes > 0) line += " (" + std::to_string(other_sizes) + " of other sizes)";
      line += ", " + std::to_string(bytes) + " bytes; first after ";
      std::snprintf(text, sizeof text, "%.2f s", first_seconds);
      line += text;
      const double span = last_seconds - first_seconds;
      // The rate counts intervals, not frames: 31 frames spanning 2 seconds make 30 / 2 = 15 fps.
      // A single frame has no interval, and a zero span would divide by zero.
      if (frames > 1 && span > 0) {
        std::snprintf(text, sizeof text, ", %.1f fps over %.2f s",
                      static_cast<double>(frames - 1) / span, span);
        line += text;
      }
    }
    if (options.mode == OutputMode::kPng) {
      line += "; " + std::to_string(png_files) + " PNG " + (png_files == 1 ? "file" : "files") +
              " in " + options.png_dir;
    }
    line += "\n";
    std::fputs(line.c_str(), stderr);
  }
};

// Drives the whole stream and returns the exit code. The output directory is made before anything
// is read, so a bad path fails early; one that already exists is fine.
int run(const FramesOptions& options) {
  const Clock::time_point start = Clock::now();
  if (options.mode == OutputMode::kPng) {
    std::error_code error;
    std::filesystem::create_directories(options.png_dir, error);
    if (error) {
      std::fprintf(stderr, "qv-frames: %s: %s\n", options.png_dir.c_str(), error.message().c_str());
      return 1;
    }
  }
  qv::frames::FrameRecordReader reader(0);
  FrameRecord frame;
  Summary summary;
  ReadStatus status;
  std::string failure;
  while ((status = reader.next(frame)) == ReadStatus::kFrame) {
    // Taken before add() raises the count, so the first frame has index 0.
    const uint64_t index = summary.frames;
    summary.add(frame, std::chrono::duration<double>(Clock::now() - start).count());
    if (options.mode == OutputMode::kRaw) {
      if (options.raw_alpha == qv::frames::Alpha::kStraight) {
        // Overwriting the pixels is fine because the next read refills the record, and only their
        // number has gone into the summary.
        qv::frames::unpremultiply_bgra_in_place(frame.pixels.data(), frame.pixels.size() / 4);
      }
      if (!write_all(1, frame.pixels.data(), frame.pixels.size())) {
        failure = std::string("standard output: ") + std::strerror(errno);
        break;
      }
    } else if (options.mode == OutputMode::kPng && index % options.every == 0 &&
               (!options.first || summary.png_files < *options.first)) {
      // With --every 3 --first 2, frames 0 and 3 are written. Reading continues after the limit,
      // so the summary still covers the whole stream.
      failure = write_png_file(png_path(options.png_dir, index), frame);
      if (!failure.empty()) break;
      ++summary.png_files;
    }
  }
  // Printed on failure too, so the user sees how far the run got.
  summary.print(options);
  // Checked before status, which is still kFrame when an output error broke the loop and would
  // otherwise be reported as the cause.
  if (!failure.empty()) {
    std::fprintf(stderr, "qv-frames: %s\n", failure.c_str());
    return 1;
  }
  if (status != ReadStatus::kEnd) {
    std::fprintf(stderr, "qv-frames: %s at byte %" PRIu64 "\n", qv::frames::describe(status),
                 reader.offset());
    return 1;
  }
  return 0;
}

}  // namespace

// Exit codes: 0 for success or help, 1 when the run fails, 2 for refused arguments. Help goes to
// standard output, but usage after an error goes to standard error.
int main(int argc, char** argv) {
  // A reader of the raw output that goes away shows up as a write error, reported once.
  ::signal(SIGPIPE, SIG_IGN);
  const qv::frames::ParsedOptions parsed =
      qv::frames::parse_frames_options(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.help) {
    std::fputs(qv::frames::kFramesUsage, stdout);
    return 0;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "qv-frames: %s\n%s", parsed.error.c_str(), qv::frames::kFramesUsage);
    return 2;
  }
  return run(*parsed.options);
}
