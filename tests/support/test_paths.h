// Where a test finds what the build made and what the source tree holds: the build's output
// directory (the host, the engine libraries, the tools), the source tree, and the shared
// fixtures (tests/fixtures: pages, OGraf packages). Pure functions over paths fixed when the
// test support was built; any thread may call them.
#pragma once

#include <string>
#include <string_view>

namespace qv::testing {

// A file of the build's output directory, where the host and its engines sit side by side.
std::string test_bin(std::string_view name);

// A path inside the source tree, from its top ("cmake/copy_cef_runtime.cmake").
std::string source_path(std::string_view relative);

// A path inside tests/fixtures ("ograf/test-graphic").
std::string fixture_path(std::string_view relative);

// The file:// URL of a page in tests/fixtures/pages, with an optional query ("?a=b").
std::string page_url(std::string_view name, std::string_view query = "");

// The cmake program that configured the build, for tests that run its scripts.
std::string cmake_command();

}  // namespace qv::testing
