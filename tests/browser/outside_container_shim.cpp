// Preloaded into the host by the sandbox test: WebKit declines its sandbox inside a Docker
// container (it looks for /.dockerenv), which is where this project's tests may run, so the shim
// hides that one file from WebKit's check. Nothing else changes.
#include <dlfcn.h>
#include <glib.h>

#include <cstring>

extern "C" __attribute__((visibility("default"))) gboolean g_file_test(const gchar* filename,
                                                                       GFileTest test) {
  using Real = gboolean (*)(const gchar*, GFileTest);
  // GLib is loaded with the engine, after this library: looked up there, not as the next one.
  static const Real real = reinterpret_cast<Real>(
      ::dlsym(::dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD), "g_file_test"));
  if (filename != nullptr && std::strcmp(filename, "/.dockerenv") == 0) return FALSE;
  return real != nullptr && real(filename, test);
}
