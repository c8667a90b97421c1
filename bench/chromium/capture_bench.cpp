// Frames per second on an animated page at 1280x720 and 1920x1080, on the same headless shell in
// the same run: a minimal DevTools capture client (nothing decoded) taking frames three ways --
// the screencast with every frame acknowledged at once, and back-to-back Page.captureScreenshot
// calls with and without optimizeForSpeed -- and the engine library through its C API (decoded,
// premultiplied BGRA frames handed to on_paint, pumped every 2 ms as the host does). Also the
// time to the first frame and the CPU time per frame of each (browser processes included).
// Usage: chromium_capture_bench [seconds per run] [engine library]
#include <dlfcn.h>
#include <simdjson.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "baseline_browser.h"
#include "core/chromium_binary.h"
#include "core/chromium_engine.h"
#include "core/chromium_process.h"
#include "core/devtools_client.h"
#include "core/frame_decode.h"
#include "core/json_text.h"
#include "capi/cef_capi.h"
#include "proc_tree.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace qv::chromium;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// User plus system time of this process over all its threads. Child processes are not in it, so
// each run adds browser_cpu to charge both sides for the browser's work as well.
double self_cpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds used so far by the browser launched with this profile: the processes of the
// process group it leads.
double browser_cpu(const std::string& profile) {
  // One snapshot serves both loops, so the leader and the members it is matched with come from the
  // same moment.
  const std::vector<qv::support::ProcInfo> processes = qv::support::all_processes();
  pid_t group = -1;
  for (const auto& p : processes) {
    // A group leader's pid equals its group id. A process that carries the profile flag without
    // leading a group is passed over.
    if (p.group == p.pid &&
        qv::support::proc_cmdline(p.pid).find("--user-data-dir=" + profile) != std::string::npos) {
      group = p.pid;
    }
  }
  int64_t ticks = 0;
  for (const auto& p : processes) {
    if (p.group == group) ticks += p.cpu_ticks;
  }
  // Clock ticks to seconds: at 100 ticks per second, 250 ticks are 2.5 s. When no leader matched,
  // group is still -1, no process adds ticks and the result is 0.
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Zeros stand for a run that ended early. The engine run leaves mean_png_kib at 0, since it makes
// no PNG, and main prints a blank in that column.
struct Result {
  double fps = 0;
  double cpu_per_frame_ms = 0;
  double first_frame_s = 0;
  double mean_png_kib = 0;
};

std::string page_url() {
  return std::string("file://") + QV_BENCH_PAGE;
}

// ---- the minimal DevTools capture client

// How the minimal client takes frames: the screencast (the browser pushes a PNG per change and
// waits for each acknowledgement), or back-to-back Page.captureScreenshot calls, with the
// browser's fast PNG encoding or its default one.
enum class Capture { kScreencast, kScreenshotFast, kScreenshotDefault };

const char* capture_name(Capture capture) {
  switch (capture) {
    case Capture::kScreencast:
      return "screencast";
    case Capture::kScreenshotFast:
      return "shot-fast";
    case Capture::kScreenshotDefault:
      return "shot";
  }
  return "";
}

// Launches a browser on a throwaway profile, opens one page, starts the chosen capture, and
// measures the difference in counters between the end of the warm-up and the end of the timed
// wait. Gives an all-zero Result when the directory or the launch fails.
Result run_baseline(const std::string& binary, int width, int height, double seconds,
                    Capture capture) {
  Result result;
  const qv::support::TempDir profile_dir("qv-bench-baseline-");
  if (!profile_dir.ok()) return result;
  const std::string& profile = profile_dir.path();
  auto process = ChromiumProcess::launch({binary, qv::bench::baseline_browser_arguments(profile)});
  if (!process) return result;
  // simdjson may read a little past the end of its input, hence the padding asked of the pipe's
  // buffer.
  DevToolsClient client(DevToolsPipe(process->take_command_fd(), process->take_reply_fd(),
                                     simdjson::SIMDJSON_PADDING));
  const auto start = Clock::now();
  client.call("Browser.getVersion", "{}", {}, 30s, nullptr);
  const std::string size =
      "\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height);
  const std::string session = qv::bench::open_page_session(client, width, height);
  int64_t frames = 0;
  double bytes = 0;
  bool first = false;
  // Set before the capture starts, so the first screencast frame already finds its handler. In the
  // screenshot modes frames are counted in the reply callback instead.
  client.set_event_handler([&](std::string_view method, std::string_view,
                               const simdjson::dom::element& params) {
    if (method != "Page.screencastFrame") return;
    int64_t ack = 0;
    std::string_view data;
    if (params["sessionId"].get(ack) != simdjson::SUCCESS ||
        params["data"].get(data) != simdjson::SUCCESS)
      return;
    // Two different sessions meet here: ack is the number that came with the frame, session is the
    // string that addresses the page. The browser holds back further frames while acknowledgements
    // are outstanding, so this goes out before any counting.
    client.send("Page.screencastFrameAck", "{\"sessionId\":" + std::to_string(ack) + "}", session);
    if (!first) {
      first = true;
      result.first_frame_s = seconds_since(start);
    }
    ++frames;
    // The image is base64, four characters for three bytes: 4000 characters count as 3000 bytes.
    // Padding can make this at most two bytes too high.
    bytes += static_cast<double>(data.size()) * 3 / 4;
  });
  client.call("Page.enable", "{}", session, 30s, nullptr);
  client.call("Emulation.setDeviceMetricsOverride",
              "{" + size + ",\"deviceScaleFactor\":1,\"mobile\":false}", session, 30s, nullptr);
  // Alpha 0 makes the page's default background transparent, so the PNGs carry an alpha channel,
  // comparable to the engine's BGRA frames.
  client.call("Emulation.setDefaultBackgroundColorOverride",
              R"({"color":{"r":0,"g":0,"b":0,"a":0}})", session, 30s, nullptr);
  client.send("Page.navigate", "{\"url\":" + json_string(page_url()) + "}", session);
  // Declared outside the branch because replies that arrive during the later waits call it again;
  // it has to outlive the block that fills it.
  std::function<void()> shoot;
  int failures = 0;
  if (capture == Capture::kScreencast) {
    client.send("Page.startScreencast", R"({"format":"png","everyNthFrame":1})", session);
  } else {
    const std::string params = capture == Capture::kScreenshotFast
                                   ? R"({"format":"png","optimizeForSpeed":true})"
                                   : R"({"format":"png"})";
    // params is copied since it is local to this block, while the counters, client and shoot
    // itself are captured by reference and live to the end of the function.
    shoot = [&, params] {
      client.send("Page.captureScreenshot", params, session, [&](const DevToolsReply& r) {
        std::string_view data;
        // A failed capture is not counted but is asked for again at once, so the chain goes on.
        // Only the first three failures are printed.
        if (!r.result || (*r.result)["data"].get(data) != simdjson::SUCCESS) {
          if (++failures <= 3)
            std::fprintf(stderr, "captureScreenshot: %.*s\n", static_cast<int>(r.error.size()),
                         r.error.data());
          shoot();
          return;
        }
        if (!first) {
          first = true;
          result.first_frame_s = seconds_since(start);
        }
        ++frames;
        bytes += static_cast<double>(data.size()) * 3 / 4;
        // The next capture is asked for only after this reply, so one request is in flight at a
        // time and the rate is the inverse of the round trip: 20 ms each gives 50 frames per
        // second.
        shoot();
      });
    };
    // A capture asked for while the navigation swaps the page's renderer is never answered.
    client.wait_until([] { return false; }, 500ms);
    shoot();
  }
  // The condition is never true, so the wait lasts its full span while the callbacks go on
  // counting frames.
  client.wait_until([] { return false; }, 1500ms);  // warm up
  const int64_t frames0 = frames;
  const double bytes0 = bytes;
  const double cpu0 = self_cpu() + browser_cpu(profile);
  const auto t0 = Clock::now();
  client.wait_until([] { return false; },
                    std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
  // Read before the CPU figures, so the process scan in browser_cpu does not lengthen the measured
  // span.
  const double elapsed = seconds_since(t0);
  const double cpu = self_cpu() + browser_cpu(profile) - cpu0;
  // Only frames after the warm-up count: from 90 to 390 in 5 s is 300 frames, or 60 per second,
  // and 1.5 s of CPU over them is 5 ms per frame.
  const int64_t counted = frames - frames0;
  result.fps = static_cast<double>(counted) / elapsed;
  result.cpu_per_frame_ms = counted > 0 ? 1000 * cpu / static_cast<double>(counted) : 0;
  result.mean_png_kib = counted > 0 ? (bytes - bytes0) / static_cast<double>(counted) / 1024 : 0;
  client.send("Browser.close", "{}");
  // Gives the browser up to 2 s to close its end by itself; terminate follows in either case.
  client.wait_until([&] { return !client.connected(); }, 2s);
  process->terminate();
  return result;
}

// ---- the engine library through its C API

struct Api {
  cef_api_hash_fn api_hash;
  cef_initialize_fn initialize;
  cef_shutdown_fn shutdown;
  cef_do_message_loop_work_fn pump;
  cef_browser_host_create_browser_sync_fn create_browser;
  cef_string_utf8_to_utf16_fn utf8_to_utf16;
  cef_string_utf16_clear_fn utf16_clear;
};

// Starts at 1 for the stack frame that owns the object. Atomic, so references may be taken and
// dropped from different threads.
struct Counter {
  std::atomic<int64_t> refs{1};
};

struct Render {
  // Must stay the first member: the callbacks get a pointer to this struct and cast it back to
  // Render.
  cef_render_handler_t api{};
  Counter count;
  int width = 0, height = 0;
  int64_t paints = 0;
  Clock::time_point first_paint{};
};
// Same layout rule as Render: api comes first. It points to the Render without owning it, so the
// Render has to outlive it.
struct Client {
  cef_client_t api{};
  Counter count;
  Render* render = nullptr;
};

// Fills in the reference counting for a wrapper T whose first bytes are the C struct. size is that
// of the C struct, not of T. Reaching zero frees nothing, as the objects live on run_engine's
// stack; release only reports it.
template <typename T>
void init_base(cef_base_ref_counted_t& base, size_t size) {
  base.size = size;
  base.add_ref = [](cef_base_ref_counted_t* b) { reinterpret_cast<T*>(b)->count.refs++; };
  base.release = [](cef_base_ref_counted_t* b) -> int {
    return --reinterpret_cast<T*>(b)->count.refs == 0;
  };
  base.has_one_ref = [](cef_base_ref_counted_t* b) -> int {
    return reinterpret_cast<T*>(b)->count.refs == 1;
  };
  base.has_at_least_one_ref = [](cef_base_ref_counted_t* b) -> int {
    return reinterpret_cast<T*>(b)->count.refs > 0;
  };
}

// In CEF's C API an object passed to a callback comes with a reference the callee must drop, so
// each handler that receives a browser calls this before it returns.
void release_browser(cef_browser_t* browser) {
  if (browser != nullptr) browser->base.release(&browser->base);
}

Result run_engine(const Api& api, int width, int height, double seconds) {
  Result result;
  const qv::support::TempDir profile_dir("qv-bench-engine-");
  if (!profile_dir.ok()) return result;
  const std::string& profile = profile_dir.path();

  Render render;
  init_base<Render>(render.api.base, sizeof(cef_render_handler_t));
  render.width = width;
  render.height = height;
  render.api.get_view_rect = [](cef_render_handler_t* self, cef_browser_t* browser,
                                cef_rect_t* rect) {
    auto* r = reinterpret_cast<Render*>(self);
    *rect = cef_rect_t{0, 0, r->width, r->height};
    release_browser(browser);
  };
  render.api.on_paint = [](cef_render_handler_t* self, cef_browser_t* browser,
                           cef_paint_element_type_t, size_t, const cef_rect_t*, const void*, int,
                           int) {
    auto* r = reinterpret_cast<Render*>(self);
    // Only the first paint is timed; the pixels are not read, so the cost measured is that of
    // producing and delivering the frame.
    if (r->paints++ == 0) r->first_paint = Clock::now();
    release_browser(browser);
  };
  Client client;
  init_base<Client>(client.api.base, sizeof(cef_client_t));
  client.render = &render;
  client.api.get_render_handler = [](cef_client_t* self) -> cef_render_handler_t* {
    Render* r = reinterpret_cast<Client*>(self)->render;
    // The caller receives a reference of its own, so one is added before the pointer is handed
    // out.
    r->api.base.add_ref(&r->api.base);
    return &r->api;
  };

  std::vector<std::string> argv_storage = {"bench"};
  for (std::string& s : qv::bench::host_engine_switches()) argv_storage.push_back(std::move(s));
  std::vector<char*> argv;
  // Pointers are taken only after argv_storage is complete; a later push_back could move the
  // strings and leave them dangling.
  for (auto& s : argv_storage) argv.push_back(s.data());
  cef_main_args_t args{static_cast<int>(argv.size()), argv.data()};
  cef_settings_t settings{};
  settings.size = sizeof settings;
  settings.no_sandbox = 1;
  settings.windowless_rendering_enabled = 1;
  // browser_cpu finds the engine's browser by this same path on its command line, so the two must
  // agree. The string is allocated here and cleared at the end.
  api.utf8_to_utf16(profile.data(), profile.size(), &settings.root_cache_path);

  const auto start = Clock::now();
  if (api.initialize(&args, &settings, nullptr, nullptr) != 1) {
    std::fprintf(stderr, "engine did not initialise\n");
    return result;
  }
  cef_window_info_t window{};
  window.size = sizeof window;
  window.windowless_rendering_enabled = 1;
  cef_browser_settings_t browser_settings{};
  browser_settings.size = sizeof browser_settings;
  browser_settings.windowless_frame_rate = 60;
  cef_string_t url{};
  const std::string address = page_url();
  api.utf8_to_utf16(address.data(), address.size(), &url);
  // Passing the client to create_browser gives away one reference; this raises the count from 1 to
  // 2 so that the local one remains.
  client.api.base.add_ref(&client.api.base);
  cef_browser_t* browser =
      api.create_browser(&window, &client.api, &url, &browser_settings, nullptr, nullptr);
  api.utf16_clear(&url);
  // paints is a plain integer read between pumps, so this relies on on_paint being called on the
  // pumping thread.
  auto pump_for = [&](std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
      api.pump();
      std::this_thread::sleep_for(2ms);
    }
  };
  while (render.paints == 0 && seconds_since(start) < 30) pump_for(2ms);
  result.first_frame_s = std::chrono::duration<double>(render.first_paint - start).count();
  pump_for(1500ms);  // warm up
  const int64_t paints0 = render.paints;
  const double cpu0 = self_cpu() + browser_cpu(profile);
  const auto t0 = Clock::now();
  pump_for(std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
  const double elapsed = seconds_since(t0);
  // Has to be read before shutdown, while the browser's processes can still be found.
  const double cpu = self_cpu() + browser_cpu(profile) - cpu0;
  const int64_t counted = render.paints - paints0;
  result.fps = static_cast<double>(counted) / elapsed;
  result.cpu_per_frame_ms = counted > 0 ? 1000 * cpu / static_cast<double>(counted) : 0;
  api.shutdown();
  release_browser(browser);
  api.utf16_clear(&settings.root_cache_path);
  return result;
}

// Ends the program when a name is missing, so every entry of the Api table is non-null once main
// has built it.
template <typename T>
T symbol(void* lib, const char* name) {
  void* s = dlsym(lib, name);
  if (s == nullptr) {
    std::fprintf(stderr, "missing %s\n", name);
    std::exit(1);
  }
  return reinterpret_cast<T>(s);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const char* library = argc > 2 ? argv[2] : QV_CHROMIUM_ENGINE_PATH;
  const auto binary =
      find_chromium_binary(getenv("QV_HTML_CHROMIUM"), getenv("PATH"), &is_executable_file);
  if (!binary) {
    std::fprintf(stderr, "no chromium-headless-shell found\n");
    return 1;
  }
  // RTLD_NOW resolves the library's symbols here, so an unresolved one fails at load and not in
  // the middle of a run.
  void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", library, dlerror());
    return 1;
  }
  // Filled by position: the order must follow the fields of Api.
  Api api{
      symbol<cef_api_hash_fn>(lib, "cef_api_hash"),
      symbol<cef_initialize_fn>(lib, "cef_initialize"),
      symbol<cef_shutdown_fn>(lib, "cef_shutdown"),
      symbol<cef_do_message_loop_work_fn>(lib, "cef_do_message_loop_work"),
      symbol<cef_browser_host_create_browser_sync_fn>(lib, "cef_browser_host_create_browser_sync"),
      symbol<cef_string_utf8_to_utf16_fn>(lib, "cef_string_utf8_to_utf16"),
      symbol<cef_string_utf16_clear_fn>(lib, "cef_string_utf16_clear")};
  // Comes before the other entry points because this call tells the library which API version the
  // caller was built for.
  api.api_hash(kCefApiVersion, 0);

  std::printf("animated page, %.1f s per run, %s\n", seconds, binary->c_str());
  std::printf("%-10s %-10s %8s %14s %12s %10s\n", "size", "client", "fps", "cpu ms/frame",
              "first frame", "png KiB");
  // The library stays loaded for both sizes, so it is initialised and shut down twice in one
  // process.
  for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    Result base;
    for (Capture capture :
         {Capture::kScreencast, Capture::kScreenshotFast, Capture::kScreenshotDefault}) {
      const Result run = run_baseline(*binary, w, h, seconds, capture);
      // The screencast run is the divisor of the ratio below: 60 engine frames against 40 gives
      // 1.50. Without a screencast rate the ratio prints as 0.00.
      if (capture == Capture::kScreencast) base = run;
      std::printf("%-10s %-10s %8.1f %14.1f %11.2fs %10.0f\n", size.c_str(), capture_name(capture),
                  run.fps, run.cpu_per_frame_ms, run.first_frame_s, run.mean_png_kib);
    }
    const Result engine = run_engine(api, w, h, seconds);
    std::printf("%-10s %-10s %8.1f %14.1f %11.2fs %10s\n", size.c_str(), "engine", engine.fps,
                engine.cpu_per_frame_ms, engine.first_frame_s, "");
    std::printf("%-10s engine/screencast fps ratio %.2f\n", size.c_str(),
                base.fps > 0 ? engine.fps / base.fps : 0.0);
  }
  return 0;
}
