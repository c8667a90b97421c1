/*
 * Copies the few members an engine uses out of the embedder's structures into plain ones of its
 * own, asking covers() about each member before reading it and turning strings into UTF-8.
 */
#include "common/settings.h"

#include "common/string_convert.h"

namespace qv::engine_common {

std::optional<EngineSettings> read_settings(const cef_settings_t* settings) {
  if (settings == nullptr || settings->size == 0) return std::nullopt;
  EngineSettings out;
  constexpr std::size_t kString = sizeof(cef_string_t);
  if (covers(settings, offsetof(cef_settings_t, no_sandbox), sizeof(int))) {
    out.no_sandbox = settings->no_sandbox != 0;
  }
  if (covers(settings, offsetof(cef_settings_t, root_cache_path), kString)) {
    out.profile_dir = to_utf8(&settings->root_cache_path);
  }
  // Taken both when the given size stops short of root_cache_path and when that string is empty,
  // so a non-empty root_cache_path wins over cache_path.
  if (out.profile_dir.empty() && covers(settings, offsetof(cef_settings_t, cache_path), kString)) {
    out.profile_dir = to_utf8(&settings->cache_path);
  }
  // The size test stands first in the &&, so a shorter structure is not read past its end.
  out.command_line_args_disabled =
      covers(settings, offsetof(cef_settings_t, command_line_args_disabled), sizeof(int)) &&
      settings->command_line_args_disabled != 0;
  return out;
}

BrowserSettings read_browser_settings(const cef_browser_settings_t* settings) {
  BrowserSettings out;
  if (covers(settings, offsetof(cef_browser_settings_t, windowless_frame_rate), sizeof(int))) {
    out.windowless_frame_rate = settings->windowless_frame_rate;
  }
  if (covers(settings, offsetof(cef_browser_settings_t, background_color), sizeof(cef_color_t))) {
    out.background_color = settings->background_color;
  }
  return out;
}

}  // namespace qv::engine_common
