// What this process's environment must say before WebKit starts, because WebKit's auxiliary
// processes inherit it and WebKit itself reads it once: the user directories (data, cache,
// config) under the profile, so that nothing lands in $HOME or the XDG folders; Mesa's shader
// cache in a private directory of the user's in the temporary directory
// (kShaderCacheDirName and the user id), the one thing kept from host to host; a fixed
// accessibility bus,
// so that WebKit does not ask D-Bus for one and complain on standard error; the runtime
// directory under the profile and GSettings in memory; and the child hook
// (child_hook/) preloaded into the auxiliary processes. Called once, on the thread that starts
// the engine, before any WebKit call; other threads may be running and reading the environment
// (see environment_update.h).
#pragma once

#include <string>

#include "base/status.h"

namespace qv::webkit {

// The name, before the user id, of the directory in the temporary directory where WebKit's
// processes keep the shaders Mesa compiled, from host to host.
inline constexpr const char* kShaderCacheDirName = "qv-webkit-shader-cache-";

// `hook_library` is the child hook's absolute path. WebKit's own debug variables leave the
// environment. The path preloaded (the hook's own, or a link to it in the profile when the
// loader would split the hook's); a failure when the hook cannot be preloaded (its path and the
// profile's both hold a space or a colon) or the profile cannot take what goes in it.
base::Result<std::string> prepare_process_environment(const std::string& profile_dir,
                                                      const std::string& hook_library);

// The child hook beside the library that holds this code, or a failure when it is missing.
base::Result<std::string> child_hook_path();

// GLib messages of WebKit and its libraries go nowhere: the host's standard error carries only
// its own lines. Process-wide, once.
void silence_glib_messages();

}  // namespace qv::webkit
