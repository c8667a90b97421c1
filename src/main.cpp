// qv-html-host: renders one web page off-screen and streams its frames on standard output.
// The start-up order lives in host/entry.cpp; this file only loads the engine first.
#include <csignal>
#include <string>
#include <variant>

#include "engine/engine_api.h"
#include "engine/stderr_writer.h"
#include "host/engine_loader.h"
#include "host/entry.h"
#include "host/standard_streams.h"

int main(int argc, char** argv) {
  qv::host::hold_closed_standard_descriptors();
  // A closed reader of standard output must show up as a write error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  auto loaded = qv::host::load_engine(qv::host::choose_engine_library());
  if (auto* reason = std::get_if<std::string>(&loaded)) {
    qv::engine::write_stderr("qv-html-host: could not load browser engine: " + *reason + "\n");
    return 1;
  }
  qv::engine::install_engine_api(std::get<qv::engine::EngineApi>(loaded));
  return qv::host::run_process(argc, argv);
}
