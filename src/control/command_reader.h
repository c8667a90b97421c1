// The command reader: the body of the one thread that reads command lines from a file
// descriptor (standard input in the host) and sends each into the CommandChannel. It owns
// the sending end; when it stops, for whatever reason, the sending end goes with it. It
// never closes the descriptor and never writes a message.
#pragma once

#include "base/status.h"
#include "control/command_channel.h"

namespace qv::control {

// Reads `fd` until end of input, a read error, a line that is not valid UTF-8 or a failed
// send. Each line is sent without its LF and without a CR directly before that LF; a last
// line without LF is sent too. An invalid line is not sent. Blocks in read(2).
void run_command_reader(CommandSender sender, int fd = 0);

// Runs run_command_reader on a new detached thread that owns `sender`. A thread that cannot
// be created comes back as a failure carrying its error number; `sender` has ended by then.
base::Status start_command_reader(CommandSender sender, int fd = 0);

}  // namespace qv::control
