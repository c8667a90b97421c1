// The user script that makes the page's console reach the engine (console_script.js, embedded at
// configure time): injected at document start in every frame, before the page's own scripts, it
// wraps the console methods and listens for uncaught errors and rejections, and posts each as the
// JSON text that console_message.h reads to the script-message handler named kConsoleHandlerName.
// In the main frame it also posts to kLoadedHandlerName when the window's load event has fired.
// Constant text; any thread.
#pragma once

namespace qv::webkit {

inline constexpr const char* kConsoleHandlerName = "qvConsole";
inline constexpr const char* kLoadedHandlerName = "qvLoaded";

// JavaScript source.
const char* console_script();

}  // namespace qv::webkit
