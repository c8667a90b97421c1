// Fuzz target for the frame stream, both ways. First the input drives a FrameWriter: frames of
// chosen sizes and a write call that accepts chosen byte counts, is interrupted or fails; the
// bytes it has let through once it has written them, read back by FrameRecordReader, must be the
// frames written, in order, whole, with at most one record cut short after a failure. Then the
// raw input goes to the reader, whose every answer must match a plain parse of the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "embedder/frame_writer.h"
#include "frame_record_reader.h"
#include "fuzz_check.h"

namespace {

using qv::embedder::FrameWriter;
using qv::frames::FrameRecord;
using qv::frames::FrameRecordReader;
using qv::frames::ReadStatus;

class WritePlan;

// What carries over from run to run, so that a run costs no fresh megabyte allocations (each is
// milliseconds of page faults under ASan): buffers, of which only the capacity carries over,
// and one writer while it stays open. An open writer has written out every record whole (each
// run checks that before the next), so it is in the state a new one starts in; a closed one is
// replaced.
struct Carried {
  std::shared_ptr<FrameWriter> writer;
  WritePlan* plan = nullptr;  // the current run's write call
  std::string stream;         // the bytes the write call let through
  std::vector<uint8_t> large_pixels;
  FrameRecord record;
  int memory_fd = -1;
};

Carried& carried() {
  static Carried state;
  return state;
}

// The carried memory file, holding exactly `bytes`, positioned at the start.
int load_memory_file(std::string_view bytes) {
  int& fd = carried().memory_fd;
  if (fd < 0) fd = ::memfd_create("qv-fuzz-frames", MFD_CLOEXEC);
  QV_FUZZ_CHECK(fd >= 0);
  QV_FUZZ_CHECK(::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    QV_FUZZ_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
  QV_FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

// Pixels from `seed`: a block of pseudo-random bytes repeated. The block's length is prime, so
// no row or record boundary lines up with it and a misplaced byte shows.
void make_pixels(std::vector<uint8_t>& pixels, int32_t width, int32_t height, uint32_t seed) {
  constexpr std::size_t kBlock = 4093;
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  pixels.resize(size);
  uint32_t state = seed | 1;
  for (std::size_t i = 0; i < std::min(size, kBlock); ++i) {
    state = state * 1664525u + 1013904223u;
    pixels[i] = static_cast<uint8_t>(state >> 24);
  }
  for (std::size_t i = kBlock; i < size; i += kBlock) {
    std::memcpy(pixels.data() + i, pixels.data(), std::min(kBlock, size - i));
  }
}

// What the write call does on each of its calls, drawn from the input as it goes.
class WritePlan {
 public:
  WritePlan(FuzzedDataProvider& provider, std::string& stream)
      : provider_(provider), stream_(stream) {
    stream_.clear();
  }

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
    stream_.append(static_cast<const char*>(data), accepted);
    return static_cast<ssize_t>(accepted);
  }

  bool failed() const { return failed_; }
  const std::string& stream() const { return stream_; }

 private:
  FuzzedDataProvider& provider_;
  std::string& stream_;
  bool failed_ = false;
};

struct Frame {
  int32_t width;
  int32_t height;
  const uint8_t* pixels;  // width*height*4 bytes
};

void check_writer_round_trip(FuzzedDataProvider& provider) {
  Carried& state = carried();
  WritePlan plan(provider, state.stream);
  state.plan = &plan;
  if (!state.writer || !state.writer->is_open()) {
    state.writer = FrameWriter::create(7, [](int fd, const void* data, size_t size) {
      QV_FUZZ_CHECK(fd == 7);
      return carried().plan->call(data, size);
    });
  }

  std::vector<std::vector<uint8_t>> small_pixels;  // storage of the small frames
  std::vector<Frame> written;
  const auto count = provider.ConsumeIntegralInRange<int>(0, 8);
  bool large_used = false;
  for (int i = 0; i < count; ++i) {
    // Mostly small frames. Rarely one record of about 1 MiB, around the sizes where a record
    // outgrows a 1 MiB buffer, to cover large copies and writes the pipe takes in parts.
    const bool large = !large_used && provider.ConsumeIntegralInRange<uint8_t>(0, 255) == 255;
    large_used = large_used || large;
    int32_t width = 0;
    int32_t height = 0;
    if (large) {
      static constexpr int32_t kBoundaryWidths[] = {262140, 262141, 262142, 262143, 262144, 262145};
      width = kBoundaryWidths[provider.ConsumeIntegralInRange<std::size_t>(0, 5)];
      height = 1;
    } else {
      width = provider.ConsumeIntegralInRange<int32_t>(1, 64);
      height = provider.ConsumeIntegralInRange<int32_t>(1, 64);
    }
    std::vector<uint8_t>& pixels = large ? state.large_pixels : small_pixels.emplace_back();
    make_pixels(pixels, width, height, provider.ConsumeIntegral<uint32_t>());

    const bool was_open = state.writer->is_open();
    QV_FUZZ_CHECK(was_open == !plan.failed());
    state.stream.reserve(state.stream.size() + 12 + pixels.size());
    state.writer->write_frame(width, height, pixels.data());
    // The record leaves from the writer's thread; the plan's writes are then all done.
    state.writer->wait_until_written();
    if (was_open) written.push_back({width, height, pixels.data()});
  }
  if (plan.failed()) {
    QV_FUZZ_CHECK(!state.writer->is_open());
    const std::size_t before = plan.stream().size();
    state.writer.reset();  // a closed writer has nothing left to write
    QV_FUZZ_CHECK(plan.stream().size() == before);
  }
  state.plan = nullptr;

  FrameRecordReader reader(load_memory_file(plan.stream()));
  FrameRecord& record = state.record;
  std::size_t read_count = 0;
  ReadStatus status;
  while ((status = reader.next(record)) == ReadStatus::kFrame) {
    QV_FUZZ_CHECK(read_count < written.size());
    const Frame& expected = written[read_count];
    QV_FUZZ_CHECK(record.width == expected.width && record.height == expected.height);
    QV_FUZZ_CHECK(record.pixels.size() == static_cast<std::size_t>(expected.width) *
                                              static_cast<std::size_t>(expected.height) * 4);
    QV_FUZZ_CHECK(std::memcmp(record.pixels.data(), expected.pixels, record.pixels.size()) == 0);
    ++read_count;
  }
  if (!plan.failed()) {
    // Every record is out once the writer has written what it was given, nothing held back.
    QV_FUZZ_CHECK(status == ReadStatus::kEnd);
    QV_FUZZ_CHECK(read_count == written.size());
  } else {
    // After a failure the stream stops at a record boundary or inside one record.
    QV_FUZZ_CHECK(status == ReadStatus::kEnd || status == ReadStatus::kTruncated);
  }
  QV_FUZZ_CHECK(reader.offset() == plan.stream().size());
}

int32_t le32(std::string_view bytes, std::size_t at) {
  uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    bits |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  }
  return static_cast<int32_t>(bits);
}

void check_raw_stream(std::string_view bytes) {
  constexpr uint64_t kMaxPixelBytes = uint64_t{1} << 20;
  FrameRecordReader reader(load_memory_file(bytes), kMaxPixelBytes);
  FrameRecord& record = carried().record;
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
