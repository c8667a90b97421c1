// The one writer of standard error in this process: relayed console lines, the fatal start-up
// messages and the OGraf server's messages all go through it. It holds a lock of its own for a
// whole message, so no message lands inside another. Any thread may call it; it never buffers,
// and a failed write is ignored.
#pragma once

#include <string>
#include <string_view>

namespace qv::engine {

// Writes every byte of text to descriptor 2 as one message; interrupted writes are retried,
// other errors end the write silently.
void write_stderr(std::string_view text);

// `text` with every CR and every LF turned into one space, so that it stays on its line.
std::string on_one_line(std::string_view text);

}  // namespace qv::engine
