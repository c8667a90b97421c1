// bench_frame_stream: the host's frame throughput into a pipe against a plain writer's.
// Each run starts the host with the test engine flooding W x H frames (one per engine pump) and
// drains its standard output on a reader thread; then a plain child process writes the same
// number of records of the same size with write(2) into the same kind of pipe (default
// capacity), drained the same way. Frames per second count from the first complete record to
// the last. The runs alternate which side goes first; medians are printed at the end.
#include <fcntl.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame_stream_drain.h"
#include "host_child.h"
#include "int_options.h"
#include "plain_writer.h"
#include "summary.h"

namespace qv::bench {
namespace {

struct Setup {
  int32_t width = 0;
  int32_t height = 0;
  int64_t frames = 0;
  bool lending = true;  // the engine lends its pixels until written; false: the host copies them
};

struct RunFigures {
  double fps = 0;
  double transfer_ms = 0;  // median time a record takes through the pipe
  double gap_ms = 0;       // median time the pipe stands empty between records
  int pipe_size = 0;
  std::string error;  // empty: the run counts
};

double median_of(std::vector<double> values) {
  const std::optional<Summary> s = summarize(std::move(values));
  return s ? s->median : 0;
}

StreamTally drain_on_reader_thread(int fd, const Setup& setup) {
  StreamTally tally;
  std::thread reader([&] {
    tally = drain_frame_stream(
        fd, {.width = setup.width, .height = setup.height, .records = setup.frames});
  });
  reader.join();
  return tally;
}

RunFigures figures_of(const StreamTally& tally, int fd) {
  RunFigures f;
  f.pipe_size = fcntl(fd, F_GETPIPE_SZ);
  f.error = tally.error;
  f.fps = records_per_second(tally);
  if (f.error.empty() && f.fps <= 0) f.error = "the records arrived too close together to time";
  f.transfer_ms = median_of(tally.transfer_ms);
  f.gap_ms = median_of(tally.gap_ms);
  return f;
}

RunFigures run_host(const Setup& setup) {
  TempDir dir;
  if (!dir.ok()) return {.error = "no temporary directory"};
  const std::string script = dir.path() + "/script.txt";
  std::ofstream(script) << (setup.lending ? "" : "no_lending\n") << "paint_flood " << setup.width
                        << " " << setup.height << " " << setup.frames << "\n";
  HostChildStart started = HostChild::start(
      {.env = {{"QV_HTML_ENGINE", output_file("libqv-engine-test.so")},
               {"QV_TEST_ENGINE_SCRIPT", script},
               {"QV_HTML_SIZE", std::to_string(setup.width) + "x" + std::to_string(setup.height)},
               {"TMPDIR", dir.path()}}});
  if (!started.child) return {.error = started.error};
  HostChild& host = *started.child;
  RunFigures f = figures_of(drain_on_reader_thread(host.stdout_fd(), setup), host.stdout_fd());
  host.close_stdin();
  const std::optional<int> status = host.wait(std::chrono::seconds(10));
  if (f.error.empty() && (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)) {
    f.error = "the host did not end in order";
  }
  return f;
}

RunFigures run_plain(const Setup& setup) {
  PlainWriterStart started = PlainWriter::start(setup.width, setup.height, setup.frames);
  if (!started.writer) return {.error = started.error};
  PlainWriter& writer = *started.writer;
  RunFigures f = figures_of(drain_on_reader_thread(writer.read_fd(), setup), writer.read_fd());
  if (f.error.empty() && !writer.wait()) f.error = "the plain writer failed";
  return f;
}

}  // namespace
}  // namespace qv::bench

int main(int argc, char** argv) {
  using namespace qv::bench;
  std::map<std::string, long> options = {
      {"width", 1920}, {"height", 1080}, {"frames", 600}, {"runs", 5}, {"copy", 0}};
  if (const auto error = read_int_options(argc, argv, options)) {
    std::fprintf(stderr, "bench_frame_stream: %s\n", error->c_str());
    std::fprintf(stderr,
                 "usage: bench_frame_stream [--width=N] [--height=N] [--frames=N] "
                 "[--runs=N] [--copy=1]\n");
    return 2;
  }
  const Setup setup{.width = static_cast<int32_t>(options["width"]),
                    .height = static_cast<int32_t>(options["height"]),
                    .frames = options["frames"],
                    .lending = options["copy"] == 0};
  const double record_mb = (12.0 + 4.0 * setup.width * setup.height) / 1e6;
  std::printf(
      "bench_frame_stream: %dx%d, %lld frames per run (%.2f MB each), %ld runs, pixels %s\n"
      "per side: fps (median transfer + median gap per record: the time a record takes\n"
      "through the pipe, and the time the pipe stands empty before the next)\n",
      setup.width, setup.height, static_cast<long long>(setup.frames), record_mb, options["runs"],
      setup.lending ? "lent by the engine" : "copied by the host");

  std::vector<double> host_fps;
  std::vector<double> plain_fps;
  std::vector<double> ratios;
  for (long run = 1; run <= options["runs"]; ++run) {
    RunFigures host;
    RunFigures plain;
    if (run % 2 == 1) {
      host = run_host(setup);
      plain = run_plain(setup);
    } else {
      plain = run_plain(setup);
      host = run_host(setup);
    }
    if (!host.error.empty() || !plain.error.empty()) {
      std::printf("run %ld: failed: host: %s; plain: %s\n", run,
                  host.error.empty() ? "ok" : host.error.c_str(),
                  plain.error.empty() ? "ok" : plain.error.c_str());
      continue;
    }
    const double ratio = host.fps / plain.fps;
    std::printf(
        "run %ld: host %6.1f fps (%5.2f + %5.2f ms)  plain %6.1f fps (%5.2f + %5.2f ms)  "
        "ratio %.3f  [pipes %d/%d bytes]\n",
        run, host.fps, host.transfer_ms, host.gap_ms, plain.fps, plain.transfer_ms, plain.gap_ms,
        ratio, host.pipe_size, plain.pipe_size);
    std::fflush(stdout);
    host_fps.push_back(host.fps);
    plain_fps.push_back(plain.fps);
    ratios.push_back(ratio);
  }
  if (ratios.empty()) {
    std::printf("no run completed\n");
    return 1;
  }
  const double ratio = median_of(ratios);
  std::printf(
      "median of %zu runs: host %.1f fps (%.0f MB/s), plain %.1f fps (%.0f MB/s), "
      "ratio host/plain %.3f (goal >= 0.98: %s)\n",
      ratios.size(), median_of(host_fps), median_of(host_fps) * record_mb, median_of(plain_fps),
      median_of(plain_fps) * record_mb, ratio, ratio >= 0.98 ? "met" : "not met");
  return 0;
}
