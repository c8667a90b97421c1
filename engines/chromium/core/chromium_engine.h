// ChromiumEngine: the running headless shell, its DevTools connection and its pages, in plain
// C++ terms (no engine-API types). The C API layer owns exactly one, from initialisation to
// shutdown, and calls it only on the thread that initialised it. pump() never blocks; start()
// and open_page() wait, up to their timeouts, for the browser's answers.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chromium_process.h"
#include "devtools_client.h"
#include "page_target.h"

namespace qv::chromium {

struct EngineOptions {
  std::string binary;
  std::vector<std::string> switches;  // "--name" or "--name=value", from the embedder
  std::string user_data_dir;          // empty: a temporary one, removed again at shutdown
  bool no_sandbox = false;
};

// The browser's command line after the program name: what a closed network and a pipe-driven
// headless browser need, then the embedder's switches, then the pipe and profile switches
// that the engine relies on (last, so that nothing overrides them).
std::vector<std::string> browser_arguments(const EngineOptions& options,
                                           const std::string& user_data_dir);

class ChromiumEngine {
 public:
  using Clock = std::chrono::steady_clock;

  // Launches the browser and waits until it answers over the pipe.
  static std::unique_ptr<ChromiumEngine> start(const EngineOptions& options,
                                               std::chrono::milliseconds timeout,
                                               std::string* error);
  ~ChromiumEngine();
  ChromiumEngine(const ChromiumEngine&) = delete;
  ChromiumEngine& operator=(const ChromiumEngine&) = delete;

  // A new page; its id stays valid (and unused by any other page) for the engine's lifetime.
  std::optional<int> open_page(const PageOptions& options, std::chrono::milliseconds timeout);

  // The page, or null once it has been closed or the engine is gone.
  PageTarget* page(int id);

  // Reads and handles what the browser sent, and sends what is due. Never blocks.
  void pump(Clock::time_point now);

  void close_page(int id);

  // Closes the browser politely, waits up to grace for it to go, then kills whatever is left
  // of its process group and reaps it. Idempotent.
  void shutdown(std::chrono::milliseconds grace);

  bool connected() const { return client_ && client_->connected(); }
  pid_t keeper_pid() const { return process_ ? process_->keeper_pid() : -1; }
  DevToolsClient& client() { return *client_; }

 private:
  ChromiumEngine() = default;
  void on_event(std::string_view method, std::string_view session_id,
                const simdjson::dom::element& params);

  std::optional<ChromiumProcess> process_;
  std::unique_ptr<DevToolsClient> client_;
  std::map<int, std::unique_ptr<PageTarget>> pages_;
  int next_page_id_ = 1;
  std::string temporary_profile_;
};

}  // namespace qv::chromium
