/*
 * Loads the engine library into a table of function pointers and gives the tests counted C objects
 * to hand to it. The engine calls those objects back while it is pumped: a callback finds its own
 * structure from the pointer it was called on, writes to the shared Recorder and drops the
 * reference that came with the call. Tests start the engine with initialize_engine, make a
 * browser, pump until the Recorder shows what they wait for, then close and release the browser.
 * Handlers and app must outlive the engine's references to them, since their counts free nothing.
 */
#include "engine_harness.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "proc_tree.h"

namespace qv::engine_capi_test {
namespace {

// Looks a symbol up and ends the program if it is absent, so a table that load() returns has no
// null entry. Nothing checks T against the real function: the type given must match the engine's
// declaration.
template <typename T>
T resolve(void* handle, const char* name) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "engine lacks %s\n", name);
    std::abort();
  }
  return reinterpret_cast<T>(symbol);
}

EngineLib load() {
  EngineLib lib;
  // RTLD_NOW makes an unresolved dependency fail here, not in the middle of a test; RTLD_LOCAL
  // keeps the engine's symbols out of the lookup of libraries loaded later.
  lib.handle = dlopen(QV_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (lib.handle == nullptr) {
    std::fprintf(stderr, "cannot load engine: %s\n", dlerror());
    std::abort();
  }
  void* h = lib.handle;
  lib.api_hash = resolve<cef_api_hash_fn>(h, "cef_api_hash");
  lib.api_version = resolve<int (*)()>(h, "cef_api_version");
  lib.execute_process = resolve<cef_execute_process_fn>(h, "cef_execute_process");
  lib.initialize = resolve<cef_initialize_fn>(h, "cef_initialize");
  lib.shutdown = resolve<cef_shutdown_fn>(h, "cef_shutdown");
  lib.pump = resolve<cef_do_message_loop_work_fn>(h, "cef_do_message_loop_work");
  lib.create_browser =
      resolve<cef_browser_host_create_browser_sync_fn>(h, "cef_browser_host_create_browser_sync");
  lib.utf8_to_utf16 = resolve<cef_string_utf8_to_utf16_fn>(h, "cef_string_utf8_to_utf16");
  lib.utf16_to_utf8 = resolve<cef_string_utf16_to_utf8_fn>(h, "cef_string_utf16_to_utf8");
  lib.utf16_clear = resolve<cef_string_utf16_clear_fn>(h, "cef_string_utf16_clear");
  lib.utf8_clear = resolve<cef_string_utf8_clear_fn>(h, "cef_string_utf8_clear");
  lib.utf16_set = resolve<decltype(lib.utf16_set)>(h, "cef_string_utf16_set");
  lib.utf8_set = resolve<decltype(lib.utf8_set)>(h, "cef_string_utf8_set");
  lib.userfree_free = resolve<decltype(lib.userfree_free)>(h, "cef_string_userfree_utf16_free");
  lib.list_alloc = resolve<decltype(lib.list_alloc)>(h, "cef_string_list_alloc");
  lib.list_size = resolve<decltype(lib.list_size)>(h, "cef_string_list_size");
  lib.list_value = resolve<decltype(lib.list_value)>(h, "cef_string_list_value");
  lib.list_append = resolve<decltype(lib.list_append)>(h, "cef_string_list_append");
  lib.list_clear = resolve<decltype(lib.list_clear)>(h, "cef_string_list_clear");
  lib.list_free = resolve<decltype(lib.list_free)>(h, "cef_string_list_free");
  // The result is dropped: CEF fixes the API version at the first call of this function, so it
  // runs before a caller can get hold of the table.
  lib.api_hash(kCefApiVersion, 0);
  return lib;
}

// Our objects: the engine structure first, then the count, then whatever the object holds.
template <typename T>
T* self_of(cef_base_ref_counted_t* base) {
  // Valid only for a structure whose first member is the engine structure, which itself begins
  // with its base: all three then share one address.
  return reinterpret_cast<T*>(base);
}

// Fills in the counting functions for a wrapper T, which needs a member `refs`. The size is that
// of the engine structure, without the wrapper's own fields behind it.
template <typename T>
void init_base(cef_base_ref_counted_t& base, size_t size) {
  base.size = size;
  // Lambdas without captures convert to the plain C function pointers the structure holds, so the
  // object is reached through the argument alone.
  base.add_ref = [](cef_base_ref_counted_t* b) { self_of<T>(b)->refs.count.fetch_add(1); };
  base.release = [](cef_base_ref_counted_t* b) -> int {
    // The object belongs to the test and lives until the test ends; reaching zero is recorded.
    return self_of<T>(b)->refs.count.fetch_sub(1) == 1 ? 1 : 0;
  };
  base.has_one_ref = [](cef_base_ref_counted_t* b) -> int {
    return self_of<T>(b)->refs.count.load() == 1;
  };
  base.has_at_least_one_ref = [](cef_base_ref_counted_t* b) -> int {
    return self_of<T>(b)->refs.count.load() != 0;
  };
}

// Takes a wrapper or an engine structure alike, as both begin with the base; null is ignored.
void add_ref(void* object) {
  auto* base = static_cast<cef_base_ref_counted_t*>(object);
  if (base != nullptr) base->add_ref(base);
}

}  // namespace

// Gives back one reference, on the engine's objects as on ours, through the object's own function.
// Null is ignored, and whether it was the last reference is not reported.
void release(void* object) {
  auto* base = static_cast<cef_base_ref_counted_t*>(object);
  if (base != nullptr) base->release(base);
}

std::string engine_name() {
  return QV_ENGINE_NAME;
}

const EngineLib& engine_lib() {
  // A local static is initialised once, even with several threads asking, and a failed load
  // aborts, so callers need no check.
  static const EngineLib lib = load();
  return lib;
}

std::u16string u16(const std::string& utf8) {
  cef_string_t out{};
  engine_lib().utf8_to_utf16(utf8.data(), utf8.size(), &out);
  // Copied before the clear below, which frees the buffer the engine allocated.
  std::u16string text(out.str == nullptr ? u"" : std::u16string(out.str, out.length));
  engine_lib().utf16_clear(&out);
  return text;
}

std::string utf8(const cef_string_t* text) {
  if (text == nullptr) return {};
  cef_string_utf8_t out{};
  // The length is passed explicitly, so a NUL inside the text does not cut it short.
  engine_lib().utf16_to_utf8(text->str, text->length, &out);
  std::string result(out.str == nullptr ? "" : std::string(out.str, out.length));
  engine_lib().utf8_clear(&out);
  return result;
}

// ---- handlers

struct TestHandlers::Render {
  // Must stay the first member: self_of and release() treat the address of the wrapper as that of
  // the engine structure.
  cef_render_handler_t api{};
  RefCount refs;
  Recorder* recorder = nullptr;
  int width = 0;
  int height = 0;
};

struct TestHandlers::Display {
  cef_display_handler_t api{};
  RefCount refs;
  Recorder* recorder = nullptr;
};

struct TestHandlers::Request {
  cef_request_handler_t api{};
  RefCount refs;
  Recorder* recorder = nullptr;
};

struct TestHandlers::Client {
  cef_client_t api{};
  RefCount refs;
  Render* render = nullptr;
  Display* display = nullptr;
  Request* request = nullptr;
};

namespace {

// Ends a callback's use of its browser argument: the reference that came with it is released here,
// so call this last. A null browser counts as neither received nor released.
void note_browser(Recorder& recorder, cef_browser_t* browser) {
  if (browser == nullptr) return;
  ++recorder.browser_refs_received;
  ++recorder.browser_refs_released;
  release(browser);
}

}  // namespace

// Each wrapper starts with a count of 1, the test's own reference. The handlers keep a pointer to
// recorder_, so this object must stay where it is; its copy operations are deleted.
TestHandlers::TestHandlers(int width, int height)
    : client_(new Client()),
      render_(new Render()),
      display_(new Display()),
      request_(new Request()) {
  init_base<Render>(render_->api.base, sizeof(cef_render_handler_t));
  render_->recorder = &recorder_;
  render_->width = width;
  render_->height = height;
  render_->api.get_view_rect = [](cef_render_handler_t* self, cef_browser_t* browser,
                                  cef_rect_t* rect) {
    auto* r = self_of<Render>(&self->base);
    ++r->recorder->view_rect_calls;
    // The view lies at the origin with the size given to the constructor: TestHandlers(320, 120)
    // answers {0, 0, 320, 120}.
    if (rect != nullptr) *rect = cef_rect_t{0, 0, r->width, r->height};
    note_browser(*r->recorder, browser);
  };
  render_->api.on_paint = [](cef_render_handler_t* self, cef_browser_t* browser,
                             cef_paint_element_type_t type, size_t count, const cef_rect_t* rects,
                             const void* buffer, int paint_width, int paint_height) {
    Recorder& rec = *self_of<Render>(&self->base)->recorder;
    Paint paint;
    paint.type = type;
    paint.dirty.assign(rects, rects + count);
    paint.width = paint_width;
    paint.height = paint_height;
    paint.at = std::chrono::steady_clock::now();
    // Four bytes a pixel, so 320 by 120 copies 153,600 bytes; the factors are widened before
    // multiplying to avoid int overflow. With keep_pixels off, bgra stays empty and pixels must
    // not be read from the paint.
    if (rec.keep_pixels && buffer != nullptr && paint_width > 0 && paint_height > 0) {
      const auto* bytes = static_cast<const uint8_t*>(buffer);
      paint.bgra.assign(
          bytes, bytes + static_cast<size_t>(paint_width) * static_cast<size_t>(paint_height) * 4);
    }
    ++rec.paints;
    rec.paint_times.push_back(paint.at);
    rec.last_paint = std::move(paint);
    // Runs after the Recorder is updated, so a hook can read last_paint, and before the browser's
    // reference is dropped, so it can still use the browser, even to close it.
    if (rec.on_paint_hook) rec.on_paint_hook(browser);
    note_browser(rec, browser);
  };
  init_base<Display>(display_->api.base, sizeof(cef_display_handler_t));
  display_->recorder = &recorder_;
  display_->api.on_console_message = [](cef_display_handler_t* self, cef_browser_t* browser,
                                        cef_log_severity_t level, const cef_string_t* message,
                                        const cef_string_t* source, int line) -> int {
    Recorder& rec = *self_of<Display>(&self->base)->recorder;
    // Converted to strings of our own at once, so the record does not depend on the engine's
    // buffers.
    rec.console.push_back(ConsoleLine{level, utf8(message), utf8(source), line});
    note_browser(rec, browser);
    return 0;
  };
  init_base<Request>(request_->api.base, sizeof(cef_request_handler_t));
  request_->recorder = &recorder_;
  request_->api.on_render_process_unresponsive =
      [](cef_request_handler_t* self, cef_browser_t* browser,
         cef_unresponsive_process_callback_t* callback) -> int {
    Recorder& rec = *self_of<Request>(&self->base)->recorder;
    ++rec.unresponsive;
    // One callback is kept at a time, with its reference: a newer one replaces it after the old is
    // released, and the destructor releases the last.
    if (rec.unresponsive_callback != nullptr) release(rec.unresponsive_callback);
    rec.unresponsive_callback = callback;
    note_browser(rec, browser);
    // 1 tells the engine that the test decides, through the kept callback, what becomes of the
    // hung renderer.
    return 1;
  };
  request_->api.on_render_process_responsive = [](cef_request_handler_t* self,
                                                  cef_browser_t* browser) {
    Recorder& rec = *self_of<Request>(&self->base)->recorder;
    ++rec.responsive;
    note_browser(rec, browser);
  };
  request_->api.on_render_process_terminated =
      [](cef_request_handler_t* self, cef_browser_t* browser, cef_termination_status_t status,
         int /*error_code*/, const cef_string_t* /*error_string*/) {
        Recorder& rec = *self_of<Request>(&self->base)->recorder;
        rec.terminated = status;
        note_browser(rec, browser);
      };
  init_base<Client>(client_->api.base, sizeof(cef_client_t));
  client_->render = render_;
  client_->display = display_;
  client_->request = request_;
  client_->api.get_request_handler = [](cef_client_t* self) -> cef_request_handler_t* {
    Request* r = self_of<Client>(&self->base)->request;
    // The engine receives a reference of its own with the returned pointer and releases it later;
    // without this the count would fall below the test's 1.
    add_ref(r);
    return &r->api;
  };
  client_->api.get_render_handler = [](cef_client_t* self) -> cef_render_handler_t* {
    Render* r = self_of<Client>(&self->base)->render;
    add_ref(r);
    return &r->api;
  };
  client_->api.get_display_handler = [](cef_client_t* self) -> cef_display_handler_t* {
    Display* d = self_of<Client>(&self->base)->display;
    add_ref(d);
    return &d->api;
  };
}

// Deletes the wrappers whatever their counts say. Close the browser and pump until the engine has
// let go first, or it would call into freed memory.
TestHandlers::~TestHandlers() {
  if (recorder_.unresponsive_callback != nullptr) release(recorder_.unresponsive_callback);
  delete client_;
  delete render_;
  delete display_;
  delete request_;
}

cef_client_t* TestHandlers::client() {
  // The count goes from 1 to 2 for the receiver; a test that reads 1 again from client_refs()
  // knows the engine gave it back.
  add_ref(client_);
  return &client_->api;
}
int64_t TestHandlers::client_refs() const {
  return client_->refs.count.load();
}
int64_t TestHandlers::render_refs() const {
  return render_->refs.count.load();
}
int64_t TestHandlers::display_refs() const {
  return display_->refs.count.load();
}

// ---- app

struct TestApp::App {
  cef_app_t api{};
  RefCount refs;
  std::vector<std::pair<std::string, std::string>> switches;
  int hook_calls = 0;
  std::string process_type;
};

// The switches are stored as UTF-8 and converted when the engine asks for them during its start.
TestApp::TestApp(std::vector<std::pair<std::string, std::string>> switches) : app_(new App()) {
  init_base<App>(app_->api.base, sizeof(cef_app_t));
  app_->switches = std::move(switches);
  app_->api.on_before_command_line_processing = [](cef_app_t* self, const cef_string_t* type,
                                                   cef_command_line_t* command_line) {
    App* app = self_of<App>(&self->base);
    ++app->hook_calls;
    // A null type reads as empty, like the browser process's own, so hook_calls is what tells
    // whether the hook ran.
    app->process_type = utf8(type);
    if (command_line == nullptr) return;
    for (const auto& [name, value] : app->switches) {
      cef_string_t n{};
      engine_lib().utf8_to_utf16(name.data(), name.size(), &n);
      // An empty value means a bare switch: {"disable-gpu", ""} is appended by name alone,
      // {"ozone-platform", "headless"} with its value.
      if (value.empty()) {
        command_line->append_switch(command_line, &n);
      } else {
        cef_string_t v{};
        engine_lib().utf8_to_utf16(value.data(), value.size(), &v);
        command_line->append_switch_with_value(command_line, &n, &v);
        engine_lib().utf16_clear(&v);
      }
      engine_lib().utf16_clear(&n);
    }
    // The command line came with a reference, given back once the last switch is in.
    release(command_line);
  };
}

TestApp::~TestApp() {
  // Deletes whatever the count is, so the engine must be shut down before.
  delete app_;
}
cef_app_t* TestApp::app() {
  add_ref(app_);
  return &app_->api;
}
int64_t TestApp::refs() const {
  return app_->refs.count.load();
}
int TestApp::hook_calls() const {
  return app_->hook_calls;
}
std::string TestApp::process_type() const {
  return app_->process_type;
}

// ---- engine calls

int initialize_engine(const EngineRun& run, TestApp& app) {
  std::vector<std::string> storage = {"engine-test"};
  storage.insert(storage.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  // The pointers are taken once storage has its final size; adding a string later could move the
  // others and leave argv dangling.
  for (auto& s : storage) argv.push_back(s.data());
  // argv ends with a null that argc leaves out: with no extra arguments argc is 1 and argv holds
  // "engine-test" and the null.
  argv.push_back(nullptr);
  cef_main_args_t args{static_cast<int>(storage.size()), argv.data()};

  cef_settings_t settings{};
  settings.size = sizeof(cef_settings_t);
  settings.no_sandbox = run.no_sandbox ? 1 : 0;
  settings.windowless_rendering_enabled = 1;
  settings.log_severity = LOGSEVERITY_ERROR;
  engine_lib().utf8_to_utf16(run.profile_dir.data(), run.profile_dir.size(),
                             &settings.root_cache_path);
  // app() adds the reference that the engine takes over. The strings behind args and settings live
  // until this call returns.
  const int result = engine_lib().initialize(&args, &settings, app.app(), nullptr);
  engine_lib().utf16_clear(&settings.root_cache_path);
  return result;
}

cef_browser_t* create_browser(TestHandlers& handlers, const std::string& url, int frame_rate,
                              cef_color_t background) {
  cef_window_info_t window{};
  window.size = sizeof(cef_window_info_t);
  window.windowless_rendering_enabled = 1;
  window.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
  cef_browser_settings_t settings{};
  settings.size = sizeof(cef_browser_settings_t);
  settings.windowless_frame_rate = frame_rate;
  // The colour is ARGB: 0xFF336699 is opaque, and Chromium paints it as the BGRA bytes 99, 66, 33,
  // FF where the page leaves the view empty.
  settings.background_color = background;
  cef_string_t address{};
  engine_lib().utf8_to_utf16(url.data(), url.size(), &address);
  // Returns null when the engine is not running. Otherwise the caller owns a reference to the
  // browser and must release() it, also after close_browser.
  cef_browser_t* browser = engine_lib().create_browser(&window, handlers.client(), &address,
                                                       &settings, nullptr, nullptr);
  engine_lib().utf16_clear(&address);
  return browser;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds pause) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // done() is asked before the clock, so a condition that already holds returns true without
  // pumping, and one met by the last pump still counts. A pump or pause under way at the deadline
  // is finished, so the wait can run slightly over.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    engine_lib().pump();
    std::this_thread::sleep_for(pause);
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  // A condition that never holds makes the wait last the whole duration; its false result means
  // nothing here.
  pump_until([] { return false; }, duration);
}

bool browser_is_loading(cef_browser_t* browser) {
  return browser->is_loading(browser) != 0;
}

void execute_script(cef_browser_t* browser, const std::string& code) {
  cef_frame_t* frame = browser->get_main_frame(browser);
  cef_string_t text{};
  // Passes the size, not a terminator, so a script with a NUL byte in it goes over whole.
  engine_lib().utf8_to_utf16(code.data(), code.size(), &text);
  cef_string_t url{};
  // Does not wait for the script: its effects, such as console lines, show up while the engine is
  // pumped afterwards. The empty url owns no buffer and needs no clear.
  frame->execute_java_script(frame, &text, &url, 0);
  engine_lib().utf16_clear(&text);
  release(frame);
}

void close_browser(cef_browser_t* browser) {
  cef_browser_host_t* host = browser->get_host(browser);
  // The 1 forces the close, so the page cannot hold it up. The caller's own browser reference
  // remains, and the engine needs pumping before its handler references can be expected back.
  host->close_browser(host, 1);
  release(host);
}

std::vector<int> processes_mentioning(const std::string& text) {
  const std::vector<pid_t> found = support::processes_naming(text);
  return std::vector<int>(found.begin(), found.end());
}

}  // namespace qv::engine_capi_test
