// FramePipeline: decodes screencast frames on a worker thread of its own, so that base64, PNG
// and the BGRA conversion overlap the browser's next capture. The pumping thread submits
// encoded frames and takes finished ones; only the newest frame matters, so a frame not yet
// decoded, or decoded but not yet taken, is replaced by a newer one. Owns its thread (started
// by start(), joined on destruction); never throws and never calls back into anyone.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "base/thread_spawn.h"
#include "core/frame_decode.h"

namespace qv::chromium {

class FramePipeline {
 public:
  // `alpha`: how the frames submitted without saying are encoded.
  explicit FramePipeline(PngAlpha alpha) : alpha_(alpha) {}
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // Starts the worker; until then nothing is decoded. A failure says why no thread could start.
  base::Status start();

  // Hands over a copy of one frame's base64 PNG text. The text buffers rotate between the
  // submitter, the queue and the worker, so a steady stream of frames allocates nothing.
  // What a frame is to be held against once decoded: a frame marked kKeep is remembered as the
  // reference, and one marked kDropIfSame is dropped when its pixels are the reference's (the
  // same picture from another encoder, whose bytes cannot tell).
  enum class Compare { kNone, kKeep, kDropIfSame };
  void submit(std::string_view base64_png) { submit(base64_png, alpha_, Compare::kNone); }
  void submit(std::string_view base64_png, PngAlpha alpha, Compare compare);

  // The newest decoded frame not yet taken, if any. Give it back with recycle() when done.
  std::unique_ptr<DecodedFrame> take();
  void recycle(std::unique_ptr<DecodedFrame> frame);

  // Frames that failed to decode, and frames dropped as their reference's picture (kept for
  // tests and diagnostics).
  size_t failures() const;
  size_t dropped_as_same() const;

  // Blocks until nothing is waiting to be decoded (tests and benchmarks).
  void drain();

 private:
  void run();

  const PngAlpha alpha_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::string submitting_;  // the pumping thread's buffer
  std::string pending_;     // the newest frame not yet decoded, when has_pending_
  PngAlpha pending_alpha_ = PngAlpha::kPremultiplied;
  Compare pending_compare_ = Compare::kNone;
  std::vector<uint8_t> reference_;  // the worker's own
  bool has_pending_ = false;
  std::unique_ptr<DecodedFrame> ready_;
  std::vector<std::unique_ptr<DecodedFrame>> spare_;
  bool busy_ = false;
  bool stop_ = false;
  size_t failures_ = 0;
  size_t dropped_as_same_ = 0;
  base::JoinedThread worker_;
};

}  // namespace qv::chromium
