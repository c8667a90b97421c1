// run_main_loop pass by pass, against a stand-in engine that counts its pumps: which pass takes
// which line, when held lines run, and where the loop stops. Everything the loop meets (the
// channel's sender, the frame output, the page's loading state) is driven from inside the pump,
// so each case says exactly what happens in which pass. Only the hold limit's case involves
// time, and then only as one pump that outlasts the limit by far.
#include "host/main_loop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "embedder/engine_api.h"
#include "fake_engine_strings.h"

namespace qv::host {
namespace {

using qv::support::utf8_of;

struct Ran {
  int pass;
  std::string code;
  bool operator==(const Ran&) const = default;
};

void PrintTo(const Ran& r, std::ostream* os) {
  *os << "{pass " << r.pass << ", \"" << r.code << "\"}";
}

// What one case lets happen, keyed by pass (the count of pumps so far, from 1).
struct Scenario {
  std::vector<std::string> before;                 // lines sent before the loop starts
  std::map<int, std::vector<std::string>> during;  // lines sent inside that pass's pump
  int sender_gone_at = 0;                          // 0: before the loop starts; -1: never
  int output_breaks_at = -1;                       // the pump that fails to write a frame
  int renderer_ends_at = -1;                       // the pump that reports the renderer gone
  std::function<bool(int pass)> loading = [](int) { return false; };
  std::chrono::milliseconds hold_limit{10'000};
  std::chrono::milliseconds end_hold_limit{10'000};
  int slow_pump_at = -1;  // the pump that takes longer than the hold limit (kSlowPump)
};

// Longer than the limit of the case that uses it, so that the limit passes inside that pump.
constexpr std::chrono::milliseconds kSlowPump{300};

// The engine, browser and main frame of one run. The engine's loop work is a plain function,
// so it finds the run through `current`.
struct World {
  explicit World(const Scenario& s) : scenario(s) {
    auto [tx, rx] = control::make_command_channel();
    sender.emplace(std::move(tx));
    receiver.emplace(std::move(rx));
    writer = embedder::FrameWriter::create(-1, [](int, const void*, size_t) -> ssize_t {
      errno = EPIPE;
      return -1;
    });

    frame.base.size = sizeof(cef_frame_t);
    frame.base.add_ref = [](cef_base_ref_counted_t*) {};
    frame.base.release = [](cef_base_ref_counted_t*) { return 0; };
    frame.execute_java_script = [](cef_frame_t*, const cef_string_t* code, const cef_string_t*,
                                   int) {
      current->ran.push_back({current->pumps, utf8_of(code)});
    };
    browser.get_main_frame = [](cef_browser_t*) { return &current->frame; };
    browser.is_loading = [](cef_browser_t*) {
      return current->scenario.loading(current->pumps) ? 1 : 0;
    };
  }

  static void pump() {
    World& w = *current;
    ++w.pumps;
    if (auto lines = w.scenario.during.find(w.pumps); lines != w.scenario.during.end()) {
      for (const std::string& line : lines->second) w.sender->send(line);
    }
    if (w.pumps == w.scenario.sender_gone_at) w.sender.reset();
    if (w.pumps == w.scenario.slow_pump_at) std::this_thread::sleep_for(kSlowPump);
    if (w.pumps == w.scenario.renderer_ends_at) w.renderer.report(TS_PROCESS_CRASHED, "");
    if (w.pumps == w.scenario.output_breaks_at) {
      const uint32_t pixel = 0;
      w.writer->write_frame(1, 1, &pixel);
      // The write fails on the writer's thread; the pass goes on once it has.
      w.writer->wait_until_written();
    }
  }

  void run() {
    for (const std::string& line : scenario.before) sender->send(line);
    if (scenario.sender_gone_at == 0) sender.reset();
    current = this;
    embedder::EngineApi api = qv::support::fake_strings_api();
    api.do_message_loop_work = &World::pump;
    end = run_main_loop(api, &browser, *receiver, *writer, renderer,
                        LoopTiming{.load_hold_limit = scenario.hold_limit,
                                   .end_hold_limit = scenario.end_hold_limit});
    current = nullptr;
  }

  static inline World* current = nullptr;
  const Scenario& scenario;
  std::optional<control::CommandSender> sender;
  std::optional<control::CommandReceiver> receiver;
  std::shared_ptr<embedder::FrameWriter> writer;
  embedder::RendererEnd renderer;
  LoopEnd end{};
  cef_frame_t frame{};
  cef_browser_t browser{};
  int pumps = 0;
  std::vector<Ran> ran;
};

class MainLoopTest : public ::testing::Test {};

TEST_F(MainLoopTest, PassByPass) {
  const auto forever = [](int) { return true; };
  struct Case {
    const char* name;
    Scenario scenario;
    std::vector<Ran> ran;
    int passes;  // the pass in which the loop returned
    LoopEnd end = LoopEnd::input_closed;
  };
  const Case cases[] = {
      {"lines already queued all run in the first pass, then the input's end ends it",
       {.before = {"exec a", "exec b", "exec c"}},
       {{1, "a"}, {1, "b"}, {1, "c"}},
       1},
      {"lines that come meanwhile run in the pass that finds them",
       {.before = {"exec a"}, .during = {{2, {"exec b", "exec c"}}}, .sender_gone_at = 3},
       {{1, "a"}, {2, "b"}, {2, "c"}},
       3},
      {"input over at once ends the first pass", {}, {}, 1},
      {"held lines all run in the first pass that no longer loads",
       {.before = {"exec a", "exec b"},
        .during = {{4, {"exec c"}}},
        .sender_gone_at = 6,
        .loading = [](int pass) { return pass < 4; }},
       {{4, "a"}, {4, "b"}, {4, "c"}},
       6},
      {"held lines still run once the page stops loading when the input has ended before",
       {.before = {"exec a"},
        .during = {{2, {"exec b"}}},
        .sender_gone_at = 4,
        .loading = [](int pass) { return pass < 7; }},
       {{7, "a"}, {7, "b"}},
       7},
      {"held lines run at the hold's limit when the input has ended before",
       {.before = {"exec a"},
        .sender_gone_at = 2,
        .loading = forever,
        .hold_limit = std::chrono::milliseconds(200),
        .slow_pump_at = 3},
       {{3, "a"}},
       3},
      {"held lines run once the input's end is long enough past, the page loading on",
       {.before = {"exec a"},
        .sender_gone_at = 2,
        .loading = forever,
        .end_hold_limit = std::chrono::milliseconds(200),
        .slow_pump_at = 4},
       {{4, "a"}},
       4},
      // The limit counts from the loop's start, not from each pass: a line that arrives in a
      // quick pass after the limit has passed runs in that pass.
      {"past the hold limit a loading page holds nothing back",
       {.before = {"exec early"},
        .during = {{3, {"exec late"}}},
        .sender_gone_at = 5,
        .loading = forever,
        .hold_limit = std::chrono::milliseconds(200),
        .slow_pump_at = 2},
       {{2, "early"}, {3, "late"}},
       5},
      {"a broken output ends the loop after that pass's commands",
       {.before = {"exec a"},
        .during = {{2, {"exec b"}}, {3, {"exec c"}}},
        .sender_gone_at = -1,
        .output_breaks_at = 2},
       {{1, "a"}, {2, "b"}},
       2,
       LoopEnd::output_closed},
      {"a broken output while lines are held still ends the loop",
       {.before = {"exec a"}, .sender_gone_at = -1, .output_breaks_at = 3, .loading = forever},
       {},
       3,
       LoopEnd::output_closed},
      // Nothing runs a command once the page has no renderer: the pass that learns of it ends.
      {"a renderer that ends ends the loop in that pass, before its command",
       {.before = {"exec a"},
        .during = {{2, {"exec b"}}},
        .sender_gone_at = -1,
        .renderer_ends_at = 2},
       {{1, "a"}},
       2,
       LoopEnd::renderer_ended},
      {"a renderer that ends wins over input that ends in the same pass",
       {.sender_gone_at = 3, .renderer_ends_at = 3},
       {},
       3,
       LoopEnd::renderer_ended},
  };
  for (const Case& c : cases) {
    World world(c.scenario);
    world.run();
    EXPECT_EQ(world.ran, c.ran) << c.name;
    EXPECT_EQ(world.pumps, c.passes) << c.name;
    EXPECT_EQ(world.end, c.end) << c.name;
  }
}

// A backlog larger than a pass takes runs over the passes that follow, in order, and the input's
// end comes after all of it.
TEST_F(MainLoopTest, ABacklogRunsAThousandLinesAPass) {
  Scenario scenario;
  for (int i = 0; i < 2'500; ++i) scenario.before.push_back("exec " + std::to_string(i));
  World world(scenario);
  world.run();
  ASSERT_EQ(world.ran.size(), 2'500u);
  for (size_t i = 0; i < world.ran.size(); ++i) {
    EXPECT_EQ(world.ran[i].code, std::to_string(i));
    EXPECT_EQ(world.ran[i].pass, static_cast<int>(i / 1024) + 1) << "line " << i;
  }
  EXPECT_EQ(world.pumps, 3);
  EXPECT_EQ(world.end, LoopEnd::input_closed);
}

}  // namespace
}  // namespace qv::host
