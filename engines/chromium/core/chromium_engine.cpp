#include "core/chromium_engine.h"

#include <simdjson.h>
#include <stdlib.h>

#include <utility>

#include "base/beside_this_library.h"
#include "base/temp_dir.h"
#include "base/tree_removal.h"

namespace qv::chromium {
namespace {

// A decoded frame as a pump hands it out: it owns its pixels, so it may be lent past the
// engine's shutdown, and its buffer goes back to its page's decoder when it comes back.
class DecodedPageFrame final : public PageFrame {
 public:
  explicit DecodedPageFrame(std::unique_ptr<DecodedFrame> frame) : frame_(std::move(frame)) {}
  const uint8_t* bgra() override { return frame_->bgra.data(); }
  int width() const override { return frame_->width; }
  int height() const override { return frame_->height; }
  bool lendable() const override { return true; }
  std::unique_ptr<DecodedFrame> take() { return std::move(frame_); }

 private:
  std::unique_ptr<DecodedFrame> frame_;
};

}  // namespace

std::string affinity_hook_path() {
  base::Result<std::string> path = base::file_beside_object_of(
      reinterpret_cast<const void*>(&affinity_hook_path), kAffinityHookLibrary);
  return path.ok() ? *path : std::string();
}

engine_common::RendererEndReason renderer_end_reason(std::string_view status) {
  using engine_common::RendererEndReason;
  if (status == "killed") return RendererEndReason::killed;
  if (status == "crashed") return RendererEndReason::crashed;
  if (status == "oom") return RendererEndReason::out_of_memory;
  if (status == "launch failed") return RendererEndReason::launch_failed;
  if (status == "integrity failure") return RendererEndReason::integrity_failure;
  return RendererEndReason::abnormal;
}

std::vector<std::string> browser_arguments(const EngineOptions& options,
                                           const std::string& user_data_dir) {
  std::vector<std::string> args = {
      "--headless",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // Nothing here is a background tab: animations and timers run at full rate.
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      // Each page's frames are begun by the engine at the rate in use, and a begun frame runs
      // every stage up to its drawing, so that it shows the page at the frame time it was given.
      "--enable-begin-frame-control",
      "--run-all-compositor-stages-before-draw",
      // A graphic has one page: window.open gives null and a link to a new window opens
      // nothing, where either would leave a page running unseen for as long as the host runs.
      "--block-new-web-contents",
  };
  if (options.no_sandbox) args.emplace_back("--no-sandbox");
  args.insert(args.end(), options.switches.begin(), options.switches.end());
  args.emplace_back("--remote-debugging-pipe");
  args.emplace_back("--user-data-dir=" + user_data_dir);
  return args;
}

base::Result<std::unique_ptr<ChromiumEngine>> ChromiumEngine::start(
    const EngineOptions& options, std::chrono::milliseconds timeout) {
  std::unique_ptr<ChromiumEngine> engine(new ChromiumEngine());
  std::string profile = options.user_data_dir;
  if (profile.empty()) {
    base::Result<std::string> made = base::make_temp_dir("qv-chromium-");
    if (!made) return made.status();
    profile = engine->temporary_profile_ = *made;
  }
  auto process = ChromiumProcess::launch(
      {options.binary, browser_arguments(options, profile), affinity_hook_path()});
  if (!process) return process.status();
  engine->process_ = std::move(*process);
  engine->client_ = std::make_unique<DevToolsClient>(
      DevToolsPipe(engine->process_->take_command_fd(), engine->process_->take_reply_fd(),
                   simdjson::SIMDJSON_PADDING));
  engine->client_->set_event_handler([raw = engine.get()](std::string_view method,
                                                          std::string_view session,
                                                          const simdjson::dom::element& params) {
    raw->on_event(method, session, params);
  });
  bool answered = false;
  const base::Status replied = engine->client_->call(
      "Browser.getVersion", "{}", {}, timeout,
      [&](const DevToolsReply& reply) { answered = reply.result != nullptr; });
  if (!replied || !answered) {
    engine->shutdown(std::chrono::milliseconds(0));
    return base::Status::failure("the browser did not answer over its DevTools pipe (" +
                                 (replied ? std::string("an error reply") : replied.reason()) +
                                 "): " + options.binary);
  }
  // Only a browser that reports its targets says how a page's renderer ended ("killed",
  // "crashed", "oom"); the page's own session only says that it did.
  engine->client_->send("Target.setDiscoverTargets", "{\"discover\":true}");
  return engine;
}

ChromiumEngine::~ChromiumEngine() {
  shutdown(std::chrono::milliseconds(0));
}

base::Result<int> ChromiumEngine::open_page(const PageOptions& options,
                                            std::chrono::milliseconds timeout) {
  if (!connected()) return base::Status::failure("the browser has gone");
  auto page = PageTarget::open(*client_, options, timeout);
  if (!page) return page.status();
  const int id = next_page_id_++;
  pages_.emplace(id, std::move(*page));
  return id;
}

PageTarget* ChromiumEngine::page(int id) const {
  auto it = pages_.find(id);
  return it == pages_.end() ? nullptr : it->second.get();
}

bool ChromiumEngine::is_loading(int page_id) const {
  const PageTarget* target = page(page_id);
  return target != nullptr && target->is_loading();
}

void ChromiumEngine::execute_script(int page_id, std::string_view code, std::string_view script_url,
                                    int start_line) {
  if (PageTarget* target = page(page_id)) target->execute_script(code, script_url, start_line);
}

void ChromiumEngine::set_hidden(int page_id, bool hidden) {
  if (PageTarget* target = page(page_id)) target->set_hidden(hidden);
}

void ChromiumEngine::end_renderer(int page_id) {
  if (PageTarget* target = page(page_id)) target->end_renderer();
}

void ChromiumEngine::recycle(int page_id, std::unique_ptr<PageFrame> frame) {
  PageTarget* target = page(page_id);
  if (target == nullptr || !frame) return;
  target->recycle_frame(static_cast<DecodedPageFrame&>(*frame).take());
}

void ChromiumEngine::on_event(std::string_view method, std::string_view session_id,
                              const simdjson::dom::element& params) {
  if (!session_id.empty()) {
    for (auto& [id, page] : pages_) {
      if (page->session_id() == session_id) {
        page->on_session_event(method, params);
        return;
      }
    }
    return;
  }
  if (method == "Target.detachedFromTarget" || method == "Target.targetDestroyed" ||
      method == "Target.targetCrashed") {
    std::string_view target;
    std::string_view session;
    std::string_view status;
    if (params["targetId"].get(target) != simdjson::SUCCESS) target = {};
    if (params["sessionId"].get(session) != simdjson::SUCCESS) session = {};
    if (params["status"].get(status) != simdjson::SUCCESS) status = {};
    for (auto& [id, page] : pages_) {
      if ((!target.empty() && page->target_id() == target) ||
          (!session.empty() && page->session_id() == session)) {
        if (method == "Target.targetCrashed") {
          page->on_renderer_gone(status);
        } else {
          page->on_target_gone();
        }
      }
    }
  }
}

EnginePump& ChromiumEngine::pump(Clock::time_point now) {
  result_.clear();
  result_.closed.swap(closed_since_pump_);
  closed_since_pump_.clear();
  if (!client_) return result_;
  client_->pump();
  const bool connected = client_->connected();
  if (!connected) {
    // Without its browser no page renders again: to the embedder, its renderer has ended.
    for (auto& [id, page] : pages_) page->on_renderer_gone({}, "the browser ended");
    // A browser gone for good may have taken its keeper with it (or been taken by it).
    if (process_) process_->reap_if_ended();
  }
  // What a page collected before its browser went is still handed out.
  for (auto& [id, page] : pages_) {
    if (connected) page->pump(now);
    for (ConsoleEntry& entry : page->take_console()) {
      result_.console.push_back({id, std::move(entry)});
    }
    if (auto frame = page->take_frame()) {
      result_.frames.push_back({id, std::make_unique<DecodedPageFrame>(std::move(frame))});
    }
    if (auto answering = page->take_answering(now)) result_.answering.push_back({id, *answering});
    if (auto end = page->take_renderer_end()) {
      result_.renderer_ends.push_back(
          {id, renderer_end_reason(end->status), std::move(end->detail)});
    }
  }
  return result_;
}

void ChromiumEngine::close_page(int page_id) {
  auto it = pages_.find(page_id);
  if (it == pages_.end()) return;
  it->second->close();
  pages_.erase(it);
  closed_since_pump_.push_back(page_id);
}

void ChromiumEngine::shutdown(std::chrono::milliseconds grace) {
  if (client_) {
    for (auto& [id, page] : pages_) page->close();
    if (client_->connected() && grace.count() > 0) {
      client_->send("Browser.close", "{}");
      client_->wait_until([this] { return !client_->connected(); }, grace);
    }
  }
  // Pages first: their decoders are threads of ours, the browser is not.
  pages_.clear();
  client_.reset();
  if (process_) {
    process_->terminate();
    process_.reset();
  }
  if (!temporary_profile_.empty()) {
    base::remove_tree(temporary_profile_);
    temporary_profile_.clear();
  }
}

}  // namespace qv::chromium
