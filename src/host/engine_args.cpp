/*
 * Builds a writable, null-terminated argv over private copies of the arguments.
 */
#include "host/engine_args.h"

namespace qv::host {

EngineArgs::EngineArgs(int argc, const char* const* argv) {
  copies_.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) copies_.emplace_back(argv[i]);
  pointers_.reserve(copies_.size() + 1);
  // copies_ is complete here; growing it later could move the strings and leave these pointers
  // dangling.
  for (std::string& arg : copies_) pointers_.push_back(arg.data());
  pointers_.push_back(nullptr);
  main_args_.argc = argc;
  main_args_.argv = pointers_.data();
}

}  // namespace qv::host
