#include "core/process_environment.h"

#include <glib.h>
#include <stdlib.h>  // getenv
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "base/beside_this_library.h"
#include "base/temp_dir.h"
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

// WebKit's inspector servers, its debug and logging switches, JavaScriptCore's options and the
// command prefixes of its processes: set in an embedder's environment they would open an
// unauthenticated inspector to every local user or change what the processes run.
bool is_webkit_debug_variable(std::string_view name) {
  const auto ends_with = [&](std::string_view tail) {
    return name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail;
  };
  return name.starts_with("WEBKIT_") || name.starts_with("JSC_") ||
         ends_with("_PROCESS_CMD_PREFIX");
}

// The loader splits LD_PRELOAD at spaces and colons, and no quoting keeps them in a path.
bool preloadable(std::string_view path) {
  return path.find_first_of(" :") == std::string_view::npos;
}

// A directory of the profile's, and the profile itself when the embedder has not made it yet.
base::Status make_private_dir(const std::string& profile_dir, const std::string& dir) {
  for (const std::string& path : {profile_dir, dir}) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      return base::Status::from_errno(path, errno);
    }
  }
  return {};
}

// The hook under a name the loader can take: its own path, or a link to it in the profile.
base::Result<std::string> preloadable_hook(const std::string& profile_dir,
                                           const std::string& hook_library) {
  if (preloadable(hook_library)) return hook_library;
  const std::string dir = profile_dir + "/child-hook";
  const std::string link = dir + "/" + kChildHookLibrary;
  if (!preloadable(link)) {
    return base::Status::failure("cannot preload " + hook_library +
                                 " from a path with a space or a colon");
  }
  if (base::Status made = make_private_dir(profile_dir, dir); !made) return made;
  ::unlink(link.c_str());
  if (::symlink(hook_library.c_str(), link.c_str()) != 0) {
    return base::Status::from_errno(link, errno);
  }
  return link;
}

// The fonts WebKit's processes draw with, beside the system's: a text font with monochrome
// emoji glyphs of its own (DejaVu Sans has the emoticons, U+1F600 on) is left out, so that an
// emoji WebKit does not send to the colour font itself (one alone in its element) is not drawn
// as a text font's outline, where Chromium draws the colour glyph. Read by fontconfig from the
// user configuration directory, which the engine points into the profile.
constexpr std::string_view kFontConfig = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <selectfont>
    <rejectfont>
      <pattern><patelt name="family"><string>DejaVu Sans</string></patelt></pattern>
    </rejectfont>
  </selectfont>
</fontconfig>
)";

base::Status write_font_config(const std::string& profile_dir, const std::string& config_dir) {
  const std::string dir = config_dir + "/fontconfig";
  if (base::Status made = make_private_dir(profile_dir, config_dir); !made) return made;
  if (base::Status made = make_private_dir(config_dir, dir); !made) return made;
  const std::string path = dir + "/fonts.conf";
  FILE* file = std::fopen(path.c_str(), "we");
  if (file == nullptr) return base::Status::from_errno(path, errno);
  const bool written =
      std::fwrite(kFontConfig.data(), 1, kFontConfig.size(), file) == kFontConfig.size();
  if (std::fclose(file) != 0 || !written) return base::Status::from_errno(path, errno);
  return {};
}

void drop_printed(const gchar* /*text*/) {}

GLogWriterOutput drop_message(GLogLevelFlags /*level*/, const GLogField* /*fields*/,
                              gsize /*count*/, gpointer /*data*/) {
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

base::Result<std::string> prepare_process_environment(const std::string& profile_dir,
                                                      const std::string& hook_library) {
  base::Result<std::string> hook = preloadable_hook(profile_dir, hook_library);
  if (!hook.ok()) return hook.status();
  // dconf's settings file lives in the user's runtime directory and outlives the host, so the
  // settings stay in memory and the runtime directory is the profile's.
  const std::string runtime_dir = profile_dir + "/xdg-runtime";
  if (base::Status made = make_private_dir(profile_dir, runtime_dir); !made) return made;
  const std::string config_dir = profile_dir + "/xdg-config";
  if (base::Status written = write_font_config(profile_dir, config_dir); !written) return written;
  const std::string no_bus = "unix:path=" + profile_dir + "/no-accessibility-bus";
  // Mesa's software renderer compiles a shader the first time the compositor draws something of
  // a new kind: 40-60 ms of the first frame of a take that moves a layer, every host anew. Its
  // cache of compiled shaders is kept from host to host in a private directory of the user's
  // (only shader code, keyed by Mesa's own hashes; nothing of a page), so that only the first
  // host ever to draw a kind pays. Where no such directory can be had, there is no cache.
  const base::Result<std::string> shader_cache =
      base::own_lasting_temp_dir(kShaderCacheDirName + std::to_string(::geteuid()));
  // Other threads of the embedder may be running (the host's OGraf server is): the variables
  // change together, without setenv.
  set_environment_at_once(
      {
          {"XDG_DATA_HOME", profile_dir + "/xdg-data"},
          {"XDG_CACHE_HOME", profile_dir + "/xdg-cache"},
          {"XDG_CONFIG_HOME", config_dir},
          {"MESA_SHADER_CACHE_DISABLE", shader_cache.ok() ? "false" : "true"},
          {"MESA_SHADER_CACHE_DIR", shader_cache.ok() ? *shader_cache : profile_dir + "/xdg-cache"},
          {"MESA_SHADER_CACHE_MAX_SIZE", "64M"},
          {"WEBKIT_A11Y_BUS_ADDRESS", no_bus},
          // What the sandbox asks for when it proxies the accessibility bus.
          {"AT_SPI_BUS_ADDRESS", no_bus},
          {"XDG_RUNTIME_DIR", runtime_dir},
          {"GSETTINGS_BACKEND", "memory"},
          {kChildHookHostVariable, std::to_string(::getpid())},
          {"LD_PRELOAD", preload_with(*hook)},
      },
      &is_webkit_debug_variable);
  return *hook;
}

base::Result<std::string> child_hook_path() {
  return base::file_beside_object_of(reinterpret_cast<const void*>(&child_hook_path),
                                     kChildHookLibrary);
}

void silence_glib_messages() {
  static const bool installed = [] {
    g_log_set_writer_func(&drop_message, nullptr, nullptr);
    // WebKit also prints with g_printerr (the sandbox's "Could not determine the accessibility
    // bus address"), which bypasses the log writer.
    g_set_printerr_handler(&drop_printed);
    g_set_print_handler(&drop_printed);
    return true;
  }();
  (void)installed;
}

}  // namespace qv::webkit
