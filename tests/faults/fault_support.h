// What the fault tests look at from outside the host: the processes of the machine (by command
// line, parent and state in /proc), frame records read back from the host's standard output,
// and waiting with a deadline. Used by one test thread at a time; nothing here starts or kills
// a process.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_process.h"
#include "proc_tree.h"

namespace qv::testing {

// A file:// URL of a page in tests/faults/pages, with an optional query ("?a=b").
std::string fault_page(const std::string& name, const std::string& query = "");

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

// Whether the process's main thread sleeps inside a write(2) to its standard output: the
// parent's pipe is full and the host waits for it (x86-64 system call numbers).
bool blocked_writing_stdout(pid_t pid);

// Polls until done() holds or the timeout passes; the last answer of done().
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step = std::chrono::milliseconds(20));

bool wait_for_err(HostProcess& host, const std::string& needle,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

struct Frame {
  int32_t width = 0;
  int32_t height = 0;
  std::string pixels;
  // B, G, R, A at (x, y).
  std::array<int, 4> at(int x, int y) const;
};

// Reads frame records from a byte stream that arrives in pieces. Anything that is not a record
// where one must start makes the reader broken for good: a torn record shows as the next
// record's magic missing.
class RecordReader {
 public:
  void feed(const char* data, size_t size);
  void feed(const std::string& bytes) { feed(bytes.data(), bytes.size()); }
  // Records completed since the last call.
  std::vector<Frame> take();
  bool broken() const { return broken_; }
  // Where the stream stopped making sense, for the failure message.
  uint64_t broken_at() const { return broken_at_; }
  // Bytes of a record begun but not finished.
  size_t partial() const { return buffer_.size(); }
  uint64_t records() const { return records_; }

 private:
  std::string buffer_;
  std::vector<Frame> done_;
  uint64_t consumed_ = 0;
  uint64_t records_ = 0;
  uint64_t broken_at_ = 0;
  bool broken_ = false;
};

// Reads from fd into reader for the given time or until the stream ends; false when it ended.
bool read_for(int fd, RecordReader& reader, std::chrono::milliseconds duration);

}  // namespace qv::testing
