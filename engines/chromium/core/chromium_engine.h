// ChromiumEngine: the engine's one facade -- the running headless shell, its DevTools connection
// and its pages, in plain C++ terms (no engine-API types). The C API layer owns exactly one, from
// initialisation to shutdown, and calls it only on the thread that initialised it. Like a
// subprocess set, it is driven by one loop: pump() never blocks and hands out what is ready
// (console entries, frames, closed pages); it never calls the embedder. start() and open_page()
// wait, up to their timeouts, for the browser's answers.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "common/engine_pump.h"
#include "core/chromium_process.h"
#include "core/devtools_client.h"
#include "core/page_target.h"

namespace qv::chromium {

struct EngineOptions {
  std::string binary;
  std::vector<std::string> switches;  // "--name" or "--name=value", from the embedder
  std::string user_data_dir;          // empty: a temporary one, removed again at shutdown
  bool no_sandbox = false;
};

// The library preloaded into the browser's processes to keep their threads on the host's CPUs
// (engines/common/preload/keep_cpus.cpp), beside the library that holds this code.
inline constexpr const char* kAffinityHookLibrary = "libqv-chromium-affinity-hook.so";
// Its absolute path; empty when it is not there (the browser then runs without it).
std::string affinity_hook_path();

// The browser's command line after the program name: what a closed network and a pipe-driven
// headless browser need, then the embedder's switches, then the pipe and profile switches
// that the engine relies on (last, so that nothing overrides them).
std::vector<std::string> browser_arguments(const EngineOptions& options,
                                           const std::string& user_data_dir);

using engine_common::EnginePump;
using engine_common::PageFrame;

// The browser's word for how a renderer ended ("killed", "crashed", "oom", ...); what it does not
// say reads as abnormal.
engine_common::RendererEndReason renderer_end_reason(std::string_view status);

class ChromiumEngine {
 public:
  using Clock = std::chrono::steady_clock;

  // Launches the browser and waits until it answers over the pipe.
  static base::Result<std::unique_ptr<ChromiumEngine>> start(const EngineOptions& options,
                                                             std::chrono::milliseconds timeout);
  ~ChromiumEngine();
  ChromiumEngine(const ChromiumEngine&) = delete;
  ChromiumEngine& operator=(const ChromiumEngine&) = delete;

  // A new page; its id stays valid (and unused by any other page) for the engine's lifetime.
  base::Result<int> open_page(const PageOptions& options, std::chrono::milliseconds timeout);

  // Reads and handles what the browser sent, sends what is due, and collects what the pages
  // have for the embedder. Never blocks. The result stays valid until the next pump; its frames
  // own their pixels, and go back through recycle().
  EnginePump& pump(Clock::time_point now);

  // Gives a frame from pump() back to its page, whose decoder uses its buffer again (dropped if
  // the page has gone).
  void recycle(int page_id, std::unique_ptr<PageFrame> frame);

  // A page that is gone reads as not loading, and scripts for it are dropped.
  bool is_loading(int page_id) const;
  void execute_script(int page_id, std::string_view code, std::string_view script_url,
                      int start_line);

  // A hidden page hands out no frame until it is shown again (see PageTarget::set_hidden).
  void set_hidden(int page_id, bool hidden);

  // Ends the page's renderer as a crash would, even one caught in a script that never returns;
  // a later pump reports the end.
  void end_renderer(int page_id);

  // Closes the page at once: nothing of it is handed out after this, and the next pump lists
  // it among the closed ones.
  void close_page(int page_id);

  // Closes the browser politely, waits up to grace for it to go, then kills whatever is left
  // of its process group and reaps it. Idempotent. The pages it closes are not listed by any
  // pump: the caller lets go of every page's browser itself.
  void shutdown(std::chrono::milliseconds grace);

 private:
  ChromiumEngine() = default;
  bool connected() const { return client_ && client_->connected(); }
  void on_event(std::string_view method, std::string_view session_id,
                const simdjson::dom::element& params);
  PageTarget* page(int id) const;

  std::optional<ChromiumProcess> process_;
  std::unique_ptr<DevToolsClient> client_;
  std::map<int, std::unique_ptr<PageTarget>> pages_;
  int next_page_id_ = 1;
  std::vector<int> closed_since_pump_;
  EnginePump result_;
  std::string temporary_profile_;
};

}  // namespace qv::chromium
