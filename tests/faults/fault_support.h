// What the fault tests look at from outside the host: the processes of the machine (by command
// line, parent and state in /proc), frame records read back from the host's standard output,
// and waiting with a deadline. Used by one test thread at a time; nothing here starts or kills
// a process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame_stream.h"
#include "host_process.h"
#include "proc_tree.h"

namespace qv::testing {

// The host with the Chromium engine on url at size ("WxH") and fps, its TMPDIR tmpdir.
HostOptions chromium_host(const std::string& url, const std::string& size, int fps,
                          const std::string& tmpdir);

// The host's profile directory inside tmpdir.
std::string profile_of(const std::string& tmpdir, pid_t host);

// Live processes whose command line contains text (a profile directory names one host's
// browser processes), and the whole text of a /proc file.
using support::processes_naming;
using support::read_proc_file;

// Every process below root (children, their children, ...), zombies included.
std::vector<pid_t> descendants_of(pid_t root);

// The browser's processes of a host: everything below the engine's keeper (the host's child),
// which adopts whatever the browser leaves orphaned. Zombies included.
std::vector<pid_t> browser_processes(pid_t host);

// Processes of a process group (the browser runs in one of its own), zombies included.
std::vector<pid_t> group_members(pid_t group);

// Those of pids that still exist and are not zombies.
std::vector<pid_t> still_running(const std::vector<pid_t>& pids);

// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', ...), or 0 when there is no such process.
char process_state(pid_t pid);

// Whether one of the process's threads sleeps inside a write(2) to its standard output: the
// parent's pipe is full and the host's frame writer waits for it (x86-64 system call numbers).
bool blocked_writing_stdout(pid_t pid);

// Polls until done() holds or the timeout passes; the last answer of done().
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step = std::chrono::milliseconds(20));

// Reads from fd into reader for the given time or until the stream ends; false when it ended.
bool read_for(int fd, RecordReader& reader, std::chrono::milliseconds duration);

// Reads exactly `bytes` from fd into reader, and not one byte more, within the timeout; false
// when the stream ended or the time ran out first.
bool read_exactly(int fd, RecordReader& reader, uint64_t bytes, std::chrono::milliseconds timeout);

}  // namespace qv::testing
