#include "test_engine_objects.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "capi/ref_counting.h"
#include "common/cef_exports.h"

#include "test_engine_log.h"
#include "test_engine_script.h"

namespace qv::test_engine {
namespace {

// Every object of the engine: room for the largest engine structure it hands out (at offset 0,
// so the engine's self pointer is the object's address), then the count and what kind of
// object it is. Counting is engine/ref_counting.h's; only freeing is the test engine's own.
struct EngineObject {
  static constexpr size_t kRoom = 640;
  alignas(std::max_align_t) unsigned char structure[kRoom];
  std::atomic<uint64_t> ref_count;
  std::atomic<int64_t>* kind;
  const char* name;

  static void destroy(EngineObject* self) {
    self->kind->fetch_sub(1);
    if (std::string_view(self->name) == "browser") record("browser freed");
    delete self;
  }
};
static_assert(sizeof(cef_browser_t) <= EngineObject::kRoom &&
              sizeof(cef_browser_host_t) <= EngineObject::kRoom &&
              sizeof(cef_frame_t) <= EngineObject::kRoom &&
              sizeof(cef_command_line_t) <= EngineObject::kRoom &&
              sizeof(cef_process_message_t) <= EngineObject::kRoom);

// A zeroed object whose first `size` bytes are an engine structure with its counting slots set.
cef_base_ref_counted_t* new_object(size_t size, std::atomic<int64_t>& kind, const char* name) {
  auto* object = new EngineObject{{}, {1}, &kind, name};
  auto* base = reinterpret_cast<cef_base_ref_counted_t*>(object->structure);
  capi::RefCounting<EngineObject>::install(*base, size);
  kind.fetch_add(1);
  return base;
}

template <typename T>
T* allocate(std::atomic<int64_t>& kind, const char* name) {
  return reinterpret_cast<T*>(new_object(sizeof(T), kind, name));
}

// ---- Frame ----

void execute_java_script(cef_frame_t*, const cef_string_t* code, const cef_string_t* script_url,
                         int start_line) {
  cef_string_utf8_t text{};
  cef_string_utf8_t url{};
  if (code != nullptr) cef_string_utf16_to_utf8(code->str, code->length, &text);
  if (script_url != nullptr) cef_string_utf16_to_utf8(script_url->str, script_url->length, &url);
  record("execute_java_script at=" + std::to_string(elapsed_ms()) +
         " line=" + std::to_string(start_line) +
         " url=" + escape(std::string(url.str ? url.str : "", url.length)) +
         " code=" + escape(std::string(text.str ? text.str : "", text.length)));
  cef_string_utf8_clear(&text);
  cef_string_utf8_clear(&url);
}

// ---- Browser host ----

cef_browser_t* host_get_browser(cef_browser_host_t*) {
  cef_browser_t* b = state().browser;
  b->base.add_ref(&b->base);
  return b;
}

void close_browser(cef_browser_host_t*, int force_close) {
  record("close_browser force=" + std::to_string(force_close));
  state().closed = true;
}

// ---- Browser ----

// While hidden the browser paints nothing (CEF: on_paint stops); console and scripts go on.
void was_hidden(cef_browser_host_t*, int hidden) {
  record("was_hidden " + std::to_string(hidden));
  state().hidden = hidden != 0;
}

cef_browser_host_t* get_host(cef_browser_t*) {
  if (script().no_host) return nullptr;
  auto* host = allocate<cef_browser_host_t>(outstanding().hosts, "host");
  host->get_browser = &host_get_browser;
  host->close_browser = &close_browser;
  host->was_hidden = &was_hidden;
  return host;
}

int is_loading(cef_browser_t*) {
  const int64_t now = elapsed_ms();
  for (const LoadingSpan& span : script().loading) {
    if (now >= span.from_ms && (span.to_ms < 0 || now < span.to_ms)) return 1;
  }
  return 0;
}

cef_frame_t* get_main_frame(cef_browser_t*) {
  if (script().no_main_frame) return nullptr;
  auto* frame = allocate<cef_frame_t>(outstanding().frames, "frame");
  frame->execute_java_script = &execute_java_script;
  return frame;
}

void append_switch(cef_command_line_t*, const cef_string_t* name) {
  cef_string_utf8_t n{};
  cef_string_utf16_to_utf8(name->str, name->length, &n);
  record("switch " + escape(std::string(n.str, n.length)));
  cef_string_utf8_clear(&n);
}

void append_switch_with_value(cef_command_line_t*, const cef_string_t* name,
                              const cef_string_t* value) {
  cef_string_utf8_t n{};
  cef_string_utf8_t v{};
  cef_string_utf16_to_utf8(name->str, name->length, &n);
  cef_string_utf16_to_utf8(value->str, value->length, &v);
  record("switch " + escape(std::string(n.str, n.length)) + "=" +
         escape(std::string(v.str, v.length)));
  cef_string_utf8_clear(&n);
  cef_string_utf8_clear(&v);
}

}  // namespace

EngineState& state() {
  static EngineState s;
  return s;
}

Outstanding& outstanding() {
  static Outstanding o;
  return o;
}

int64_t elapsed_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               state().created)
      .count();
}

cef_browser_t* new_browser() {
  auto* b = allocate<cef_browser_t>(outstanding().browsers, "browser");
  b->get_host = &get_host;
  b->is_loading = &is_loading;
  b->get_main_frame = &get_main_frame;
  return b;
}

cef_command_line_t* new_command_line() {
  auto* c = allocate<cef_command_line_t>(outstanding().others, "command_line");
  c->append_switch = &append_switch;
  c->append_switch_with_value = &append_switch_with_value;
  return c;
}

cef_base_ref_counted_t* new_plain_object(size_t size) {
  return new_object(size, outstanding().others, "object");
}

int64_t ref_count(const void* object) {
  return static_cast<int64_t>(static_cast<const EngineObject*>(object)->ref_count.load());
}

}  // namespace qv::test_engine
