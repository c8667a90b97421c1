// Runs a JavaScript file under the machine's Node.js (QV_NODE), as the page would run the
// engine's user scripts, and gives back what it wrote to standard output, one string a line.
// A test that needs it skips itself where Node.js is missing (node_missing()).
#pragma once

#include <string>
#include <vector>

namespace qv::webkit {

bool node_missing();
std::vector<std::string> run_node(const std::string& script_path);

}  // namespace qv::webkit
