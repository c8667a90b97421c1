#include "chromium_engine.h"

#include <simdjson.h>
#include <stdlib.h>

#include <filesystem>

namespace qv::chromium {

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
  };
  if (options.no_sandbox) args.emplace_back("--no-sandbox");
  args.insert(args.end(), options.switches.begin(), options.switches.end());
  args.emplace_back("--remote-debugging-pipe");
  args.emplace_back("--user-data-dir=" + user_data_dir);
  return args;
}

namespace {

std::string make_temporary_profile() {
  const char* tmp = ::getenv("TMPDIR");
  std::string pattern = (tmp != nullptr && tmp[0] != '\0') ? tmp : "/tmp";
  pattern += "/qv-chromium-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

std::unique_ptr<ChromiumEngine> ChromiumEngine::start(const EngineOptions& options,
                                                      std::chrono::milliseconds timeout,
                                                      std::string* error) {
  std::unique_ptr<ChromiumEngine> engine(new ChromiumEngine());
  std::string profile = options.user_data_dir;
  if (profile.empty()) {
    profile = engine->temporary_profile_ = make_temporary_profile();
    if (profile.empty()) {
      if (error != nullptr) *error = "cannot create a temporary profile directory";
      return nullptr;
    }
  }
  LaunchRequest request{options.binary, browser_arguments(options, profile)};
  LaunchError launch_error;
  engine->process_ = ChromiumProcess::launch(request, &launch_error);
  if (!engine->process_) {
    if (error != nullptr) *error = launch_error.what;
    return nullptr;
  }
  engine->client_ = std::make_unique<DevToolsClient>(
      DevToolsPipe(engine->process_->take_command_fd(), engine->process_->take_reply_fd(),
                   simdjson::SIMDJSON_PADDING));
  engine->client_->set_event_handler([raw = engine.get()](std::string_view method,
                                                          std::string_view session,
                                                          const simdjson::dom::element& params) {
    raw->on_event(method, session, params);
  });
  bool answered = false;
  engine->client_->call("Browser.getVersion", "{}", {}, timeout,
                        [&](const DevToolsReply& reply) { answered = reply.result != nullptr; });
  if (!answered) {
    if (error != nullptr)
      *error = "the browser did not answer over its DevTools pipe: " + options.binary;
    engine->shutdown(std::chrono::milliseconds(0));
    return nullptr;
  }
  return engine;
}

ChromiumEngine::~ChromiumEngine() {
  shutdown(std::chrono::milliseconds(0));
}

std::optional<int> ChromiumEngine::open_page(const PageOptions& options,
                                             std::chrono::milliseconds timeout) {
  if (!connected()) return std::nullopt;
  auto page = PageTarget::open(*client_, options, timeout);
  if (!page) return std::nullopt;
  const int id = next_page_id_++;
  pages_.emplace(id, std::move(page));
  return id;
}

PageTarget* ChromiumEngine::page(int id) {
  auto it = pages_.find(id);
  return it == pages_.end() ? nullptr : it->second.get();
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
    if (params["targetId"].get(target) != simdjson::SUCCESS) target = {};
    if (params["sessionId"].get(session) != simdjson::SUCCESS) session = {};
    for (auto& [id, page] : pages_) {
      if ((!target.empty() && page->target_id() == target) ||
          (!session.empty() && page->session_id() == session)) {
        page->on_target_gone();
      }
    }
  }
}

void ChromiumEngine::pump(Clock::time_point now) {
  if (!client_) return;
  client_->pump();
  if (!client_->connected()) {
    for (auto& [id, page] : pages_) page->on_target_gone();
    // A browser gone for good may have taken its keeper with it (or been taken by it).
    if (process_) process_->reap_if_ended();
    return;
  }
  for (auto& [id, page] : pages_) page->pump(now);
}

void ChromiumEngine::close_page(int id) {
  auto it = pages_.find(id);
  if (it == pages_.end()) return;
  it->second->close();
  pages_.erase(it);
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
    std::error_code ignored;
    std::filesystem::remove_all(temporary_profile_, ignored);
    temporary_profile_.clear();
  }
}

}  // namespace qv::chromium
