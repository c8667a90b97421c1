// The engine's global functions as the test engine plays them: each records what the host handed
// over and answers as the script says. Callbacks into the host run only inside
// cef_do_message_loop_work (and the hook inside cef_execute_process / cef_initialize), on the
// calling thread, as with the real engine.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/cef_exports.h"
#include "test_engine_log.h"
#include "test_engine_objects.h"
#include "test_engine_script.h"

#define QV_EXPORT extern "C" QV_CEF_EXPORT

namespace qv::test_engine {
namespace {

std::string utf8(const cef_string_t& s) {
  if (s.str == nullptr || s.length == 0) return {};
  cef_string_utf8_t out{};
  cef_string_utf16_to_utf8(s.str, s.length, &out);
  std::string text(out.str, out.length);
  cef_string_utf8_clear(&out);
  return text;
}

void check_api_hash(const char* call) {
  if (!state().api_hash_called) record(std::string("error: ") + call + " before cef_api_hash");
}

template <typename T>
void add(T* object) {
  auto* base = reinterpret_cast<cef_base_ref_counted_t*>(object);
  base->add_ref(base);
}

template <typename T>
int drop(T* object) {
  auto* base = reinterpret_cast<cef_base_ref_counted_t*>(object);
  return base->release(base);
}

template <typename T>
int has_one(T* object) {
  auto* base = reinterpret_cast<cef_base_ref_counted_t*>(object);
  return base->has_one_ref(base);
}

void record_args(const char* call, const cef_main_args_t* args) {
  record(std::string(call) + " argc=" + std::to_string(args->argc));
  for (int i = 0; i < args->argc; ++i) {
    record(std::string(call) + " arg " + std::to_string(i) + " " + escape(args->argv[i]));
  }
}

void call_hook(cef_app_t* app, const std::optional<std::string>& type) {
  if (!type) {
    record("hook type=null command_line=null");
    app->on_before_command_line_processing(app, nullptr, nullptr);
    record("hook_done");
    return;
  }
  record("hook type=" + escape(*type));
  cef_command_line_t* command_line = new_command_line();
  add(command_line);  // the engine's own reference, so the host's release can be checked
  cef_string_t type_text{};
  cef_string_utf8_to_utf16(type->data(), type->size(), &type_text);
  app->on_before_command_line_processing(app, &type_text, command_line);
  cef_string_utf16_clear(&type_text);
  record("hook_done command_line_refs=" + std::to_string(ref_count(command_line)));
  drop(command_line);
}

void record_settings(const cef_settings_t* s) {
  const auto num = [](const char* name, long long v) {
    record(std::string("settings ") + name + " " + std::to_string(v));
  };
  const auto str = [](const char* name, const cef_string_t& v) {
    record(std::string("settings ") + name + " \"" + escape(utf8(v)) + "\"");
  };
  num("size", static_cast<long long>(s->size));
  num("no_sandbox", s->no_sandbox);
  str("browser_subprocess_path", s->browser_subprocess_path);
  str("framework_dir_path", s->framework_dir_path);
  str("main_bundle_path", s->main_bundle_path);
  num("multi_threaded_message_loop", s->multi_threaded_message_loop);
  num("external_message_pump", s->external_message_pump);
  num("windowless_rendering_enabled", s->windowless_rendering_enabled);
  num("command_line_args_disabled", s->command_line_args_disabled);
  str("cache_path", s->cache_path);
  str("root_cache_path", s->root_cache_path);
  num("persist_session_cookies", s->persist_session_cookies);
  str("user_agent", s->user_agent);
  str("user_agent_product", s->user_agent_product);
  str("locale", s->locale);
  str("log_file", s->log_file);
  num("log_severity", s->log_severity);
  num("log_items", s->log_items);
  str("javascript_flags", s->javascript_flags);
  str("resources_dir_path", s->resources_dir_path);
  str("locales_dir_path", s->locales_dir_path);
  num("remote_debugging_port", s->remote_debugging_port);
  num("uncaught_exception_stack_size", s->uncaught_exception_stack_size);
  num("background_color", s->background_color);
  str("accept_language_list", s->accept_language_list);
  str("cookieable_schemes_list", s->cookieable_schemes_list);
  num("cookieable_schemes_exclude_defaults", s->cookieable_schemes_exclude_defaults);
  str("chrome_policy_id", s->chrome_policy_id);
  num("chrome_app_icon_id", s->chrome_app_icon_id);
  num("disable_signal_handlers", s->disable_signal_handlers);
  num("use_views_default_popup", s->use_views_default_popup);
  bool zero = true;
  for (unsigned char b : s->reserved) zero = zero && b == 0;
  num("reserved_zero", zero ? 1 : 0);
}

// Like the real engine, fill the root cache directory, so that its removal can be seen.
void make_profile(const std::string& root) {
  if (root.empty()) return;
  for (size_t slash = root.find('/', 1); slash != std::string::npos;
       slash = root.find('/', slash + 1)) {
    mkdir(root.substr(0, slash).c_str(), 0700);
  }
  mkdir(root.c_str(), 0700);
  mkdir((root + "/Default").c_str(), 0700);
  const int fd = open((root + "/Default/Cookies").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  const int ignored = symlink("/etc/hostname", (root + "/SingletonLock").c_str());
  (void)ignored;
}

void record_window_info(const cef_window_info_t* w) {
  const auto num = [](const char* name, long long v) {
    record(std::string("window_info ") + name + " " + std::to_string(v));
  };
  num("size", static_cast<long long>(w->size));
  record("window_info window_name \"" + escape(utf8(w->window_name)) + "\"");
  record("window_info bounds " + std::to_string(w->bounds.x) + " " + std::to_string(w->bounds.y) +
         " " + std::to_string(w->bounds.width) + " " + std::to_string(w->bounds.height));
  num("parent_window", static_cast<long long>(w->parent_window));
  num("windowless_rendering_enabled", w->windowless_rendering_enabled);
  num("shared_texture_enabled", w->shared_texture_enabled);
  num("external_begin_frame_enabled", w->external_begin_frame_enabled);
  num("window", static_cast<long long>(w->window));
  num("runtime_style", w->runtime_style);
}

void record_browser_settings(const cef_browser_settings_t* b) {
  record("browser_settings size " + std::to_string(b->size));
  record("browser_settings windowless_frame_rate " + std::to_string(b->windowless_frame_rate));
  record("browser_settings background_color " + std::to_string(b->background_color));
  // Everything else must be zero: fonts empty, sizes 0, states STATE_DEFAULT.
  cef_browser_settings_t rest = *b;
  rest.size = 0;
  rest.windowless_frame_rate = 0;
  rest.background_color = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&rest);
  bool zero = true;
  for (size_t i = 0; i < sizeof rest; ++i) zero = zero && bytes[i] == 0;
  record(std::string("browser_settings others_zero ") + (zero ? "1" : "0"));
}

// Calls a slot with a browser reference it must release, and records whether it did.
template <typename Call>
void probe(const char* name, Call call) {
  cef_browser_t* browser = state().browser;
  const int64_t before = ref_count(browser);
  add(browser);
  const long long result = call(browser);
  const int64_t after = ref_count(browser);
  record(std::string("probe ") + name + " result=" + std::to_string(result) +
         " browser_released=" + (after == before ? "1" : "0"));
}

void probe_slots() {
  cef_render_handler_t* r = state().render_handler;
  cef_display_handler_t* d = state().display_handler;
  cef_client_t* c = state().client;
  cef_rect_t rect{7, 7, 7, 7};
  cef_screen_info_t screen{};
  screen.size = sizeof screen;
  screen.device_scale_factor = 3.0f;
  int sx = 5;
  int sy = 5;
  probe("get_root_screen_rect",
        [&](cef_browser_t* b) { return r->get_root_screen_rect(r, b, &rect); });
  record("probe rect_untouched " + std::to_string(rect.x == 7 && rect.width == 7));
  probe("get_view_rect_null", [&](cef_browser_t* b) {
    r->get_view_rect(r, b, nullptr);
    return 0;
  });
  probe("get_screen_point",
        [&](cef_browser_t* b) { return r->get_screen_point(r, b, 1, 2, &sx, &sy); });
  probe("get_screen_info", [&](cef_browser_t* b) { return r->get_screen_info(r, b, &screen); });
  record("probe screen_info_untouched " +
         std::to_string(screen.device_scale_factor == 3.0f && screen.depth == 0 && sx == 5));
  probe("on_popup_show", [&](cef_browser_t* b) {
    r->on_popup_show(r, b, 1);
    return 0;
  });
  probe("on_popup_size", [&](cef_browser_t* b) {
    r->on_popup_size(r, b, &rect);
    return 0;
  });
  static const unsigned char pixel[4] = {1, 2, 3, 4};
  probe("on_paint_popup", [&](cef_browser_t* b) {
    r->on_paint(r, b, PET_POPUP, 1, &rect, pixel, 1, 1);
    return 0;
  });
  probe("on_paint_null", [&](cef_browser_t* b) {
    r->on_paint(r, b, PET_VIEW, 1, &rect, nullptr, 1, 1);
    return 0;
  });
  probe("on_paint_zero", [&](cef_browser_t* b) {
    r->on_paint(r, b, PET_VIEW, 1, &rect, pixel, 0, 1);
    return 0;
  });
  probe("on_paint_negative", [&](cef_browser_t* b) {
    r->on_paint(r, b, PET_VIEW, 1, &rect, pixel, 1, -1);
    return 0;
  });
  probe("on_accelerated_paint", [&](cef_browser_t* b) {
    r->on_accelerated_paint(r, b, PET_VIEW, 0, nullptr, nullptr);
    return 0;
  });
  cef_size_t size{9, 9};
  probe("get_touch_handle_size", [&](cef_browser_t* b) {
    r->get_touch_handle_size(r, b, 0, &size);
    return 0;
  });
  probe("on_touch_handle_state_changed", [&](cef_browser_t* b) {
    r->on_touch_handle_state_changed(r, b, nullptr);
    return 0;
  });
  auto* drag = reinterpret_cast<struct _cef_drag_data_t*>(new_plain_object(200));
  probe("start_dragging", [&](cef_browser_t* b) { return r->start_dragging(r, b, drag, 1, 0, 0); });
  record("probe drag_data_released " + std::to_string(outstanding().others.load() == 0));
  probe("update_drag_cursor", [&](cef_browser_t* b) {
    r->update_drag_cursor(r, b, 0);
    return 0;
  });
  probe("on_scroll_offset_changed", [&](cef_browser_t* b) {
    r->on_scroll_offset_changed(r, b, 1, 2);
    return 0;
  });
  probe("on_ime_composition_range_changed", [&](cef_browser_t* b) {
    r->on_ime_composition_range_changed(r, b, nullptr, 0, nullptr);
    return 0;
  });
  probe("on_text_selection_changed", [&](cef_browser_t* b) {
    r->on_text_selection_changed(r, b, nullptr, nullptr);
    return 0;
  });
  probe("on_virtual_keyboard_requested", [&](cef_browser_t* b) {
    r->on_virtual_keyboard_requested(r, b, 0);
    return 0;
  });
  record(std::string("probe get_accessibility_handler null=") +
         (r->get_accessibility_handler(r) == nullptr ? "1" : "0"));

  auto* frame = reinterpret_cast<cef_frame_t*>(new_plain_object(sizeof(cef_frame_t)));
  probe("on_address_change", [&](cef_browser_t* b) {
    d->on_address_change(d, b, frame, nullptr);
    return 0;
  });
  probe("on_title_change", [&](cef_browser_t* b) {
    d->on_title_change(d, b, nullptr);
    return 0;
  });
  probe("on_favicon_urlchange", [&](cef_browser_t* b) {
    d->on_favicon_urlchange(d, b, nullptr);
    return 0;
  });
  probe("on_fullscreen_mode_change", [&](cef_browser_t* b) {
    d->on_fullscreen_mode_change(d, b, 1);
    return 0;
  });
  probe("on_tooltip", [&](cef_browser_t* b) { return d->on_tooltip(d, b, nullptr); });
  probe("on_status_message", [&](cef_browser_t* b) {
    d->on_status_message(d, b, nullptr);
    return 0;
  });
  probe("on_console_message_null", [&](cef_browser_t* b) {
    return d->on_console_message(d, b, LOGSEVERITY_ERROR, nullptr, nullptr, 0);
  });
  probe("on_auto_resize", [&](cef_browser_t* b) { return d->on_auto_resize(d, b, nullptr); });
  probe("on_loading_progress_change", [&](cef_browser_t* b) {
    d->on_loading_progress_change(d, b, 0.5);
    return 0;
  });
  probe("on_cursor_change",
        [&](cef_browser_t* b) { return d->on_cursor_change(d, b, 0, 0, nullptr); });
  probe("on_media_access_change", [&](cef_browser_t* b) {
    d->on_media_access_change(d, b, 1, 1);
    return 0;
  });
  probe("on_contents_bounds_change",
        [&](cef_browser_t* b) { return d->on_contents_bounds_change(d, b, &rect); });
  probe("get_root_window_screen_rect",
        [&](cef_browser_t* b) { return d->get_root_window_screen_rect(d, b, &rect); });

  auto* message =
      reinterpret_cast<cef_process_message_t*>(new_plain_object(sizeof(cef_process_message_t)));
  frame = reinterpret_cast<cef_frame_t*>(new_plain_object(sizeof(cef_frame_t)));
  probe("on_process_message_received", [&](cef_browser_t* b) {
    return c->on_process_message_received(c, b, frame, PID_RENDERER, message);
  });
  record("probe message_and_frame_released " + std::to_string(outstanding().others.load() == 0));

  int null_handlers = 0;
  void* (*const getters[])(cef_client_t*) = {
      c->get_audio_handler,      c->get_command_handler,  c->get_context_menu_handler,
      c->get_dialog_handler,     c->get_download_handler, c->get_drag_handler,
      c->get_find_handler,       c->get_focus_handler,    c->get_frame_handler,
      c->get_permission_handler, c->get_jsdialog_handler, c->get_keyboard_handler,
      c->get_life_span_handler,  c->get_load_handler,     c->get_print_handler};
  for (auto getter : getters) null_handlers += getter(c) == nullptr ? 1 : 0;
  record("probe null_handlers " + std::to_string(null_handlers));
  cef_request_handler_t* request = c->get_request_handler(c);
  record(std::string("probe request_handler ") + (request != nullptr ? "present" : "null"));
  if (request != nullptr) {
    record("probe request_handler_released " + std::to_string(drop(request) == 0));
  }
}

std::vector<unsigned char> make_pixels(const Paint& p) {
  const size_t count = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
  std::vector<unsigned char> pixels(count * 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = p.pattern ? static_cast<unsigned char>((i * 7 + i / 4093) & 0xFF)
                          : static_cast<unsigned char>((p.bgra >> (8 * (i % 4))) & 0xFF);
  }
  return pixels;
}

// Pixels lent to the host: they live until it gives them back, whether or not the engine is still
// up. A scripted paint's loan says when it comes back, and where: a host that gives back inside a
// pump, or twice, is caught in the event record, and one that reads the pixels after giving them
// back reads freed memory.
struct TestLoan {
  qv_buffer_loan_t loan{};  // first: the host's pointer is this object's
  std::shared_ptr<const std::vector<unsigned char>> pixels;
  std::string recorded;  // empty: a flood paint, not recorded
  bool given_back = false;

  static void give_back(qv_buffer_loan_t* self) {
    auto* l = reinterpret_cast<TestLoan*>(self);
    if (l->given_back) {
      record("error: loan given back twice");
      return;
    }
    l->given_back = true;
    if (state().in_pump) record("error: loan given back inside a pump");
    if (!l->recorded.empty()) record("gave back " + l->recorded);
    delete l;
  }
};

qv_render_handler_t* lending_handler(cef_render_handler_t* r) {
  if (script().no_lending || r->base.size < sizeof(qv_render_handler_t)) return nullptr;
  auto* lending = reinterpret_cast<qv_render_handler_t*>(r);
  return lending->on_lent_paint != nullptr ? lending : nullptr;
}

// Lends `pixels` to a host that takes lent paints; false when it does not.
bool lend(std::shared_ptr<const std::vector<unsigned char>> pixels, int width, int height,
          std::string recorded) {
  cef_render_handler_t* r = state().render_handler;
  qv_render_handler_t* lending = lending_handler(r);
  if (lending == nullptr) return false;
  auto* loan = new TestLoan;
  loan->loan.give_back = &TestLoan::give_back;
  loan->pixels = std::move(pixels);
  loan->recorded = std::move(recorded);
  cef_browser_t* b = state().browser;
  add(b);
  lending->on_lent_paint(lending, b, loan->pixels->data(), width, height, &loan->loan);
  return true;
}

void paint(const Paint& p) {
  cef_render_handler_t* r = state().render_handler;
  cef_browser_t* b = state().browser;
  const cef_rect_t dirty{0, 0, p.width, p.height};
  if (p.null_buffer || p.width <= 0 || p.height <= 0) {
    add(b);
    r->on_paint(r, b, static_cast<cef_paint_element_type_t>(p.type), 1, &dirty,
                p.null_buffer ? nullptr : "\0\0\0\0", p.width, p.height);
    return;
  }
  auto pixels = std::make_shared<const std::vector<unsigned char>>(make_pixels(p));
  const std::string size = std::to_string(p.width) + "x" + std::to_string(p.height);
  if (p.type != PET_VIEW || !lend(pixels, p.width, p.height, size)) {
    add(b);
    r->on_paint(r, b, static_cast<cef_paint_element_type_t>(p.type), 1, &dirty, pixels->data(),
                p.width, p.height);
  }
  record("painted " + size);
}

void flood() {
  static std::shared_ptr<const std::vector<unsigned char>> pixels;
  const Script& s = script();
  if (state().hidden) return;
  if (s.flood_count < 0 || (s.flood_count > 0 && state().flood_painted >= s.flood_count)) return;
  if (!pixels) {
    Paint p;
    p.width = s.flood_width;
    p.height = s.flood_height;
    p.pattern = true;
    pixels = std::make_shared<const std::vector<unsigned char>>(make_pixels(p));
  }
  ++state().flood_painted;
  if (lend(pixels, s.flood_width, s.flood_height, {})) return;
  cef_render_handler_t* r = state().render_handler;
  cef_browser_t* b = state().browser;
  const cef_rect_t dirty{0, 0, s.flood_width, s.flood_height};
  add(b);
  r->on_paint(r, b, PET_VIEW, 1, &dirty, pixels->data(), s.flood_width, s.flood_height);
}

void console(const ConsoleMessage& m) {
  cef_display_handler_t* d = state().display_handler;
  cef_browser_t* b = state().browser;
  cef_string_t text{};
  cef_string_t source{};
  const std::string src = "http://test/source.js";
  cef_string_utf8_to_utf16(src.data(), src.size(), &source);
  if (m.text) cef_string_utf8_to_utf16(m.text->data(), m.text->size(), &text);
  add(b);
  const int result = d->on_console_message(d, b, static_cast<cef_log_severity_t>(m.level),
                                           m.text ? &text : nullptr, &source, 12);
  record("console_result " + std::to_string(result));
  cef_string_utf16_clear(&text);
  cef_string_utf16_clear(&source);
}

// Tells the client's request handler that the page's renderer ended, as CEF does.
void end_renderer(const RendererEnd& end) {
  cef_client_t* c = state().client;
  cef_request_handler_t* h = c->get_request_handler(c);
  record(std::string("renderer_ended handler=") + (h != nullptr ? "present" : "null"));
  state().renderer_ended = true;
  if (h == nullptr) return;
  cef_string_t text{};
  if (!end.text.empty()) cef_string_utf8_to_utf16(end.text.data(), end.text.size(), &text);
  add(state().browser);
  h->on_render_process_terminated(h, state().browser,
                                  static_cast<cef_termination_status_t>(end.status), 0,
                                  end.text.empty() ? nullptr : &text);
  cef_string_utf16_clear(&text);
  drop(h);
}

}  // namespace
}  // namespace qv::test_engine

using namespace qv::test_engine;

QV_EXPORT const char* cef_api_hash(int version, int entry) {
  record("api_hash " + std::to_string(version) + " " + std::to_string(entry));
  state().api_hash_called = true;
  return "0000000000000000000000000000000000000000";
}

QV_EXPORT int cef_api_version() {
  return 15600;
}

QV_EXPORT int cef_execute_process(const cef_main_args_t* args, cef_app_t* app, void* sandbox) {
  check_api_hash("cef_execute_process");
  record_args("execute_process", args);
  record(std::string("execute_process sandbox_null=") + (sandbox == nullptr ? "1" : "0"));
  for (const auto& type : script().hooks) call_hook(app, type);
  const int result = script().execute_process_result;
  // The engine does not keep the application in this call; its reference goes back now.
  drop(app);
  record("execute_process app_has_one_ref=" + std::to_string(has_one(app)));
  record("execute_process result " + std::to_string(result));
  return result;
}

QV_EXPORT int cef_initialize(const cef_main_args_t* args, const cef_settings_t* settings,
                             cef_app_t* app, void* sandbox) {
  check_api_hash("cef_initialize");
  record_args("initialize", args);
  record(std::string("initialize sandbox_null=") + (sandbox == nullptr ? "1" : "0"));
  record_settings(settings);
  state().app = app;
  state().profile = utf8(settings->root_cache_path);
  make_profile(state().profile);
  record("initialize app_has_one_ref=" + std::to_string(has_one(app)));
  call_hook(app, std::string());
  const int result = script().initialize_result;
  record("initialize result " + std::to_string(result));
  return result;
}

QV_EXPORT cef_browser_t* cef_browser_host_create_browser_sync(
    const cef_window_info_t* window_info, cef_client_t* client, const cef_string_t* url,
    const cef_browser_settings_t* settings, struct _cef_dictionary_value_t* extra_info,
    struct _cef_request_context_t* request_context) {
  check_api_hash("cef_browser_host_create_browser_sync");
  record("create_browser url=" + escape(utf8(*url)));
  record(std::string("create_browser extra_info_null=") + (extra_info == nullptr ? "1" : "0") +
         " request_context_null=" + (request_context == nullptr ? "1" : "0"));
  record_window_info(window_info);
  record_browser_settings(settings);
  record("create_browser client_has_one_ref=" + std::to_string(has_one(client)));
  if (script().create_browser_fail) {
    drop(client);
    record("create_browser failed");
    return nullptr;
  }
  state().client = client;
  state().render_handler = client->get_render_handler(client);
  state().display_handler = client->get_display_handler(client);
  state().browser = new_browser();
  state().created = std::chrono::steady_clock::now();

  cef_render_handler_t* r = state().render_handler;
  cef_rect_t rect{-1, -1, -1, -1};
  add(state().browser);
  r->get_view_rect(r, state().browser, &rect);
  record("view_rect " + std::to_string(rect.x) + " " + std::to_string(rect.y) + " " +
         std::to_string(rect.width) + " " + std::to_string(rect.height));
  if (script().probe_slots) probe_slots();

  cef_browser_t* handed = state().browser;
  add(handed);  // the caller's reference
  return handed;
}

QV_EXPORT void cef_do_message_loop_work() {
  EngineState& s = state();
  struct InPump {
    bool& flag;
    explicit InPump(bool& f) : flag(f) { flag = true; }
    ~InPump() { flag = false; }
  } in_pump(s.in_pump);
  ++s.pumps;
  if (s.closed) {
    ++s.pumps_after_close;
    record("pump");
  }
  if (s.browser == nullptr || s.closed) return;
  const int64_t now = elapsed_ms();
  const Script& sc = script();
  if (s.renderer_ended) return;
  if (sc.renderer_end && sc.renderer_end->at_ms <= now) {
    end_renderer(*sc.renderer_end);
    return;
  }
  // One scripted paint a pump, as the real engines paint a view at most once a pump: the host
  // sees its writer's room between two paints even when several are due at once (a slow start,
  // a loaded machine). Paints due while hidden come once the browser is shown again.
  if (!s.hidden && s.next_paint < sc.paints.size() && sc.paints[s.next_paint].at_ms <= now) {
    paint(sc.paints[s.next_paint++]);
  }
  while (s.next_console < sc.console.size() && sc.console[s.next_console].at_ms <= now) {
    console(sc.console[s.next_console++]);
  }
  flood();
}

QV_EXPORT void cef_shutdown() {
  EngineState& s = state();
  record("shutdown pumps_after_close=" + std::to_string(s.pumps_after_close));
  if (s.render_handler != nullptr) {
    record("shutdown release render_handler=" + std::to_string(drop(s.render_handler)));
  }
  if (s.display_handler != nullptr) {
    record("shutdown release display_handler=" + std::to_string(drop(s.display_handler)));
  }
  if (s.client != nullptr) record("shutdown release client=" + std::to_string(drop(s.client)));
  if (s.app != nullptr) record("shutdown release app=" + std::to_string(drop(s.app)));
  if (s.browser != nullptr) drop(s.browser);
  record("shutdown outstanding frames=" + std::to_string(outstanding().frames.load()) +
         " hosts=" + std::to_string(outstanding().hosts.load()) +
         " browsers=" + std::to_string(outstanding().browsers.load()));
  // The browser still writes into its profile until it has shut down: a host that removed the
  // directory first would pull it from under a running browser.
  struct stat st {};
  const bool present =
      !s.profile.empty() && stat(s.profile.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  record(std::string("shutdown profile_present=") + (present ? "1" : "0"));
}
