#include "test_engine_objects.h"

#include <cstdlib>
#include <string>

#include "test_engine_log.h"
#include "test_engine_script.h"
#include "test_engine_strings.h"

namespace qv::test_engine {
namespace {

// Every object of the engine: its structure (at offset 0, of any size) followed by the count.
struct Header {
  std::atomic<int64_t> refs{1};
  std::atomic<int64_t>* kind = nullptr;
  const char* name = "";
};

// Objects are laid out as [structure bytes][Header]; `size` is the structure's size.
Header* header_of(const void* object) {
  auto* base = static_cast<const cef_base_ref_counted_t*>(object);
  return reinterpret_cast<Header*>(reinterpret_cast<uintptr_t>(object) + base->size);
}

void add_ref(cef_base_ref_counted_t* self) {
  header_of(self)->refs.fetch_add(1);
}

int release(cef_base_ref_counted_t* self) {
  Header* h = header_of(self);
  const int64_t before = h->refs.fetch_sub(1);
  if (before == 1) {
    h->kind->fetch_sub(1);
    if (std::string(h->name) == "browser") record("browser freed");
    h->~Header();
    std::free(self);
    return 1;
  }
  if (before <= 0) record(std::string("error: release of a dead ") + h->name);
  return 0;
}

int has_one_ref(cef_base_ref_counted_t* self) {
  return header_of(self)->refs.load() == 1;
}
int has_at_least_one_ref(cef_base_ref_counted_t* self) {
  return header_of(self)->refs.load() > 0;
}

template <typename T>
T* allocate(std::atomic<int64_t>& kind, const char* name) {
  void* memory = std::calloc(1, sizeof(T) + sizeof(Header));
  auto* base = static_cast<cef_base_ref_counted_t*>(memory);
  base->size = sizeof(T);
  base->add_ref = &add_ref;
  base->release = &release;
  base->has_one_ref = &has_one_ref;
  base->has_at_least_one_ref = &has_at_least_one_ref;
  Header* h = new (header_of(base)) Header{};
  h->kind = &kind;
  h->name = name;
  kind.fetch_add(1);
  return static_cast<T*>(memory);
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

cef_browser_host_t* get_host(cef_browser_t*) {
  if (script().no_host) return nullptr;
  auto* host = allocate<cef_browser_host_t>(outstanding().hosts, "host");
  host->get_browser = &host_get_browser;
  host->close_browser = &close_browser;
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
  // Any structure size works: the header sits right after `size` bytes.
  void* memory = std::calloc(1, size + sizeof(Header));
  auto* base = static_cast<cef_base_ref_counted_t*>(memory);
  base->size = size;
  base->add_ref = &add_ref;
  base->release = &release;
  base->has_one_ref = &has_one_ref;
  base->has_at_least_one_ref = &has_at_least_one_ref;
  Header* h = new (header_of(base)) Header{};
  h->kind = &outstanding().others;
  h->name = "object";
  outstanding().others.fetch_add(1);
  return base;
}

int64_t ref_count(const void* object) {
  return header_of(object)->refs.load();
}

}  // namespace qv::test_engine
