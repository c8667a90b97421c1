#include "fault_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <thread>

namespace qv::testing {
namespace {

std::vector<pid_t> all_pids() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    pids.push_back(static_cast<pid_t>(std::stol(e->d_name)));
  }
  closedir(proc);
  return pids;
}

// The fields of /proc/<pid>/stat after the command name, which may itself hold spaces and
// parentheses: state, parent's id, process group.
bool stat_fields(pid_t pid, char* state, pid_t* parent, pid_t* group = nullptr) {
  const std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return false;
  *state = stat[close + 2];
  char* end = nullptr;
  *parent = static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, &end, 10));
  if (group != nullptr) *group = static_cast<pid_t>(std::strtol(end, nullptr, 10));
  return true;
}

int32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return static_cast<int32_t>(v);
}

}  // namespace

std::string read_proc_file(const std::string& path) {
  // Plain read(2): a /proc file of a process that ends while it is read fails with ESRCH, which
  // a file stream would turn into an exception.
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

std::string fault_page(const std::string& name, const std::string& query) {
  return std::string("file://") + QV_FAULT_PAGES + "/" + name + query;
}

HostOptions chromium_host(const std::string& url, const std::string& size, int fps,
                          const std::string& tmpdir) {
  return {.env = {{"QV_HTML_URL", url},
                  {"QV_HTML_SIZE", size},
                  {"QV_HTML_FPS", std::to_string(fps)},
                  {"TMPDIR", tmpdir}},
          .engine = test_bin("libqv-engine-chromium.so")};
}

std::string profile_of(const std::string& tmpdir, pid_t host) {
  return tmpdir + "/qv-html-" + std::to_string(host);
}

std::vector<pid_t> processes_naming(const std::string& text) {
  std::vector<pid_t> found;
  for (pid_t pid : all_pids()) {
    if (read_proc_file("/proc/" + std::to_string(pid) + "/cmdline").find(text) != std::string::npos)
      found.push_back(pid);
  }
  return found;
}

std::vector<pid_t> descendants_of(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (pid_t pid : all_pids()) {
    char state = 0;
    pid_t parent = 0;
    if (stat_fields(pid, &state, &parent)) children.emplace(parent, pid);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> open = {root};
  while (!open.empty()) {
    const pid_t next = open.back();
    open.pop_back();
    auto [first, last] = children.equal_range(next);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      open.push_back(it->second);
    }
  }
  return found;
}

char process_state(pid_t pid) {
  char state = 0;
  pid_t parent = 0;
  return stat_fields(pid, &state, &parent) ? state : 0;
}

std::vector<pid_t> browser_processes(pid_t host) {
  std::vector<pid_t> found;
  for (pid_t pid : descendants_of(host)) {
    char state = 0;
    pid_t parent = 0;
    if (stat_fields(pid, &state, &parent) && parent != host) found.push_back(pid);
  }
  return found;
}

std::vector<pid_t> group_members(pid_t group) {
  std::vector<pid_t> found;
  for (pid_t pid : all_pids()) {
    char state = 0;
    pid_t parent = 0;
    pid_t in_group = 0;
    if (stat_fields(pid, &state, &parent, &in_group) && in_group == group) found.push_back(pid);
  }
  return found;
}

std::vector<pid_t> still_running(const std::vector<pid_t>& pids) {
  std::vector<pid_t> left;
  for (pid_t pid : pids) {
    const char state = process_state(pid);
    if (state != 0 && state != 'Z') left.push_back(pid);
  }
  return left;
}

bool blocked_writing_stdout(pid_t pid) {
  // "1 0x1 ..." is write (number 1) on descriptor 1, still in progress.
  return process_state(pid) == 'S' &&
         read_proc_file("/proc/" + std::to_string(pid) + "/syscall").rfind("1 0x1 ", 0) == 0;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  return done();
}

bool wait_for_err(HostProcess& host, const std::string& needle, std::chrono::milliseconds timeout) {
  return eventually([&] { return host.err().find(needle) != std::string::npos; }, timeout);
}

std::array<int, 4> Frame::at(int x, int y) const {
  const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4;
  return {static_cast<uint8_t>(pixels[i]), static_cast<uint8_t>(pixels[i + 1]),
          static_cast<uint8_t>(pixels[i + 2]), static_cast<uint8_t>(pixels[i + 3])};
}

void RecordReader::feed(const char* data, size_t size) {
  if (broken_) return;
  buffer_.append(data, size);
  size_t at = 0;
  while (buffer_.size() - at >= 12) {
    if (buffer_.compare(at, 4, "QVF1") != 0) {
      broken_ = true;
      broken_at_ = consumed_ + at;
      buffer_.clear();
      return;
    }
    const int32_t width = le32(buffer_, at + 4);
    const int32_t height = le32(buffer_, at + 8);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
      broken_ = true;
      broken_at_ = consumed_ + at;
      buffer_.clear();
      return;
    }
    const size_t pixel_bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (buffer_.size() - at - 12 < pixel_bytes) break;
    done_.push_back(Frame{width, height, buffer_.substr(at + 12, pixel_bytes)});
    ++records_;
    at += 12 + pixel_bytes;
  }
  buffer_.erase(0, at);
  consumed_ += at;
}

std::vector<Frame> RecordReader::take() {
  std::vector<Frame> out;
  out.swap(done_);
  return out;
}

bool read_for(int fd, RecordReader& reader, std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  std::string buf(1 << 20, '\0');
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    reader.feed(buf.data(), static_cast<size_t>(n));
  }
}

}  // namespace qv::testing
