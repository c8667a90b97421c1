// The user script that makes the page's console reach the engine: injected at document start in
// every frame, before the page's own scripts, it wraps the console methods and listens for
// uncaught errors and rejections, and posts each as the JSON text that console_message.h reads
// to the script-message handler named kConsoleHandlerName. Constant text; any thread.
#pragma once

namespace qv::webkit {

inline constexpr const char* kConsoleHandlerName = "qvConsole";

// JavaScript source.
const char* console_script();

}  // namespace qv::webkit
