// SIGTERM, SIGINT and SIGHUP end the host as the end of its input does: process managers stop
// their children with SIGTERM, a terminal with SIGINT or SIGHUP, and a host ended by the signal
// itself tore its last record, left its profile directory and let a browser process outlive it.
// The handler only notes the signal; the main loop sees it on its next pass and the host shuts
// down in order (the record being written finished, the browser closed, the engine shut down,
// the profile removed, status 0). A second such signal during that shutdown ends the host at
// once, as signals did before. The one flag is the process's: a signal is.
#pragma once

namespace qv::host {

// Installs the handlers; once, in the host role, before anything it would have to undo.
void catch_stop_signals();

// Whether one of the signals has come. Any thread.
bool stop_signalled();

}  // namespace qv::host
