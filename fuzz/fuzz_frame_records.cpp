// Fuzz target for the frame stream, both ways. First the input drives a FrameWriter: frames of
// chosen sizes and a write call that accepts chosen byte counts, is interrupted or fails; the
// bytes it lets through, read back by FrameRecordReader, must be the frames written, in order,
// whole, with at most one record cut short after a failure. Then the raw input goes to the
// reader, whose every answer must match a plain parse of the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "engine/frame_writer.h"
#include "frame_record_reader.h"
#include "fuzz_check.h"

namespace {

using qv::frames::FrameRecord;
using qv::frames::FrameRecordReader;
using qv::frames::ReadStatus;

// A descriptor whose contents are `bytes`, positioned at the start; closed on scope exit.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes) : fd_(::memfd_create("qv-fuzz-frames", MFD_CLOEXEC)) {
    QV_FUZZ_CHECK(fd_ >= 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      QV_FUZZ_CHECK(n > 0);
      done += static_cast<std::size_t>(n);
    }
    QV_FUZZ_CHECK(::lseek(fd_, 0, SEEK_SET) == 0);
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

struct Frame {
  int32_t width;
  int32_t height;
  std::vector<uint8_t> pixels;
};

std::vector<uint8_t> make_pixels(int32_t width, int32_t height, uint32_t seed) {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              4);
  uint32_t state = seed | 1;
  for (uint8_t& byte : pixels) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return pixels;
}

// What the write call does on each of its calls, drawn from the input as it goes.
class WritePlan {
 public:
  explicit WritePlan(FuzzedDataProvider& provider) : provider_(provider) {}

  ssize_t call(const void* data, size_t size) {
    QV_FUZZ_CHECK(size > 0);  // the writer never asks to write nothing
    const uint8_t action =
        provider_.remaining_bytes() > 0 ? provider_.ConsumeIntegral<uint8_t>() : 0;
    if (action == 0xFF) {
      errno = EINTR;  // must be retried, never seen as a failure
      return -1;
    }
    if (action == 0xFE) {
      failed_ = true;
      errno = EIO;
      return -1;
    }
    // Low values accept everything; the rest accept a part, at least one byte.
    const size_t accepted = action < 0x80 ? size : 1 + (size - 1) * (action - 0x80) / 0x7E;
    bytes_.append(static_cast<const char*>(data), accepted);
    return static_cast<ssize_t>(accepted);
  }

  bool failed() const { return failed_; }
  const std::string& bytes() const { return bytes_; }

 private:
  FuzzedDataProvider& provider_;
  std::string bytes_;
  bool failed_ = false;
};

void check_writer_round_trip(FuzzedDataProvider& provider) {
  WritePlan plan(provider);
  std::vector<Frame> written;
  {
    const std::shared_ptr<qv::engine::FrameWriter> writer =
        qv::engine::FrameWriter::create(7, [&plan](int fd, const void* data, size_t size) {
          QV_FUZZ_CHECK(fd == 7);
          return plan.call(data, size);
        });
    const auto count = provider.ConsumeIntegralInRange<int>(0, 8);
    bool large_used = false;
    for (int i = 0; i < count; ++i) {
      // Mostly small frames; one frame of up to 2 MiB reaches the paths where a record does not
      // fit the writer's 1 MiB buffer or bypasses it.
      const bool large = !large_used && provider.ConsumeIntegralInRange<uint8_t>(0, 31) == 31;
      large_used = large_used || large;
      const auto width = provider.ConsumeIntegralInRange<int32_t>(1, large ? 1024 : 64);
      const auto height = provider.ConsumeIntegralInRange<int32_t>(1, large ? 512 : 64);
      Frame frame{width, height, make_pixels(width, height, provider.ConsumeIntegral<uint32_t>())};
      const bool was_open = writer->is_open();
      QV_FUZZ_CHECK(was_open == !plan.failed());
      writer->write_frame(frame.width, frame.height, frame.pixels.data());
      if (was_open) written.push_back(std::move(frame));
    }
  }  // the last reference closes the writer: what is buffered goes out once more

  MemoryFile file(plan.bytes());
  FrameRecordReader reader(file.fd());
  FrameRecord record;
  std::size_t read_count = 0;
  ReadStatus status;
  while ((status = reader.next(record)) == ReadStatus::kFrame) {
    QV_FUZZ_CHECK(read_count < written.size());
    const Frame& expected = written[read_count];
    QV_FUZZ_CHECK(record.width == expected.width && record.height == expected.height);
    QV_FUZZ_CHECK(record.pixels == expected.pixels);
    ++read_count;
  }
  if (!plan.failed()) {
    QV_FUZZ_CHECK(status == ReadStatus::kEnd);
    QV_FUZZ_CHECK(read_count == written.size());
  } else {
    // After a failure the stream stops at a record boundary or inside one record.
    QV_FUZZ_CHECK(status == ReadStatus::kEnd || status == ReadStatus::kTruncated);
  }
  QV_FUZZ_CHECK(reader.offset() == plan.bytes().size());
}

int32_t le32(std::string_view bytes, std::size_t at) {
  uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i)
    bits |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return static_cast<int32_t>(bits);
}

void check_raw_stream(std::string_view bytes) {
  constexpr uint64_t kMaxPixelBytes = uint64_t{1} << 20;
  MemoryFile file(bytes);
  FrameRecordReader reader(file.fd(), kMaxPixelBytes);
  FrameRecord record;
  std::size_t pos = 0;
  for (;;) {
    // The answer a plain parse gives at `pos`.
    ReadStatus expected = ReadStatus::kFrame;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t pixel_bytes = 0;
    const std::size_t left = bytes.size() - pos;
    if (left == 0) {
      expected = ReadStatus::kEnd;
    } else if (left < 12) {
      expected = ReadStatus::kTruncated;
    } else if (bytes.substr(pos, 4) != "QVF1") {
      expected = ReadStatus::kBadMagic;
    } else {
      width = le32(bytes, pos + 4);
      height = le32(bytes, pos + 8);
      if (width < 1 || height < 1) {
        expected = ReadStatus::kBadSize;
      } else {
        pixel_bytes = uint64_t(width) * uint64_t(height) * 4;
        if (pixel_bytes > kMaxPixelBytes) {
          expected = ReadStatus::kBadSize;
        } else if (left - 12 < pixel_bytes) {
          expected = ReadStatus::kTruncated;
        }
      }
    }

    const ReadStatus status = reader.next(record);
    QV_FUZZ_CHECK(status == expected);
    if (status != ReadStatus::kFrame) {
      QV_FUZZ_CHECK(reader.next(record) == status);  // errors stick
      break;
    }
    QV_FUZZ_CHECK(record.width == width && record.height == height);
    QV_FUZZ_CHECK(record.pixels.size() == pixel_bytes);
    QV_FUZZ_CHECK(std::memcmp(record.pixels.data(), bytes.data() + pos + 12, pixel_bytes) == 0);
    pos += 12 + pixel_bytes;
    QV_FUZZ_CHECK(reader.offset() == pos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  check_writer_round_trip(provider);
  check_raw_stream(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
