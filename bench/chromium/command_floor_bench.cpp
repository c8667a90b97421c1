// Where the Chromium engine's command latency goes: the round trip of a console.log command
// under a running 1080p screencast, measured three ways on the same page, size and machine in
// one run, the three alternating round by round:
//   raw     a minimal DevTools client: Runtime.evaluate out, Runtime.consoleAPICalled back,
//           while every screencast frame is acknowledged at once and nothing is decoded (the
//           browser's own floor);
//   decode  the same client, but every frame also goes through the engine's FramePipeline
//           (base64, PNG, BGRA on a worker), as the engine does: the cost of that CPU on the
//           same cores;
//   host    the whole host with the Chromium engine: an `exec console.log(...)` line on
//           standard input until its qv-msg answer on standard error, frames drained from
//           standard output.
// Prints min, median, p99 and max per way; no pass or fail.
//   chromium_command_floor_bench [--width=1920] [--height=1080] [--fps=50] [--samples=60]
//                                [--rounds=3] [--spacing_ms=100]
#include <poll.h>
#include <simdjson.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "baseline_browser.h"
#include "core/chromium_binary.h"
#include "core/chromium_process.h"
#include "core/devtools_client.h"
#include "core/frame_pipeline.h"
#include "core/json_text.h"
#include "host_child.h"
#include "host_stream.h"
#include "int_options.h"
#include "summary.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace qv::chromium;

using qv::bench::ms_since;

std::string page_url() {
  return std::string("file://") + QV_BENCH_PAGE;
}

struct Options {
  long width, height, fps, samples, spacing_ms;
};

// Latencies in ms, and the frames per second seen while they were taken.
struct Run {
  // Holds answered samples only, so a command that timed out shows up as a smaller count and not
  // as a long latency.
  std::vector<double> latencies;
  double fps = 0;
};

// ---- the minimal DevTools client

Run run_raw(const std::string& binary, const Options& o, bool decode) {
  // Returned empty when the browser or the pipeline does not start, which print reports as "no
  // answers".
  Run run;
  std::vector<double>& latencies = run.latencies;
  qv::bench::TempDir profile;
  auto process =
      ChromiumProcess::launch({binary, qv::bench::baseline_browser_arguments(profile.path())});
  if (!process) return run;
  // simdjson may read up to SIMDJSON_PADDING bytes past the end of its input, so the pipe is told
  // to keep that much room.
  DevToolsClient client(DevToolsPipe(process->take_command_fd(), process->take_reply_fd(),
                                     simdjson::SIMDJSON_PADDING));
  // Built in both ways but started only for decode, so the raw way never submits a frame to it.
  FramePipeline pipeline(PngAlpha::kPremultiplied);
  if (decode && !pipeline.start()) return run;
  client.call("Browser.getVersion", "{}", {}, 30s, nullptr);
  const std::string size =
      "\"width\":" + std::to_string(o.width) + ",\"height\":" + std::to_string(o.height);
  const std::string session =
      qv::bench::open_page_session(client, static_cast<int>(o.width), static_cast<int>(o.height));
  // The handler writes these two and the wait_until conditions below read them. Only the newest
  // console text is kept, which is enough because one command is outstanding at a time and each
  // text carries its sample number.
  std::string last_console;
  long frames = 0;
  // Installed before the domains are enabled and the screencast starts, so the first frame is seen
  // and acknowledged.
  client.set_event_handler([&](std::string_view method, std::string_view,
                               const simdjson::dom::element& params) {
    if (method == "Runtime.consoleAPICalled") {
      std::string_view text;
      // Copied into a string because the view points into parser memory that lasts only until a
      // later message is parsed. A first argument that is not a string leaves the last text as it
      // was.
      if (params["args"].at(0)["value"].get(text) == simdjson::SUCCESS) last_console = text;
      return;
    }
    if (method != "Page.screencastFrame") return;
    // This sessionId is an integer that comes with the frame and goes back in its acknowledgement;
    // it is not the DevTools session string passed to send.
    int64_t ack = 0;
    std::string_view data;
    if (params["sessionId"].get(ack) != simdjson::SUCCESS ||
        params["data"].get(data) != simdjson::SUCCESS)
      return;
    // Acknowledged before any decoding, because Chromium holds back further frames while earlier
    // ones are unacknowledged.
    client.send("Page.screencastFrameAck", "{\"sessionId\":" + std::to_string(ack) + "}", session);
    ++frames;
    if (decode) {
      pipeline.submit(data);
      // Whatever take yields goes straight back to the pipeline: only the cost of decoding matters
      // here, not the pixels.
      pipeline.recycle(pipeline.take());
    }
  });
  client.call("Page.enable", "{}", session, 30s, nullptr);
  // Without the Runtime domain enabled there are no consoleAPICalled events, and every sample
  // would time out.
  client.call("Runtime.enable", "{}", session, 30s, nullptr);
  client.call("Emulation.setDeviceMetricsOverride",
              "{" + size + ",\"deviceScaleFactor\":1,\"mobile\":false}", session, 30s, nullptr);
  // Alpha 0 makes the page transparent wherever it paints no background of its own.
  client.call("Emulation.setDefaultBackgroundColorOverride",
              R"({"color":{"r":0,"g":0,"b":0,"a":0}})", session, 30s, nullptr);
  client.send("Page.navigate", "{\"url\":" + json_string(page_url()) + "}", session);
  client.send("Page.startScreencast",
              "{\"format\":\"png\",\"maxWidth\":" + std::to_string(o.width) +
                  ",\"maxHeight\":" + std::to_string(o.height) + ",\"everyNthFrame\":1}",
              session);
  client.wait_until([&] { return frames > 0; }, 30s);
  // The condition is never true, so this is a pause that still handles events. A plain sleep would
  // leave frames unacknowledged and stall the screencast.
  client.wait_until([] { return false; }, 1500ms);  // settle, as the host run does
  // Frames from loading and settling are left out of the rate.
  const long frames_begin = frames;
  const auto measure_begin = Clock::now();
  for (long i = 0; i < o.samples; ++i) {
    const std::string text = "qv-msg answer " + std::to_string(i);
    const auto sent = Clock::now();
    // The clock stops at the console event, not at the reply to this call. Sample 7 evaluates
    // console.log('qv-msg answer 7').
    client.send("Runtime.evaluate",
                "{\"expression\":" + json_string("console.log('" + text + "')") +
                    ",\"awaitPromise\":false}",
                session);
    if (client.wait_until([&] { return last_console == text; }, 5s)) {
      latencies.push_back(ms_since(sent));
    }
    // The gap between commands also handles events, so frames keep flowing and the next command
    // meets a running screencast.
    client.wait_until([] { return false; }, std::chrono::milliseconds(o.spacing_ms));
  }
  // The rate covers the whole loop, gaps included: 300 frames in 6000 ms give 50.
  run.fps = static_cast<double>(frames - frames_begin) * 1000 / ms_since(measure_begin);
  // The browser gets up to 2 s to close its end of the pipe before terminate is called.
  client.send("Browser.close", "{}");
  client.wait_until([&] { return !client.connected(); }, 2s);
  process->terminate();
  return run;
}

// ---- the whole host

using qv::bench::await_answer;

// Follows the same steps as run_raw (first output, 1.5 s to settle, the same texts and gaps) so
// that the latencies compare. The fps option reaches only this way; the other two set no rate.
Run run_host(const Options& o) {
  Run run;
  std::vector<double>& latencies = run.latencies;
  qv::bench::TempDir tmp;
  // keep_stderr leaves standard error to await_answer; otherwise HostChild's own thread would read
  // the answers and drop them.
  auto started = qv::bench::HostChild::start(
      {.env = {{"QV_HTML_ENGINE", qv::bench::output_file("libqv-engine-chromium.so")},
               {"QV_HTML_URL", page_url()},
               {"QV_HTML_SIZE", std::to_string(o.width) + "x" + std::to_string(o.height)},
               {"QV_HTML_FPS", std::to_string(o.fps)},
               {"TMPDIR", tmp.path()}},
       .keep_stderr = true});
  if (!started.child) {
    std::fprintf(stderr, "host did not start: %s\n", started.error.c_str());
    return run;
  }
  qv::bench::HostChild& host = *started.child;
  std::atomic<long> bytes{0};
  // A record counts as 16 bytes plus four per pixel: 1920x1080 gives 8,294,416 bytes.
  const long record_bytes = 16 + o.width * o.height * 4;
  // Reads for the host's whole life, since a full pipe would stop the frames. The main thread sees
  // progress only through the atomic byte count.
  std::thread drain([&] {
    std::vector<char> buf(1 << 20);
    for (;;) {
      const ssize_t n = read(host.stdout_fd(), buf.data(), buf.size());
      if (n <= 0) return;
      bytes += n;
    }
  });
  const auto start = Clock::now();
  while (bytes.load() == 0 && ms_since(start) < 30'000) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(1500ms);
  const long bytes_begin = bytes.load();
  const auto measure_begin = Clock::now();
  // Carries bytes read beyond one answer over to the next sample.
  std::string pending;
  for (long i = 0; i < o.samples; ++i) {
    const std::string text = "qv-msg answer " + std::to_string(i);
    const auto sent = Clock::now();
    host.write_stdin("exec console.log('" + text + "')\n");
    // The newline makes the match cover the end of the line, so "answer 1" is not found inside
    // "answer 12".
    if (await_answer(host.stderr_fd(), text + "\n", pending, 5s)) {
      latencies.push_back(ms_since(sent));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(o.spacing_ms));
  }
  // The division is between integers and drops a partial record: bytes worth 100.5 records count
  // as 100 frames.
  run.fps = static_cast<double>((bytes.load() - bytes_begin) / record_bytes) * 1000 /
            ms_since(measure_begin);
  // The order matters: the end of input asks the host to stop, wait kills it if it has not ended
  // after 30 s, and the end of its output then lets the drain thread return so that join does.
  host.close_stdin();
  host.wait(30s);
  drain.join();
  return run;
}

// An fps of 0 leaves the column out, as the pooled lines do, having no single rate of their own.
void print(const char* way, const std::vector<double>& samples, long asked, double fps) {
  const auto s = qv::bench::summarize(samples);
  if (!s) {
    std::printf("%-8s no answers\n", way);
    return;
  }
  std::printf("%-8s %6zu/%-4ld %8.1f %8.1f %8.1f %8.1f", way, s->count, asked, s->min, s->median,
              s->p99, s->max);
  if (fps > 0) std::printf(" %8.1f", fps);
  std::printf("\n");
  // Shows each line as soon as its run ends, even when output goes to a file or pipe.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, long> opt = {{"width", 1920}, {"height", 1080}, {"fps", 50},
                                     {"samples", 60}, {"rounds", 3},    {"spacing_ms", 100}};
  if (auto error = qv::bench::read_int_options(argc, argv, opt)) {
    std::fprintf(stderr, "chromium_command_floor_bench: %s\n", error->c_str());
    return 2;
  }
  const auto binary =
      find_chromium_binary(getenv("QV_HTML_CHROMIUM"), getenv("PATH"), &is_executable_file);
  if (!binary) {
    std::fprintf(stderr, "no chromium-headless-shell found\n");
    return 1;
  }
  const Options o{opt["width"], opt["height"], opt["fps"], opt["samples"], opt["spacing_ms"]};
  std::printf("command round trip under the screencast, %ldx%ld, host at %ld fps, %s\n", o.width,
              o.height, o.fps, QV_BENCH_PAGE);
  std::printf("%-8s %11s %8s %8s %8s %8s %8s\n", "way", "answered", "min ms", "p50 ms", "p99 ms",
              "max ms", "fps");
  std::vector<double> all_raw, all_decode, all_host;
  // Interleaving spreads slow changes in the machine's load or temperature over all three ways.
  for (long round = 0; round < opt["rounds"]; ++round) {
    const Run raw = run_raw(*binary, o, false);
    print("raw", raw.latencies, o.samples, raw.fps);
    const Run decode = run_raw(*binary, o, true);
    print("decode", decode.latencies, o.samples, decode.fps);
    const Run host = run_host(o);
    print("host", host.latencies, o.samples, host.fps);
    // Samples are pooled, not averaged per round, which sharpens the tail: the p99 of 60 samples
    // is rank 60, the maximum, while that of 180 is rank 179, the second highest.
    all_raw.insert(all_raw.end(), raw.latencies.begin(), raw.latencies.end());
    all_decode.insert(all_decode.end(), decode.latencies.begin(), decode.latencies.end());
    all_host.insert(all_host.end(), host.latencies.begin(), host.latencies.end());
  }
  std::printf("all rounds:\n");
  print("raw", all_raw, o.samples * opt["rounds"], 0);
  print("decode", all_decode, o.samples * opt["rounds"], 0);
  print("host", all_host, o.samples * opt["rounds"], 0);
  return 0;
}
