// qv-html-host: renders one web page off-screen and streams its frames on standard output.
// The start-up order lives in host/entry.cpp; this file only loads the engine first.
#include <csignal>
#include <string>

#include "embedder/stderr_writer.h"
#include "host/engine_loader.h"
#include "host/entry.h"
#include "host/standard_streams.h"

int main(int argc, char** argv) {
  qv::host::hold_closed_standard_descriptors();
  // A closed reader of standard output must show up as a write error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  // Loaded once and kept for the whole process: everything that calls into the engine is handed
  // this table.
  const qv::base::Result<qv::embedder::EngineApi> api =
      qv::host::load_engine(qv::host::choose_engine_library());
  if (!api.ok()) {
    qv::embedder::write_stderr(
        "qv-html-host: could not load browser engine: " + api.status().reason() + "\n");
    return 1;
  }
  return qv::host::run_process(*api, argc, argv);
}
