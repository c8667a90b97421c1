/*
 * Replaces function pointers in the shell's browser, hosts and frames so that calls pass through
 * wrappers here, and allocates the engine's own counted objects. watch_browser() is the entry: the
 * get_host and get_main_frame it installs patch each host or frame as it is handed out. A wrapper
 * reaches the shell through the pointer saved in shell_slots(), so that pointer must be stored
 * before the slot is overwritten. The counters in outstanding() rise on hand-out or allocation and
 * fall when an object is freed.
 */
#include "test_engine_objects.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "capi/ref_counting.h"
#include "common/string_convert.h"

#include "test_engine_log.h"
#include "test_engine_script.h"

namespace qv::test_engine {
namespace {

// Every object of the engine's own: room for the largest engine structure it hands out (at offset
// 0, so the engine's self pointer is the object's address), then the count. Counting is
// capi/ref_counting.h's; only freeing is the test engine's own.
struct EngineObject {
  static constexpr size_t kRoom = 640;
  alignas(std::max_align_t) unsigned char structure[kRoom];
  std::atomic<uint64_t> ref_count;

  static void destroy(EngineObject* self) {
    outstanding().others.fetch_sub(1);
    delete self;
  }
};
static_assert(sizeof(cef_command_line_t) <= EngineObject::kRoom &&
              sizeof(cef_process_message_t) <= EngineObject::kRoom &&
              sizeof(cef_frame_t) <= EngineObject::kRoom);

// A zeroed object whose first `size` bytes are an engine structure with its counting slots set.
cef_base_ref_counted_t* new_object(size_t size) {
  // The count starts at 1, so the caller owns the single reference and must release it or pass it
  // on. The empty braces zero the structure, which leaves slots other than the counting ones null
  // until the caller fills them.
  auto* object = new EngineObject{{}, {1}};
  auto* base = reinterpret_cast<cef_base_ref_counted_t*>(object->structure);
  capi::RefCounting<EngineObject>::install(*base, size);
  outstanding().others.fetch_add(1);
  return base;
}

// ---- Watching the shell's objects ----
// The shell's slots, kept when first replaced (every object of a kind has the same ones).

struct ShellSlots {
  int (*browser_release)(cef_base_ref_counted_t*) = nullptr;
  int (*host_release)(cef_base_ref_counted_t*) = nullptr;
  int (*frame_release)(cef_base_ref_counted_t*) = nullptr;
  cef_browser_host_t* (*get_host)(cef_browser_t*) = nullptr;
  cef_frame_t* (*get_main_frame)(cef_browser_t*) = nullptr;
  void (*close_browser)(cef_browser_host_t*, int) = nullptr;
};

ShellSlots& shell_slots() {
  static ShellSlots slots;
  return slots;
}

int browser_release(cef_base_ref_counted_t* base) {
  // The shell's release may have freed the object, so nothing reads base after this call; only the
  // result decides whether the count drops.
  const int freed = shell_slots().browser_release(base);
  if (freed != 0) {
    outstanding().browsers.fetch_sub(1);
    record("browser freed");
  }
  return freed;
}

int host_release(cef_base_ref_counted_t* base) {
  const int freed = shell_slots().host_release(base);
  if (freed != 0) outstanding().hosts.fetch_sub(1);
  return freed;
}

int frame_release(cef_base_ref_counted_t* base) {
  const int freed = shell_slots().frame_release(base);
  if (freed != 0) outstanding().frames.fetch_sub(1);
  return freed;
}

void close_browser(cef_browser_host_t* self, int force_close) {
  record("close_browser force=" + std::to_string(force_close));
  // Set before the call goes on, so anything the shell does while closing already sees the browser
  // as closed.
  state().closed = true;
  shell_slots().close_browser(self, force_close);
}

cef_browser_host_t* get_host(cef_browser_t* self) {
  // Returns before the shell is asked, so no host is obtained and no count changes.
  if (script().no_host) return nullptr;
  cef_browser_host_t* host = shell_slots().get_host(self);
  if (host == nullptr) return nullptr;
  outstanding().hosts.fetch_add(1);
  // The shell must return a host that is not patched yet. With one already patched, this line
  // would save host_release as its own target and the next release would call itself without end.
  // The same holds for close_browser below and for frames in get_main_frame.
  shell_slots().host_release = host->base.release;
  host->base.release = &host_release;
  shell_slots().close_browser = host->close_browser;
  host->close_browser = &close_browser;
  return host;
}

cef_frame_t* get_main_frame(cef_browser_t* self) {
  if (script().no_main_frame) return nullptr;
  cef_frame_t* frame = shell_slots().get_main_frame(self);
  if (frame == nullptr) return nullptr;
  outstanding().frames.fetch_add(1);
  shell_slots().frame_release = frame->base.release;
  frame->base.release = &frame_release;
  return frame;
}

void append_switch(cef_command_line_t*, const cef_string_t* name) {
  // Escaping keeps a switch name with a newline in it on one line of the record.
  record("switch " + escape(engine_common::to_utf8(name)));
}

void append_switch_with_value(cef_command_line_t*, const cef_string_t* name,
                              const cef_string_t* value) {
  record("switch " + escape(engine_common::to_utf8(name)) + "=" +
         escape(engine_common::to_utf8(value)));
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

// Call this once per browser: a second call would save the wrappers as the shell's own slots, and
// they would then call themselves.
void watch_browser(cef_browser_t* browser) {
  outstanding().browsers.fetch_add(1);
  ShellSlots& slots = shell_slots();
  slots.browser_release = browser->base.release;
  browser->base.release = &browser_release;
  slots.get_host = browser->get_host;
  browser->get_host = &get_host;
  slots.get_main_frame = browser->get_main_frame;
  browser->get_main_frame = &get_main_frame;
}

cef_command_line_t* new_command_line() {
  auto* c = reinterpret_cast<cef_command_line_t*>(new_object(sizeof(cef_command_line_t)));
  c->append_switch = &append_switch;
  c->append_switch_with_value = &append_switch_with_value;
  return c;
}

cef_base_ref_counted_t* new_plain_object(size_t size) {
  return new_object(size);
}

int64_t ref_count(const void* object) {
  // The cast holds because the structure sits at offset 0, so a pointer to it is also the
  // EngineObject's address.
  return static_cast<int64_t>(static_cast<const EngineObject*>(object)->ref_count.load());
}

}  // namespace qv::test_engine
