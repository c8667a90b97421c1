// The C API shell over a scripted facade, with no browser behind it: what one pump produced
// reaches the embedder's handlers in its order (console, frames, renderers that stopped
// answering, renderers that ended, closes), every frame reaches exactly one end whatever the
// embedder does with it, a shutdown asked for inside a pump waits for that pump to be over, and a
// start the engine cannot make says why.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capi/ref_counting.h"
#include "common/cef_exports.h"
#include "common/engine_shell.h"
#include "common/string_convert.h"

extern "C" const char* qv_start_failure();

namespace qv::engine_common {
namespace {

using capi::add_ref;
using capi::release;

// What the test sets before a start and reads afterwards; it outlives every engine, so frames
// that go after their engine still have somewhere to say so.
struct World {
  std::vector<std::string> record;
  std::deque<std::function<void(EnginePump&)>> pumps;  // each fills one pump, then empty ones
  std::optional<std::string> start_failure;
  bool open_fails = false;
  std::function<void()> on_console;  // what the embedder does when it hears a console line
};

World& world() {
  static World instance;
  return instance;
}

void note(std::string line) {
  world().record.push_back(std::move(line));
}

// A frame that says when it goes, so that each frame is seen to end exactly once.
class TestFrame final : public PageFrame {
 public:
  TestFrame(std::string tag, bool lendable, bool has_pixels = true)
      : tag_(std::move(tag)), lendable_(lendable), has_pixels_(has_pixels) {}
  ~TestFrame() override { note("frame gone " + tag_); }
  const uint8_t* bgra() override { return has_pixels_ ? pixels_.data() : nullptr; }
  int width() const override { return 2; }
  int height() const override { return 1; }
  bool lendable() const override { return lendable_; }
  const std::string& tag() const { return tag_; }

 private:
  std::string tag_;
  bool lendable_;
  bool has_pixels_;
  std::vector<uint8_t> pixels_ = std::vector<uint8_t>(8, 0x7F);
};

std::unique_ptr<PageFrame> frame(std::string tag, bool lendable, bool has_pixels = true) {
  return std::make_unique<TestFrame>(std::move(tag), lendable, has_pixels);
}

class ScriptedFacade final : public EngineFacade {
 public:
  ~ScriptedFacade() override { note("engine gone"); }

  std::optional<int> open_page(const PageRequest& request) override {
    note("open " + request.url + " " + std::to_string(request.width) + "x" +
         std::to_string(request.height));
    if (world().open_fails) return std::nullopt;
    return next_page_++;
  }
  EnginePump& pump(Clock::time_point /*now*/) override {
    out_.clear();
    if (!world().pumps.empty()) {
      auto fill = std::move(world().pumps.front());
      world().pumps.pop_front();
      fill(out_);
    }
    return out_;
  }
  void frame_done(int page_id, std::unique_ptr<PageFrame> done) override {
    note("frame done " + std::to_string(page_id) + " " + static_cast<TestFrame&>(*done).tag());
  }
  void shutdown(std::chrono::milliseconds /*grace*/) override { note("engine shutdown"); }
  bool is_loading(int /*page_id*/) override { return false; }
  void execute_script(int page_id, std::string_view code, std::string_view /*url*/,
                      int /*line*/) override {
    note("execute " + std::to_string(page_id) + " " + std::string(code));
  }
  void close_page(int page_id) override { note("close " + std::to_string(page_id)); }
  void set_hidden(int /*page_id*/, bool /*hidden*/) override {}
  void end_renderer(int page_id) override { note("end renderer " + std::to_string(page_id)); }

 private:
  int next_page_ = 1;
  EnginePump out_;
};

base::Result<std::unique_ptr<EngineFacade>> start_scripted(const cef_main_args_t* /*args*/,
                                                           const EngineSettings& /*settings*/,
                                                           cef_app_t* /*app*/) {
  if (world().start_failure) return base::Status::failure(*world().start_failure);
  return std::unique_ptr<EngineFacade>(std::make_unique<ScriptedFacade>());
}

EngineProfile& scripted_profile() {
  static EngineProfile profile{
      .api_hash = "scripted", .commit = "scripted", .start = &start_scripted, .restartable = true};
  return profile;
}

// An embedder object whose references are counted and never freed: the test owns them all.
template <typename Cef>
struct Counted {
  Cef cef{};
  std::atomic<uint64_t> ref_count{1};
  static void destroy(Counted*) {}
};

// The embedder's client: a render handler that may take lent paints, a display handler and a
// request handler, each recording what reaches it. The loans it took wait in `loans`.
struct Embedder {
  Counted<cef_client_t> client;
  Counted<qv_render_handler_t> render;
  Counted<cef_display_handler_t> display;
  Counted<cef_request_handler_t> request;
  std::vector<qv_buffer_loan_t*> loans;

  static Embedder* current;

  explicit Embedder(bool takes_lent_paints) {
    current = this;
    capi::RefCounting<Counted<cef_client_t>>::install(client.cef.base, sizeof(cef_client_t));
    client.cef.get_render_handler = [](cef_client_t*) { return add_ref(&current->render.cef.cef); };
    client.cef.get_display_handler = [](cef_client_t*) { return add_ref(&current->display.cef); };
    client.cef.get_request_handler = [](cef_client_t*) { return add_ref(&current->request.cef); };

    capi::RefCounting<Counted<qv_render_handler_t>>::install(
        render.cef.cef.base,
        takes_lent_paints ? sizeof(qv_render_handler_t) : sizeof(cef_render_handler_t));
    render.cef.cef.get_view_rect = [](cef_render_handler_t*, cef_browser_t* b, cef_rect_t* r) {
      *r = {0, 0, 2, 1};
      release(b);
    };
    render.cef.cef.on_paint = [](cef_render_handler_t*, cef_browser_t* b, cef_paint_element_type_t,
                                 size_t, const cef_rect_t*, const void*, int w, int h) {
      note("paint " + std::to_string(w) + "x" + std::to_string(h));
      release(b);
    };
    render.cef.on_lent_paint = [](qv_render_handler_t*, cef_browser_t* b, const void*, int w, int h,
                                  qv_buffer_loan_t* loan) {
      note("lent paint " + std::to_string(w) + "x" + std::to_string(h));
      current->loans.push_back(loan);
      release(b);
    };

    capi::RefCounting<Counted<cef_display_handler_t>>::install(display.cef.base,
                                                               sizeof(cef_display_handler_t));
    display.cef.on_console_message = [](cef_display_handler_t*, cef_browser_t* b,
                                        cef_log_severity_t, const cef_string_t* text,
                                        const cef_string_t*, int) {
      note("console " + to_utf8(text));
      release(b);
      if (world().on_console) world().on_console();
      return 0;
    };

    capi::RefCounting<Counted<cef_request_handler_t>>::install(request.cef.base,
                                                               sizeof(cef_request_handler_t));
    request.cef.on_render_process_unresponsive = [](cef_request_handler_t*, cef_browser_t* b,
                                                    cef_unresponsive_process_callback_t* c) {
      note("not answering");
      release(c);
      release(b);
      return 0;
    };
    request.cef.on_render_process_responsive = [](cef_request_handler_t*, cef_browser_t* b) {
      note("answering");
      release(b);
    };
    request.cef.on_render_process_terminated = [](cef_request_handler_t*, cef_browser_t* b,
                                                  cef_termination_status_t status, int,
                                                  const cef_string_t* text) {
      note("ended " + std::to_string(status) + " " + to_utf8(text));
      release(b);
    };
  }
  ~Embedder() {
    if (current == this) current = nullptr;
  }

  // The references the engine holds on the client and its handlers.
  uint64_t references_held() const {
    return client.ref_count + render.ref_count + display.ref_count + request.ref_count - 4;
  }
};

Embedder* Embedder::current = nullptr;

class EngineShell : public ::testing::Test {
 protected:
  void SetUp() override {
    World& w = world();
    w.record.clear();
    w.pumps.clear();
    w.start_failure.reset();
    w.open_fails = false;
    w.on_console = nullptr;
    scripted_profile().restartable = true;
  }
  // The engine goes before the embedder whose handlers it holds.
  void TearDown() override {
    if (browser_ != nullptr) release(browser_);
    cef_shutdown();
    embedder_.reset();
  }

  static int initialize() {
    cef_settings_t settings{};
    settings.size = sizeof settings;
    return cef_initialize(nullptr, &settings, nullptr, nullptr);
  }

  cef_browser_t* create_browser(Embedder& embedder) {
    cef_window_info_t window{};
    window.size = sizeof window;
    cef_browser_settings_t settings{};
    settings.size = sizeof settings;
    settings.windowless_frame_rate = 25;
    cef_string_t url{};
    to_cef_string("https://page.test/", &url);
    cef_browser_t* browser = cef_browser_host_create_browser_sync(
        &window, add_ref(&embedder.client.cef), &url, &settings, nullptr, nullptr);
    cef_string_utf16_clear(&url);
    return browser;
  }

  // A fresh embedder, whose handlers outlive the engine.
  Embedder& embedder(bool takes_lent_paints) {
    embedder_ = std::make_unique<Embedder>(takes_lent_paints);
    return *embedder_;
  }

  // Starts the engine and opens page 1 for `embedder`.
  void start(Embedder& embedder) {
    ASSERT_EQ(initialize(), 1);
    browser_ = create_browser(embedder);
    ASSERT_NE(browser_, nullptr);
    world().record.clear();
  }

  static void pump(std::function<void(EnginePump&)> fill) {
    world().pumps.push_back(std::move(fill));
    cef_do_message_loop_work();
  }

  static std::vector<std::string> taken_record() { return std::exchange(world().record, {}); }

  cef_browser_t* browser_ = nullptr;
  std::unique_ptr<Embedder> embedder_;
};

using Lines = std::vector<std::string>;

TEST_F(EngineShell, WhatAPumpProducedReachesTheHandlersInItsOrder) {
  Embedder& embedder = this->embedder(/*takes_lent_paints=*/false);
  ASSERT_NO_FATAL_FAILURE(start(embedder));
  // Filled against the order of delivery, and with a page nobody opened.
  pump([](EnginePump& out) {
    out.closed.push_back(1);
    out.renderer_ends.push_back({1, RendererEndReason::out_of_memory, "too big"});
    out.answering.push_back({1, false});
    out.answering.push_back({1, true});
    out.frames.push_back({1, frame("A", false)});
    out.frames.push_back({9, frame("stray", false)});
    out.console.push_back({1, {ConsoleLevel::kInfo, "first", "", 0}});
    out.console.push_back({9, {ConsoleLevel::kInfo, "stray", "", 0}});
    out.console.push_back({1, {ConsoleLevel::kError, "second", "", 0}});
  });
  EXPECT_EQ(taken_record(),
            (Lines{"console first", "console second", "paint 2x1", "frame done 1 A", "frame gone A",
                   "frame done 9 stray", "frame gone stray", "not answering", "answering",
                   "ended " + std::to_string(TS_PROCESS_OOM) + " too big"}));
  EXPECT_EQ(embedder.references_held(), 0u) << "the closed page's browser kept the handlers";
  // Nothing of a closed page is delivered again.
  pump([](EnginePump& out) {
    out.console.push_back({1, {ConsoleLevel::kInfo, "late", "", 0}});
    out.frames.push_back({1, frame("late", false)});
  });
  EXPECT_EQ(taken_record(), (Lines{"frame done 1 late", "frame gone late"}));
}

TEST_F(EngineShell, EveryReasonAnEngineGivesReachesTheEmbeddersWord) {
  Embedder& embedder = this->embedder(false);
  ASSERT_NO_FATAL_FAILURE(start(embedder));
  const std::pair<RendererEndReason, cef_termination_status_t> cases[] = {
      {RendererEndReason::killed, TS_PROCESS_WAS_KILLED},
      {RendererEndReason::crashed, TS_PROCESS_CRASHED},
      {RendererEndReason::out_of_memory, TS_PROCESS_OOM},
      {RendererEndReason::launch_failed, TS_LAUNCH_FAILED},
      {RendererEndReason::integrity_failure, TS_INTEGRITY_FAILURE},
      {RendererEndReason::abnormal, TS_ABNORMAL_TERMINATION},
  };
  for (const auto& c : cases) {
    const RendererEndReason reason = c.first;
    pump([reason](EnginePump& out) { out.renderer_ends.push_back({1, reason, ""}); });
    EXPECT_EQ(taken_record(), Lines{"ended " + std::to_string(c.second) + " "});
  }
}

// Each frame ends once: back to its engine when the engine is still there to take it, or simply
// gone when it is not, whatever the embedder did with it.
TEST_F(EngineShell, EveryFrameReachesExactlyOneEnd) {
  struct Case {
    const char* name;
    bool takes_lent_paints;
    bool lendable;
    bool has_pixels;
    bool give_back_after_shutdown;
    Lines during_pump;
    Lines afterwards;
  };
  const Case cases[] = {
      {"lent, given back while the engine runs",
       true,
       true,
       true,
       false,
       {"lent paint 2x1"},
       {"frame done 1 F", "frame gone F", "engine shutdown", "engine gone"}},
      {"lent, given back after shutdown",
       true,
       true,
       true,
       true,
       {"lent paint 2x1"},
       {"engine shutdown", "engine gone", "frame gone F"}},
      {"not lendable: painted and back at once",
       true,
       false,
       true,
       false,
       {"paint 2x1", "frame done 1 F", "frame gone F"},
       {"engine shutdown", "engine gone"}},
      {"an embedder that takes no loans",
       false,
       true,
       true,
       false,
       {"paint 2x1", "frame done 1 F", "frame gone F"},
       {"engine shutdown", "engine gone"}},
      {"no pixels: nothing to paint",
       true,
       true,
       false,
       false,
       {"frame done 1 F", "frame gone F"},
       {"engine shutdown", "engine gone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Embedder& embedder = this->embedder(c.takes_lent_paints);
    ASSERT_NO_FATAL_FAILURE(start(embedder));
    pump([&c](EnginePump& out) {
      out.frames.push_back({1, frame("F", c.lendable, c.has_pixels)});
    });
    EXPECT_EQ(taken_record(), c.during_pump);
    if (!c.give_back_after_shutdown) {
      for (qv_buffer_loan_t* loan : embedder.loans) loan->give_back(loan);
    }
    release(std::exchange(browser_, nullptr));
    cef_shutdown();
    if (c.give_back_after_shutdown) {
      for (qv_buffer_loan_t* loan : embedder.loans) loan->give_back(loan);
    }
    EXPECT_EQ(taken_record(), c.afterwards);
  }
}

TEST_F(EngineShell, AShutdownAskedForInsideAPumpWaitsForThatPumpToBeOver) {
  Embedder& embedder = this->embedder(true);
  ASSERT_NO_FATAL_FAILURE(start(embedder));
  world().on_console = [] {
    note("embedder shuts down");
    cef_shutdown();
    note("shutdown returned");
  };
  pump([](EnginePump& out) {
    out.console.push_back({1, {ConsoleLevel::kInfo, "bye", "", 0}});
    out.console.push_back({1, {ConsoleLevel::kInfo, "unheard", "", 0}});
    out.frames.push_back({1, frame("F", true)});
    out.renderer_ends.push_back({1, RendererEndReason::crashed, ""});
  });
  // Nothing more of the pump is delivered; the engine shuts down once the pump is over, and
  // what the pump held (its frame) goes with it, never lent.
  EXPECT_EQ(taken_record(), (Lines{"console bye", "embedder shuts down", "shutdown returned",
                                   "engine shutdown", "engine gone", "frame gone F"}));
  EXPECT_TRUE(embedder.loans.empty());
  EXPECT_EQ(embedder.references_held(), 0u);
  cef_do_message_loop_work();  // a pump after shutdown does nothing
  EXPECT_TRUE(taken_record().empty());
}

TEST_F(EngineShell, AStartIsRefusedWithAReasonWhileRunningAndWhenTheEngineCannotStart) {
  ASSERT_EQ(initialize(), 1);
  EXPECT_EQ(qv_start_failure(), nullptr);
  EXPECT_EQ(initialize(), 0) << "a second engine started beside the first";
  ASSERT_NE(qv_start_failure(), nullptr);
  EXPECT_STREQ(qv_start_failure(), "the engine is running already");
  cef_shutdown();

  world().start_failure = "no browser here";
  EXPECT_EQ(initialize(), 0);
  ASSERT_NE(qv_start_failure(), nullptr);
  EXPECT_STREQ(qv_start_failure(), "no browser here");
  world().start_failure.reset();

  scripted_profile().restartable = false;
  EXPECT_EQ(initialize(), 0) << "an engine that cannot start again did";
  ASSERT_NE(qv_start_failure(), nullptr);
  EXPECT_STREQ(qv_start_failure(), "this engine cannot start again in the same process");
  scripted_profile().restartable = true;
  EXPECT_EQ(initialize(), 1);
  EXPECT_EQ(qv_start_failure(), nullptr);
}

TEST_F(EngineShell, APageThatCannotOpenGivesNoBrowserAndKeepsNoReference) {
  Embedder& embedder = this->embedder(false);
  ASSERT_EQ(initialize(), 1);
  world().open_fails = true;
  EXPECT_EQ(create_browser(embedder), nullptr);
  EXPECT_EQ(taken_record(), Lines{"open https://page.test/ 2x1"});
  EXPECT_EQ(embedder.references_held(), 0u);
}

}  // namespace
}  // namespace qv::engine_common

const qv::engine_common::EngineProfile& qv::engine_common::engine_profile() {
  return scripted_profile();
}
