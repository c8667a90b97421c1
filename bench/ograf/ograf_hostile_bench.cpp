// The OGraf file server under hostile local clients, as figures:
//   race     a package subdirectory swapped with a link to an outside directory in a loop while
//            a file below it is requested: answers that carried the outside file;
//   stalled  eight clients that request a 1 GiB sparse file and never read: the server's memory
//            growth, and how long until each connection is dropped (the stall limit is 30 s);
//   idle     a normal request's latency while 300 idle connections are held open and renewed
//            as the server drops them, beside the same request on an idle server;
//   halfheads the same request while 66 connections (two more than the server's slots) each send
//            half a request head for a large file and take what they are answered at a trickle,
//            renewed as the server drops or cuts them: how late the request is (the bound is the
//            answers' 2 s preemption);
//   flood    the same request while another user (nobody; the bench must run as root) connects
//            as fast as one core allows and keeps up to 6,000 refused connections open, so that
//            the kernel's socket table holds thousands: how late the request is;
//   rounds   20 rounds of that flood (started afresh each round), each against a batch of 20
//            requests: how long each batch takes, and its slowest request;
//   graphic  the same flood against a host with each engine showing the test OGraf graphic: how
//            long the graphic's page takes to reload (from the exec line to the graphic's
//            load() call, which needs the host page, the manifest and the module), quiet and
//            flooded. Needs root.
// The server runs in a child process of its own, with its default limits.
//
// Usage: ograf_hostile_bench [race-seconds] [flood-seconds] [reloads]   (defaults 5, 20, 10)
//        ograf_hostile_bench halfheads | rounds [count]                 (that one alone)
//        ograf_hostile_bench graphic [rounds] [reloads]                 (defaults 20, 20)

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connect_flood.h"
#include "host_child.h"
#include "loopback.h"
#include "proc_tree.h"
#include "server_process.h"
#include "summary.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string body_of(const std::optional<std::string>& answer) {
  if (!answer) return {};
  const std::size_t blank = answer->find("\r\n\r\n");
  return blank == std::string::npos ? std::string() : answer->substr(blank + 4);
}

void race(const std::string& root, double seconds) {
  const std::string package = root + "/race";
  ::mkdir(package.c_str(), 0755);
  ::mkdir((package + "/d").c_str(), 0755);
  ::mkdir((root + "/outside").c_str(), 0755);
  std::ofstream(package + "/d/f.txt") << "inside";
  std::ofstream(root + "/outside/f.txt") << "outside";
  (void)::symlink((root + "/outside").c_str(), (package + "/e").c_str());
  const auto server = qv::bench::fork_server(package, "page");
  if (!server) return;
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const int dir = ::open(package.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (!stop) ::renameat2(dir, "d", dir, "e", RENAME_EXCHANGE);
    ::close(dir);
  });
  long inside = 0, outside = 0, other = 0;
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    const std::string body = body_of(qv::support::exchange(
        server->port,
        "GET /d/f.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port) + "\r\n\r\n"));
    if (body == "inside") {
      ++inside;
    } else if (body == "outside") {
      ++outside;
    } else {
      ++other;
    }
  }
  stop = true;
  swapper.join();
  qv::bench::stop_server(*server);
  std::printf("race: %ld answers in %.0f s: %ld outside, %ld inside, %ld refused\n",
              inside + outside + other, seconds, outside, inside, other);
}

void stalled(const std::string& root) {
  const std::string package = root + "/stalled";
  ::mkdir(package.c_str(), 0755);
  const int file = ::open((package + "/huge.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0 || ::ftruncate(file, off_t{1} << 30) != 0) return;
  ::close(file);
  const auto server = qv::bench::fork_server(package, "page");
  if (!server) return;
  const long rss_before = qv::support::proc_status_field(server->pid, "VmRSS");
  std::vector<int> readers;
  for (int i = 0; i < 8; ++i) {
    const int fd = qv::support::connect_loopback(server->port);
    if (fd < 0) continue;
    const std::string request =
        "GET /huge.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port) + "\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    readers.push_back(fd);
  }
  // Each connection has its own thread: the server has let go of them all once its thread
  // count is back where it was.
  const long threads_idle = qv::support::proc_status_field(server->pid, "Threads");
  const auto start = Clock::now();
  long rss_peak = rss_before;
  long threads_peak = threads_idle;
  double all_dropped_s = -1;
  while (Clock::now() - start < 120s) {
    rss_peak = std::max(rss_peak, qv::support::proc_status_field(server->pid, "VmRSS"));
    const long threads = qv::support::proc_status_field(server->pid, "Threads");
    threads_peak = std::max(threads_peak, threads);
    if (threads_peak > threads_idle && threads <= threads_idle) {
      all_dropped_s = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  std::printf(
      "stalled: 8 readers of a 1 GiB file: server RSS %ld KiB before, %ld KiB peak "
      "(+%ld KiB); all 8 dropped after %.1f s (stall limit 30 s)\n",
      rss_before, rss_peak, rss_peak - rss_before, all_dropped_s);
  for (const int fd : readers) ::close(fd);
  qv::bench::stop_server(*server);
}

std::vector<double> request_latencies(uint16_t port, int count) {
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    const std::string body = body_of(qv::support::exchange(
        port, "GET /graphic.mjs HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
    if (body.empty()) continue;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::this_thread::sleep_for(20ms);
  }
  return ms;
}

void print_latencies(const char* scenario, const char* name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%s: %-34s %zu answered, p50 %.1f ms, p90 %.1f ms, max %.1f ms\n", scenario, name,
              v.size(), v.empty() ? 0.0 : qv::bench::percentile(v, 50),
              v.empty() ? 0.0 : qv::bench::percentile(v, 90), v.empty() ? 0.0 : v.back());
}

void idle(const std::string& root) {
  const std::string package = root + "/idle";
  ::mkdir(package.c_str(), 0755);
  std::ofstream(package + "/graphic.mjs") << "export default class extends HTMLElement {}";
  const auto server = qv::bench::fork_server(package, "page");
  if (!server) return;
  const std::vector<double> quiet = request_latencies(server->port, 50);

  std::atomic<bool> stop{false};
  std::atomic<long> renewed{0};
  std::thread idler([&] {
    std::vector<int> held;
    while (!stop) {
      while (held.size() < 300) {
        const int fd = qv::support::connect_loopback(server->port);
        if (fd < 0) break;
        held.push_back(fd);
      }
      std::this_thread::sleep_for(2ms);
      for (int& fd : held) {
        char byte;
        if (::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) {
          ::close(fd);
          fd = -1;
          ++renewed;
        }
      }
      std::erase(held, -1);
    }
    for (const int fd : held) ::close(fd);
  });
  std::this_thread::sleep_for(1s);
  const std::vector<double> attacked = request_latencies(server->port, 50);
  stop = true;
  idler.join();
  qv::bench::stop_server(*server);
  print_latencies("idle", "quiet server:", quiet);
  print_latencies("idle", "300 idle connections held:", attacked);
  std::printf("idle: idle connections dropped and renewed meanwhile: %ld\n", renewed.load());
}

void halfheads(const std::string& root) {
  const std::string package = root + "/halfheads";
  ::mkdir(package.c_str(), 0755);
  std::ofstream(package + "/graphic.mjs") << "export default class extends HTMLElement {}";
  { std::ofstream big(package + "/big.bin"); }
  if (::truncate((package + "/big.bin").c_str(), off_t{1} << 30) != 0) return;
  const auto server = qv::bench::fork_server(package, "page");
  if (!server) return;
  const std::string half =
      "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port) + "\r\n";
  // Each round: 66 fresh connections send their half heads, take what comes at a trickle, and
  // hold every slot; after 3 s the graphic asks four times.
  std::vector<double> first_asks;
  std::vector<double> later_asks;
  long answering_sum = 0;
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<bool> stop{false};
    std::atomic<long> answering{0};  // connections being sent bytes, at the last look
    std::thread clients([&] {
      std::vector<int> held;
      std::vector<char> chunk(4096);
      for (int i = 0; i < 66; ++i) {
        const int fd = qv::support::connect_loopback(server->port);
        if (fd < 0) break;
        (void)!::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
        held.push_back(fd);
      }
      while (!stop) {
        std::this_thread::sleep_for(20ms);
        long with_bytes = 0;
        for (const int fd : held) {
          if (::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT) > 0) ++with_bytes;
        }
        answering = with_bytes;
      }
      for (const int fd : held) ::close(fd);
    });
    std::this_thread::sleep_for(3s);
    answering_sum += answering.load();
    const std::vector<double> asks = request_latencies(server->port, 4);
    stop = true;
    clients.join();
    if (!asks.empty()) first_asks.push_back(asks.front());
    later_asks.insert(later_asks.end(), asks.begin() + (asks.empty() ? 0 : 1), asks.end());
    std::this_thread::sleep_for(1s);  // the cut answers' threads end
  }
  qv::bench::stop_server(*server);
  std::printf("halfheads: after 3 s of a round, %.0f of the 66 being answered on average\n",
              static_cast<double>(answering_sum) / kRounds);
  print_latencies("halfheads", "first ask of a round:", first_asks);
  print_latencies("halfheads", "the three after it:", later_asks);
}

void flood(const std::string& root, double seconds) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) {
    std::printf("flood: skipped (needs root, to connect as nobody)\n");
    return;
  }
  const std::string package = root + "/flood";
  ::mkdir(package.c_str(), 0755);
  std::ofstream(package + "/graphic.mjs") << "export default class extends HTMLElement {}";
  const auto server = qv::bench::fork_server(package, "page");
  if (!server) return;
  const std::vector<double> quiet = request_latencies(server->port, 20);
  std::optional<qv::support::ConnectFlood> flood =
      qv::support::ConnectFlood::start(server->port, nobody->pw_uid, nobody->pw_gid, 6000);
  if (!flood) return;
  std::this_thread::sleep_for(1s);
  const int count = std::max(1, static_cast<int>(seconds * 1000 / 220));
  const std::vector<double> flooded = request_latencies(server->port, count);
  const std::optional<long> connects = flood->stop();
  std::printf("flood: %ld connects by nobody\n", connects.value_or(-1));
  qv::bench::stop_server(*server);
  print_latencies("flood", "quiet server:", quiet);
  print_latencies("flood", "another user flooding:", flooded);
}

// The port a process listens on: its socket descriptors matched with the kernel's table of
// listening IPv4 sockets.
void flood_rounds(const std::string& root, int rounds) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) {
    std::printf("rounds: skipped (needs root, to connect as nobody)\n");
    return;
  }
  const std::string package = root + "/rounds";
  ::mkdir(package.c_str(), 0755);
  std::ofstream(package + "/graphic.mjs") << "export default class extends HTMLElement {}";
  const auto server = qv::bench::fork_server(package, "page");
  if (!server) return;
  std::vector<double> batches;
  std::vector<double> slowest;
  long connects = 0;
  for (int round = 0; round < rounds; ++round) {
    std::optional<qv::support::ConnectFlood> flood =
        qv::support::ConnectFlood::start(server->port, nobody->pw_uid, nobody->pw_gid, 6000);
    if (!flood) return;
    std::this_thread::sleep_for(1s);
    const auto t0 = Clock::now();
    const std::vector<double> batch = request_latencies(server->port, 20);
    batches.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    slowest.push_back(batch.empty() ? 0.0 : *std::max_element(batch.begin(), batch.end()));
    connects += flood->stop().value_or(0);
    std::printf("rounds: %2d: batch of 20 %7.0f ms, slowest %7.1f ms, %zu answered\n", round + 1,
                batches.back(), slowest.back(), batch.size());
    std::fflush(stdout);
    std::this_thread::sleep_for(500ms);
  }
  qv::bench::stop_server(*server);
  std::printf("rounds: %ld connects by nobody in all\n", connects);
  print_latencies("rounds", "batch of 20 (incl. 20 ms pauses):", batches);
  print_latencies("rounds", "slowest request of a batch:", slowest);
}

std::optional<uint16_t> listening_port(pid_t pid) {
  std::vector<std::string> inodes;
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(
           fd_dir, std::filesystem::directory_options::skip_permission_denied)) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.starts_with("socket:[")) inodes.push_back(target.substr(8, target.size() - 9));
  }
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (state != "0A" || std::find(inodes.begin(), inodes.end(), inode) == inodes.end()) continue;
    return static_cast<uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
  }
  return std::nullopt;
}

// Reads the host's standard error until `needle` has come after what was seen before; false
// after the timeout.
bool await_line(int fd, std::string& seen, std::size_t& from, const std::string& needle,
                std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  for (;;) {
    const std::size_t at = seen.find(needle, from);
    if (at != std::string::npos) {
      from = at + needle.size();
      return true;
    }
    if (Clock::now() >= until) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<std::size_t>(n));
    }
  }
}

// rounds > 1: the flooded reloads are done that many times, each round with a flood started
// afresh, and each round's batch is timed whole.
void graphic(const std::string& root, int reloads, int rounds = 1) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) {
    std::printf("graphic: skipped (needs root, to connect as nobody)\n");
    return;
  }
  for (const char* engine : {"chromium", "webkit"}) {
    const std::string library =
        qv::bench::output_file(std::string("libqv-engine-") + engine + ".so");
    if (!std::filesystem::exists(library)) continue;
    auto started = qv::bench::HostChild::start({.env = {{"QV_HTML_ENGINE", library},
                                                        {"QV_HTML_OGRAF_DIR", QV_TEST_GRAPHIC},
                                                        {"QV_HTML_OGRAF_MAIN", "graphic.mjs"},
                                                        {"QV_HTML_SIZE", "320x180"},
                                                        {"QV_HTML_FPS", "25"},
                                                        {"TMPDIR", root}},
                                                .keep_stderr = true});
    if (!started.child) continue;
    qv::bench::HostChild& host = *started.child;
    std::atomic<bool> done{false};
    std::thread drain([&] {
      std::vector<char> buf(1 << 20);
      while (!done && ::read(host.stdout_fd(), buf.data(), buf.size()) > 0) {
      }
    });
    std::string seen;
    std::size_t from = 0;
    const std::optional<uint16_t> port =
        await_line(host.stderr_fd(), seen, from, "qv-msg load ", 30s) ? listening_port(host.pid())
                                                                      : std::nullopt;
    const auto reload_times = [&](int count) {
      std::vector<double> ms;
      for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        host.write_stdin("exec location.reload()\n");
        if (!await_line(host.stderr_fd(), seen, from, "qv-msg load ", 120s)) break;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        await_line(host.stderr_fd(), seen, from, "qv-msg loaded", 10s);
      }
      return ms;
    };
    if (port) {
      const std::vector<double> quiet = reload_times(reloads);
      std::vector<double> flooded;
      std::vector<double> batches;
      long connects = 0;
      for (int round = 0; round < rounds; ++round) {
        std::optional<qv::support::ConnectFlood> flood =
            qv::support::ConnectFlood::start(*port, nobody->pw_uid, nobody->pw_gid, 6000);
        std::this_thread::sleep_for(1s);
        const auto t0 = Clock::now();
        const std::vector<double> batch = reload_times(reloads);
        batches.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        flooded.insert(flooded.end(), batch.begin(), batch.end());
        connects += flood ? flood->stop().value_or(0) : 0;
        if (rounds > 1) {
          std::printf("graphic: %s: round %2d: %d reloads in %.0f ms, slowest %.0f ms\n", engine,
                      round + 1, reloads, batches.back(),
                      batch.empty() ? 0.0 : *std::max_element(batch.begin(), batch.end()));
          std::fflush(stdout);
        }
      }
      const std::string name = std::string(engine) + ", quiet:";
      print_latencies("graphic", name.c_str(), quiet);
      const std::string flooded_name = std::string(engine) + ", another user flooding:";
      print_latencies("graphic", flooded_name.c_str(), flooded);
      if (rounds > 1) {
        const std::string batch_name = std::string(engine) + ", flooded batches:";
        print_latencies("graphic", batch_name.c_str(), batches);
      }
      std::printf("graphic: %s: %ld connects by nobody\n", engine, connects);
    } else {
      std::printf("graphic: %s: the graphic did not load, or its port was not found\n", engine);
    }
    host.close_stdin();
    (void)host.wait(30s);
    done = true;
    drain.join();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 && !std::isdigit(static_cast<unsigned char>(argv[1][0]))
                               ? std::string(argv[1])
                               : std::string();
  const double race_seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const double flood_seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
  const int reloads = argc > 3 ? std::atoi(argv[3]) : 10;
  const qv::support::TempDir scratch("qv-ograf-hostile-");
  if (!scratch.ok()) return 1;
  char* canonical = ::realpath(scratch.path().c_str(), nullptr);
  const std::string root = canonical;
  std::free(canonical);
  if (only == "halfheads") {
    halfheads(root);
    return 0;
  }
  if (only == "graphic") {
    graphic(root, argc > 3 ? std::atoi(argv[3]) : 20, argc > 2 ? std::atoi(argv[2]) : 20);
    return 0;
  }
  if (only == "rounds") {
    flood_rounds(root, argc > 2 ? std::atoi(argv[2]) : 20);
    return 0;
  }
  race(root, race_seconds);
  idle(root);
  stalled(root);
  halfheads(root);
  flood(root, flood_seconds);
  graphic(root, reloads);
  return 0;
}
