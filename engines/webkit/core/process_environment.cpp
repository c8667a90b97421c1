#include "core/process_environment.h"

#include <dlfcn.h>
#include <glib.h>
#include <stdlib.h>  // getenv
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "child_hook/child_hook_env.h"
#include "core/environment_update.h"

namespace qv::webkit {
namespace {

// The hook first, then whatever the embedder's environment already preloads.
std::string preload_with(const std::string& hook_library) {
  const char* before = ::getenv("LD_PRELOAD");
  if (before == nullptr || *before == '\0') return hook_library;
  return hook_library + ":" + before;
}

GLogWriterOutput drop_message(GLogLevelFlags /*level*/, const GLogField* /*fields*/,
                              gsize /*count*/, gpointer /*data*/) {
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void prepare_process_environment(const std::string& profile_dir, const std::string& hook_library) {
  // Other threads of the embedder may be running (the host's OGraf server is): the variables
  // change together, without setenv.
  set_environment_at_once({
      {"XDG_DATA_HOME", profile_dir + "/xdg-data"},
      {"XDG_CACHE_HOME", profile_dir + "/xdg-cache"},
      {"XDG_CONFIG_HOME", profile_dir + "/xdg-config"},
      {"MESA_SHADER_CACHE_DISABLE", "true"},
      {"WEBKIT_A11Y_BUS_ADDRESS", "unix:path=" + profile_dir + "/no-accessibility-bus"},
      {kChildHookHostVariable, std::to_string(::getpid())},
      {"LD_PRELOAD", preload_with(hook_library)},
  });
}

base::Result<std::string> child_hook_path() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&child_hook_path), &info) == 0 ||
      info.dli_fname == nullptr) {
    return base::Status::failure("cannot tell where the engine library is");
  }
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" +
         kChildHookLibrary;
  if (path[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return base::Status::from_errno("getcwd", errno);
    path = std::string(cwd) + "/" + path;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::Status::from_errno(path, errno);
  return path;
}

void silence_glib_messages() {
  static const bool installed = [] {
    g_log_set_writer_func(&drop_message, nullptr, nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace qv::webkit
