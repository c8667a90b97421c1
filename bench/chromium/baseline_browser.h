// What the Chromium benchmarks' minimal DevTools clients start, so that their browser and the
// engine's run alike: the switches the host's app hook hands the engine, and the command line the
// engine itself launches its browser with.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/chromium_engine.h"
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

}  // namespace qv::bench
