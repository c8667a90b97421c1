// The engine's decoding of a captured frame, libspng against libdeflate, on the browser's own
// PNGs of the demo page (a screenshot of the headless shell at 1280x720 and 1920x1080, straight
// alpha, as the engine gets them): Google Benchmark, one thread, the time of a whole frame from
// PNG bytes to premultiplied BGRA, buffers reused from frame to frame as the engine's decoder
// thread reuses them. Not a test: numbers, no pass or fail.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/frame_decode.h"
#include "core/png_rgba_decode.h"

namespace {

using qv::chromium::DecodedFrame;
using qv::chromium::DecodeStatus;
using qv::chromium::PngAlpha;

std::vector<uint8_t> read_file(const std::string& name) {
  std::ifstream in(std::string(QV_BENCH_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void with_spng(benchmark::State& state, const char* name) {
  const std::vector<uint8_t> png = read_file(name);
  DecodedFrame frame;
  for (auto _ : state) {
    if (qv::chromium::decode_png_with_spng(png.data(), png.size(), PngAlpha::kStraight, frame) !=
        DecodeStatus::kOk) {
      state.SkipWithError("libspng could not decode it");
      return;
    }
    benchmark::DoNotOptimize(frame.bgra.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(frame.bgra.size()));
}

void with_libdeflate(benchmark::State& state, const char* name) {
  const std::vector<uint8_t> png = read_file(name);
  qv::chromium::PngScratch scratch;
  DecodedFrame frame;
  for (auto _ : state) {
    if (qv::chromium::decode_png(png.data(), png.size(), PngAlpha::kStraight, scratch, frame) !=
        DecodeStatus::kOk) {
      state.SkipWithError("the engine could not decode it");
      return;
    }
    benchmark::DoNotOptimize(frame.bgra.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(frame.bgra.size()));
}

BENCHMARK_CAPTURE(with_spng, demo_720p, "demo_720p.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(with_libdeflate, demo_720p, "demo_720p.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(with_spng, demo_1080p, "demo_1080p.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(with_libdeflate, demo_1080p, "demo_1080p.png")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
