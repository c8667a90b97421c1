#include "core/webkit_engine.h"

#include <linux/close_range.h>
#include <stdlib.h>
#include <unistd.h>
#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>

#include <thread>
#include <utility>

#include "base/temp_dir.h"
#include "base/tree_removal.h"

#include "core/cache_release.h"
#include "core/process_environment.h"
#include "core/sandbox.h"
#include "core/web_processes.h"

namespace qv::webkit {
namespace {

// Enough to drain what a busy page sends in one pass without letting one pump run long.
constexpr int kPumpDispatchLimit = 200;
// Closing sends WebKit's processes their goodbyes from our loop; they need a few passes.
constexpr int kClosingPasses = 20;
constexpr std::chrono::milliseconds kClosingPause{5};

// The backend library and its shared-memory mode are process-wide, set up once.
bool initialize_backend() {
  static const bool ready =
      wpe_loader_init("libWPEBackend-fdo-1.0.so.1") && wpe_fdo_initialize_shm();
  return ready;
}

}  // namespace

base::Result<std::unique_ptr<WebKitEngine>> WebKitEngine::start(const EngineOptions& options) {
  silence_glib_messages();
  std::unique_ptr<WebKitEngine> engine(new WebKitEngine());
  std::string profile = options.profile_dir;
  if (profile.empty()) {
    auto made = base::make_temp_dir("qv-webkit-");
    if (!made) return made.status();
    profile = *made;
    engine->temporary_profile_ = profile;
  }
  // GLib reads the user directories once, at their first use: the environment goes first.
  std::string preloaded_hook;  // the path in LD_PRELOAD: the hook's own, or the profile's link
  if (!options.child_hook.empty()) {
    base::Result<std::string> preloaded = prepare_process_environment(profile, options.child_hook);
    if (!preloaded) return preloaded.status();
    preloaded_hook = std::move(*preloaded);
  }
  // The processes WebKit starts inherit every descriptor not marked close-on-exec: those the
  // embedder's parent left open, above all. WebKit hands its processes their own on purpose.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // WebKit binds its main run loop to the thread-default context it first sees, so ours goes
  // in before any WebKit call: every source of WebKit and of the backend then runs in pump().
  engine->context_ = g_main_context_new();
  g_main_context_push_thread_default(engine->context_);
  if (!initialize_backend()) {
    return base::Status::failure("the WPE backend (fdo, shared memory) cannot start");
  }
  // Everything WebKit keeps (storage, caches, HSTS, service workers) goes under the profile.
  const std::string data = profile + "/webkit-data";
  const std::string cache = profile + "/webkit-cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitMemoryPressureSettings* pressure =
      make_memory_pressure_settings(cache_release_policy(physical_memory_mb()));
  engine->web_context_ =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                      "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(manager);
  if (engine->web_context_ == nullptr) return base::Status::failure("no web context");
  // The web process runs in WebKit's sandbox wherever it can: WPE WebKit 2.38 gets no security
  // updates, and a page is outside input. The child hook is read from inside it.
  if (sandbox_available()) {
    webkit_web_context_set_sandbox_enabled(engine->web_context_, TRUE);
    // The hook's own directory, and the profile's link to it when the loader needed one.
    for (const std::string& hook : {options.child_hook, preloaded_hook}) {
      if (hook.empty()) continue;
      const std::string dir = hook.substr(0, hook.rfind('/'));
      webkit_web_context_add_path_to_sandbox(engine->web_context_, dir.c_str(), TRUE);
    }
  }
  return engine;
}

WebKitEngine::~WebKitEngine() {
  shutdown(std::chrono::milliseconds(0));
}

base::Result<int> WebKitEngine::open_page(const ViewOptions& options) {
  if (shut_down_ || web_context_ == nullptr) return base::Status::failure("engine has shut down");
  allow_page_directory(options.url);
  auto view = PageView::create(web_context_, options);
  if (!view) return view.status();
  const int id = next_page_id_++;
  pages_.emplace(id, std::move(*view));
  return id;
}

PageView* WebKitEngine::page(int id) {
  const auto it = pages_.find(id);
  if (it == pages_.end()) return nullptr;
  for (const int closing : closing_) {
    if (closing == id) return nullptr;
  }
  return it->second.get();
}

void WebKitEngine::allow_page_directory(const std::string& url) {
  // The web process reads a file page's media itself (GStreamer's file source), so in the
  // sandbox it sees the page's own directory, read-only. Only before the first web process
  // starts: WebKit takes no path after that.
  if (next_page_id_ > 1 || !webkit_web_context_get_sandbox_enabled(web_context_)) return;
  gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
  if (path == nullptr) return;
  gchar* dir = g_path_get_dirname(path);
  if (g_file_test(dir, G_FILE_TEST_IS_DIR)) {
    webkit_web_context_add_path_to_sandbox(web_context_, dir, TRUE);
  }
  g_free(dir);
  g_free(path);
}

void WebKitEngine::close_page(int id) {
  if (page(id) != nullptr) closing_.push_back(id);
}

void WebKitEngine::run_pending(int limit) {
  for (int i = 0; i < limit && g_main_context_pending(context_); ++i) {
    g_main_context_iteration(context_, FALSE);
  }
}

EnginePump& WebKitEngine::pump(Clock::time_point now) {
  EnginePump& out = out_;
  out.clear();
  if (shut_down_) return out;
  // Closes asked for during the last delivery finish here, where no delivery is running.
  for (const int id : std::exchange(closing_, {})) {
    // A closed view's page goes with it, at once: a page in a busy loop never reads the request
    // to close, and its process would outlive the view.
    if (auto it = pages_.find(id); it != pages_.end()) {
      it->second->end_web_process();
      pages_.erase(it);
    }
    out.closed.push_back(id);
  }
  run_pending(kPumpDispatchLimit);
  for (auto& [id, page] : pages_) {
    for (ConsoleEntry& entry : page->take_console()) {
      out.console.push_back({id, std::move(entry)});
    }
    if (auto frame = page->take_frame(now)) out.frames.push_back({id, std::move(frame)});
    if (auto answering = page->take_answering(now)) out.answering.push_back({id, *answering});
    if (auto why = page->take_termination()) out.renderer_ends.push_back({id, *why});
  }
  return out;
}

void WebKitEngine::shutdown(std::chrono::milliseconds grace) {
  if (shut_down_) return;
  shut_down_ = true;
  closing_.clear();
  // The pages go at once: a page's own goodbye (its unload handlers) reaches nobody now, and a
  // page in a busy loop would never answer a polite close, holding the host for the whole grace.
  for (auto& [id, page] : pages_) page->end_web_process();
  pages_.clear();
  // The views' own teardown (their pages, their loads in the network process) finishes while the
  // context they belong to still lives.
  for (int i = 0; i < kClosingPasses; ++i) {
    run_pending(kPumpDispatchLimit);
    std::this_thread::sleep_for(kClosingPause);
  }
  if (web_context_ != nullptr) {
    g_object_unref(web_context_);
    web_context_ = nullptr;
  }
  // Nothing of WebKit's is dispatched once the context has gone: a source left pending by a page
  // that loaded over the network then reaches freed objects (a crash in about one shutdown in
  // three on a loaded machine). Dropping the context closed the processes' connections; they end
  // on their own, and end_all() ends any that do not.
  for (int i = 0; i < kClosingPasses && !WebProcesses::running().empty(); ++i) {
    std::this_thread::sleep_for(kClosingPause);
  }
  WebProcesses::end_all(grace);
  if (context_ != nullptr) {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    context_ = nullptr;
  }
  if (!temporary_profile_.empty()) {
    base::remove_tree(temporary_profile_);
  }
}

}  // namespace qv::webkit
