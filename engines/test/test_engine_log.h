// The test engine's event record: one line per event, appended to the file named by
// QV_TEST_ENGINE_LOG (nothing is recorded when it is unset). Each line is written with one
// append, so a killed host never leaves half a line.
#pragma once

#include <string>
#include <string_view>

namespace qv::test_engine {

void record(std::string_view line);

// Bytes below 0x20, 0x7f and the backslash as \xHH; everything else unchanged.
std::string escape(std::string_view text);

}  // namespace qv::test_engine
