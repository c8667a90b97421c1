/*
 * Passes frames between a submitting thread and one decoding worker through single slots, pending_
 * for text and ready_ for pixels, where a newer frame replaces an older one. mutex_ guards the
 * slots, the spare frames and the counters, while decoding and pixel comparison run unlocked. Text
 * buffers move by swapping and pixel buffers return through spare_, which holds at most two.
 */
#include "core/frame_pipeline.h"

#include <utility>

#include "core/png_rgba_decode.h"

namespace qv::chromium {

FramePipeline::~FramePipeline() {
  if (!worker_.running()) return;
  {
    // Setting stop_ under the lock keeps the worker from missing the wake-up between testing its
    // condition and going to sleep. A decode under way is finished before join() returns; a
    // pending frame is discarded.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

base::Status FramePipeline::start() {
  if (worker_.running()) return {};
  base::Result<base::JoinedThread> worker = base::JoinedThread::start([this] { run(); });
  if (!worker.ok()) {
    return base::Status::failure("cannot start the frame decoder: " + worker.status().reason(),
                                 worker.status().error_number());
  }
  worker_ = std::move(*worker);
  return {};
}

void FramePipeline::submit(std::string_view base64_png, PngAlpha alpha, Compare compare) {
  // The copy is made outside the lock, so submit() must stay on one thread; the lock then covers
  // only a swap.
  submitting_.assign(base64_png);
  {
    std::lock_guard lock(mutex_);
    pending_.swap(submitting_);
    pending_alpha_ = alpha;
    pending_compare_ = compare;
    has_pending_ = true;
  }
  wake_.notify_one();
}

std::unique_ptr<DecodedFrame> FramePipeline::take() {
  std::lock_guard lock(mutex_);
  return std::move(ready_);
}

void FramePipeline::recycle(std::unique_ptr<DecodedFrame> frame) {
  if (!frame) return;
  std::lock_guard lock(mutex_);
  if (spare_.size() < 2) spare_.push_back(std::move(frame));
}

size_t FramePipeline::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

size_t FramePipeline::dropped_as_same() const {
  std::lock_guard lock(mutex_);
  return dropped_as_same_;
}

void FramePipeline::drain() {
  std::unique_lock lock(mutex_);
  // busy_ counts too, because has_pending_ is cleared before decoding starts. With a frame
  // submitted but no worker running, this would wait forever.
  idle_.wait(lock, [this] { return !has_pending_ && !busy_; });
}

void FramePipeline::run() {
  PngScratch scratch;
  std::string text;
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || has_pending_; });
    if (stop_) return;
    text.swap(pending_);
    const PngAlpha alpha = pending_alpha_;
    const Compare compare = pending_compare_;
    has_pending_ = false;
    std::unique_ptr<DecodedFrame> frame;
    if (!spare_.empty()) {
      frame = std::move(spare_.back());
      spare_.pop_back();
    }
    busy_ = true;
    lock.unlock();
    if (!frame) frame = std::make_unique<DecodedFrame>();
    const DecodeStatus status = decode_frame(text, alpha, scratch, *frame);
    const bool same =
        status == DecodeStatus::kOk && compare == Compare::kDropIfSame && frame->bgra == reference_;
    // Copied, not moved, since the frame itself still goes out through ready_. Only the worker
    // touches reference_, so it needs no lock.
    if (status == DecodeStatus::kOk && compare == Compare::kKeep) reference_ = frame->bgra;
    lock.lock();
    busy_ = false;
    if (same) {
      ++dropped_as_same_;
      if (spare_.size() < 2) spare_.push_back(std::move(frame));
    } else if (status == DecodeStatus::kOk) {
      // A frame nobody took is stale now; its buffer serves again.
      if (ready_ && spare_.size() < 2) spare_.push_back(std::move(ready_));
      ready_ = std::move(frame);
    } else {
      ++failures_;
      if (spare_.size() < 2) spare_.push_back(std::move(frame));
    }
    if (!has_pending_) idle_.notify_all();
  }
}

}  // namespace qv::chromium
