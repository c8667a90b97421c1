/*
 * Builds paths from directories fixed at compile time by the QV_ macros; nothing here checks that
 * a file exists.
 */
#include "test_paths.h"

namespace qv::testing {
namespace {

std::string join(std::string_view dir, std::string_view name) {
  std::string path(dir);
  path += '/';
  path += name;
  return path;
}

}  // namespace

std::string test_bin(std::string_view name) {
  return join(QV_TEST_BIN_DIR, name);
}

std::string source_path(std::string_view relative) {
  return join(QV_SOURCE_DIR, relative);
}

std::string fixture_path(std::string_view relative) {
  // The compiler joins the two literals, so QV_SOURCE_DIR must itself be a string literal.
  return join(QV_SOURCE_DIR "/tests/fixtures", relative);
}

std::string page_url(std::string_view name, std::string_view query) {
  // Nothing is percent-encoded: "a.html" with "?x=1" ends in "/pages/a.html?x=1".
  return "file://" + fixture_path("pages/" + std::string(name)) + std::string(query);
}

std::string cmake_command() {
  return QV_CMAKE_COMMAND;
}

}  // namespace qv::testing
