/*
 * Picks a library path, opens it and fills a table of function pointers by symbol name.
 * choose_engine_library only yields a path; load_engine does the opening, so an unusable path
 * surfaces there as a failure. On success the handle is let go without closing, which keeps the
 * table's pointers valid.
 */
#include "host/engine_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qv::host {
namespace {

constexpr const char* kCefLibrary = "libcef.so";
constexpr const char* kChromiumEngine = "libqv-engine-chromium.so";

// Keeps only the first absent name: with cef_initialize and cef_shutdown both lacking, missing
// stays "cef_initialize". Callers may ignore the result, since load_engine tests missing once
// after all lookups.
template <typename Fn>
bool resolve(void* handle, const char* name, Fn& out, std::string& missing) {
  out = reinterpret_cast<Fn>(dlsym(handle, name));
  if (out == nullptr && missing.empty()) missing = name;
  return out != nullptr;
}

}  // namespace

std::string executable_dir() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  // readlink adds no terminator, so the length comes from n.
  std::string path(buf.data(), static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/app" the slash is at 0, and substr would give an empty string instead of the root.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string choose_engine_library() {
  // Empty counts as unset, as with every variable of the host's.
  if (const char* named = std::getenv("QV_HTML_ENGINE"); named != nullptr && *named != '\0') {
    return named;
  }
  const std::string dir = executable_dir();
  const std::string cef = dir + "/" + kCefLibrary;
  struct stat st {};
  if (stat(cef.c_str(), &st) == 0) return cef;
  return dir + "/" + kChromiumEngine;
}

base::Result<embedder::EngineApi> load_engine(const std::string& path) {
  // RTLD_NOW: a missing symbol inside the engine shows here, not in the middle of a frame.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read, so it is called once and kept.
    const char* why = dlerror();
    return base::Status::failure(why != nullptr ? why : path + ": cannot open");
  }
  embedder::EngineApi api;
  std::string missing;
  resolve(handle, "cef_api_hash", api.api_hash, missing);
  resolve(handle, "cef_execute_process", api.execute_process, missing);
  resolve(handle, "cef_initialize", api.initialize, missing);
  resolve(handle, "cef_shutdown", api.shutdown, missing);
  resolve(handle, "cef_do_message_loop_work", api.do_message_loop_work, missing);
  resolve(handle, "cef_browser_host_create_browser_sync", api.create_browser_sync, missing);
  resolve(handle, "cef_string_utf8_to_utf16", api.string_utf8_to_utf16, missing);
  resolve(handle, "cef_string_utf16_to_utf8", api.string_utf16_to_utf8, missing);
  resolve(handle, "cef_string_utf16_clear", api.string_utf16_clear, missing);
  resolve(handle, "cef_string_utf8_clear", api.string_utf8_clear, missing);
  // Not every engine says why a start failed: its absence is no fault.
  api.start_failure = reinterpret_cast<qv_start_failure_fn>(dlsym(handle, "qv_start_failure"));
  if (!missing.empty()) {
    // The table is discarded on this path, so no pointer into the library outlives the unloading.
    dlclose(handle);
    return base::Status::failure(path + ": undefined symbol: " + missing);
  }
  return api;
}

}  // namespace qv::host
