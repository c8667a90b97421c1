// Command-line options of the benchmarks: "--NAME=N" with N a positive integer. Pure; called
// once from main before anything runs.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace qv::bench {

// Overwrites the defaults in `values` (name -> value) from argv. Returns the error text for an
// unknown name, a malformed argument or a value that is not a positive integer.
std::optional<std::string> read_int_options(int argc, char** argv,
                                            std::map<std::string, long>& values);

}  // namespace qv::bench
