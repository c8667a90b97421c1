// The one writer of standard error in this process: relayed console lines, the host's own lines
// (start-up failures, the renderer's end, failed output) and the OGraf server's. Every message
// goes through one queue and one thread of its own, in order, each written whole. A page's
// console lines never make their caller wait: a parent that reads standard error slowly, or not
// at all, holds back neither frames nor commands. The queue holds at most 1 MiB of console lines
// (a single longer line waits alone); when a new one does not fit, the oldest console lines
// waiting are dropped and counted, and the
// count is said once the writer writes again, as the line before the next one it writes:
// "qv-html-host: N console messages dropped". The host's own lines are never dropped, and their
// caller waits until they are out (a failed start ends the process right after its line), but
// not for a writer that has made no progress for two seconds: a parent that never reads
// standard error must not keep the host from ending.
// Any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qv::embedder {

// Writes the host's own message whole and returns once it, and everything queued before it, is
// out (or could not be written), or once the writer has made no progress for two seconds (the
// message then stays queued).
void write_stderr(std::string_view text);

// Queues the host's own message, never dropped, without waiting for it: for news the parent
// needs while the host runs on, which must not hold the main loop when standard error is full.
void post_stderr(std::string line);

// Queues a console line; never waits. Dropped, oldest first, when the queue is full.
void relay_stderr(std::string line);

// Waits until everything queued is out, or until the writer has made no progress for `patience`
// (a parent that stopped reading): what is still queued then is left.
void flush_stderr(std::chrono::milliseconds patience);

// `text` with every character a reader may take for a line end (CR, LF, VT, FF, FS, GS, RS, US,
// NEL, U+2028, U+2029) turned into one space, so that it stays on its line.
std::string on_one_line(std::string_view text);

}  // namespace qv::embedder
