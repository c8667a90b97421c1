// What the Chromium benchmarks' minimal DevTools clients start, so that their browser and the
// engine's run alike: the switches the host's app hook hands the engine, and the command line the
// engine itself launches its browser with; and the blank page they then drive.
#pragma once

#include <simdjson.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/chromium_engine.h"
#include "core/devtools_client.h"
#include "core/json_text.h"
#include "host/host_app.h"

namespace qv::bench {

// The host's engine switches as "--name" or "--name=value".
inline std::vector<std::string> host_engine_switches() {
  std::vector<std::string> out;
  for (const qv::host::EngineSwitch& s : qv::host::kEngineSwitches) {
    std::string arg = "--" + std::string(s.name);
    if (!s.value.empty()) arg += "=" + std::string(s.value);
    out.push_back(std::move(arg));
  }
  return out;
}

// The engine's browser command line (after the program name) for this profile.
inline std::vector<std::string> baseline_browser_arguments(const std::string& profile) {
  qv::chromium::EngineOptions options;
  options.switches = host_engine_switches();
  options.no_sandbox = true;
  return qv::chromium::browser_arguments(options, profile);
}

// A new blank page of this size, attached in flat mode: its session id, empty when the browser
// did not answer within 30 s.
inline std::string open_page_session(qv::chromium::DevToolsClient& client, int width, int height) {
  using qv::chromium::DevToolsReply;
  constexpr auto kTimeout = std::chrono::seconds(30);
  std::string target, session;
  client.call("Target.createTarget",
              "{\"url\":\"about:blank\",\"width\":" + std::to_string(width) +
                  ",\"height\":" + std::to_string(height) + "}",
              {}, kTimeout, [&](const DevToolsReply& r) {
                std::string_view id;
                if (r.result && (*r.result)["targetId"].get(id) == simdjson::SUCCESS)
                  target = std::string(id);
              });
  client.call("Target.attachToTarget",
              "{\"targetId\":" + qv::chromium::json_string(target) + ",\"flatten\":true}", {},
              kTimeout, [&](const DevToolsReply& r) {
                std::string_view id;
                if (r.result && (*r.result)["sessionId"].get(id) == simdjson::SUCCESS)
                  session = std::string(id);
              });
  return session;
}

}  // namespace qv::bench
