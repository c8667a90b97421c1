// The browser, host and frame objects over a recording page host: what reaches the page, that
// closing happens once and silences the browser, that nothing reaches an engine that has shut
// down, and that every reference the objects take on the embedder's client is given back.
#include "common/browser_objects.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "capi/ref_counting.h"
#include "common/cef_exports.h"
#include "common/string_convert.h"

namespace qv::engine_common {
namespace {

using capi::add_ref;
using capi::release;

// Writes each call it receives into calls as one line of text with its arguments, so a test can
// compare order and content in a single check. Queries are recorded too: an is_loading that was
// answered without the page leaves no line.
struct RecordingPages final : PageHost {
  bool is_loading(int page_id) override {
    calls.push_back("is_loading " + std::to_string(page_id));
    return loading;
  }
  void execute_script(int page_id, std::string_view code, std::string_view script_url,
                      int start_line) override {
    calls.push_back("execute " + std::to_string(page_id) + " " + std::string(code) + " " +
                    std::string(script_url) + " " + std::to_string(start_line));
  }
  void close_page(int page_id) override { calls.push_back("close " + std::to_string(page_id)); }
  void set_hidden(int page_id, bool hidden) override {
    calls.push_back("hidden " + std::to_string(page_id) + " " + (hidden ? "1" : "0"));
  }
  void end_renderer(int page_id) override {
    calls.push_back("end_renderer " + std::to_string(page_id));
  }

  bool loading = true;
  std::vector<std::string> calls;
};

// A client without handlers that counts its references.
struct CountedClient {
  cef_client_t cef{};
  std::atomic<uint64_t> ref_count{1};
  static void destroy(CountedClient*) {}
  CountedClient() { capi::RefCounting<CountedClient>::install(cef.base, sizeof(cef_client_t)); }
};

// Holds one browser on page 7 over a recording host. The client starts with one reference of its
// own and SetUp adds the one that create takes over, so its count stands at 2 while the browser
// lives. A test that gives up the browser itself must set browser_ to null, or TearDown would
// release it a second time.
class BrowserObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_->pages = &pages_;
    add_ref(&client_.cef);  // the reference handed over with the client
    browser_ = BrowserObject::create(engine_, &client_.cef);
    browser_->core->page_id = 7;
  }
  void TearDown() override {
    if (browser_ != nullptr) release(&browser_->cef);
  }

  // The frame comes with a reference for the caller, and the two strings stay the caller's to
  // clear, so all three are given back here. A frame left unreleased would keep the shared state,
  // and with it the client's reference, alive.
  void execute(cef_browser_t* browser, const std::string& code) {
    cef_frame_t* frame = browser->get_main_frame(browser);
    cef_string_t text{};
    cef_string_t url{};
    to_cef_string(code, &text);
    to_cef_string("u.js", &url);
    frame->execute_java_script(frame, &text, &url, 3);
    cef_string_utf16_clear(&text);
    cef_string_utf16_clear(&url);
    release(frame);
  }
  void close(cef_browser_t* browser) {
    cef_browser_host_t* host = browser->get_host(browser);
    host->close_browser(host, 0);
    release(host);
  }

  RecordingPages pages_;
  std::shared_ptr<EngineHandle> engine_ = std::make_shared<EngineHandle>();
  CountedClient client_;
  BrowserObject* browser_ = nullptr;
};

TEST_F(BrowserObjects, CallsReachThePageOfTheBrowser) {
  cef_browser_t* browser = &browser_->cef;
  EXPECT_EQ(browser->is_loading(browser), 1);
  pages_.loading = false;
  EXPECT_EQ(browser->is_loading(browser), 0);
  execute(browser, "go()");
  EXPECT_EQ(pages_.calls,
            (std::vector<std::string>{"is_loading 7", "is_loading 7", "execute 7 go() u.js 3"}));
}

// The page would still report loading, so the 0 at the end comes from the closed state, and no
// is_loading line is recorded for it. The second close and the late script leave no line either.
TEST_F(BrowserObjects, ClosingAsksThePageOnceAndSilencesTheBrowser) {
  cef_browser_t* browser = &browser_->cef;
  close(browser);
  close(browser);
  execute(browser, "late()");
  EXPECT_EQ(browser->is_loading(browser), 0);
  EXPECT_EQ(pages_.calls, std::vector<std::string>{"close 7"});
}

// The frame is taken before pages is cleared, so the calls run on objects that were made in time
// and find the host gone only when used. Browser and frame reach the page through the one
// EngineHandle, which is why clearing its pointer is enough for both.
TEST_F(BrowserObjects, ObjectsOutlivingTheEngineAnswerAsAClosedBrowser) {
  cef_browser_t* browser = &browser_->cef;
  cef_frame_t* frame = browser->get_main_frame(browser);  // taken while the engine runs
  engine_->pages = nullptr;                               // what shutdown does
  cef_string_t text{};
  to_cef_string("after()", &text);
  frame->execute_java_script(frame, &text, nullptr, 0);
  cef_string_utf16_clear(&text);
  release(frame);
  close(browser);
  EXPECT_EQ(browser->is_loading(browser), 0);
  EXPECT_TRUE(pages_.calls.empty());
}

// Traces the browser's count: 1 from create, 2 with the host, 3 with the pointer from get_browser,
// and back to 1 once both are released. get_browser returns the same address, not a wrapper, yet
// the caller still owes a release for it.
TEST_F(BrowserObjects, HostGivesBackItsBrowserWithAReferenceOfItsOwn) {
  cef_browser_t* browser = &browser_->cef;
  cef_browser_host_t* host = browser->get_host(browser);
  EXPECT_EQ(browser_->ref_count.load(), 2u) << "the host holds its browser";
  cef_browser_t* again = host->get_browser(host);
  EXPECT_EQ(again, browser);
  EXPECT_EQ(browser_->ref_count.load(), 3u);
  release(again);
  release(host);
  EXPECT_EQ(browser_->ref_count.load(), 1u);
}

// The embedder hides the browser while it cannot take frames; the page hears of it, and of
// nothing once the engine has gone.
TEST_F(BrowserObjects, HidingTheBrowserReachesItsPage) {
  cef_browser_t* browser = &browser_->cef;
  cef_browser_host_t* host = browser->get_host(browser);
  host->was_hidden(host, 1);
  host->was_hidden(host, 0);
  engine_->pages = nullptr;
  host->was_hidden(host, 1);
  release(host);
  EXPECT_EQ(pages_.calls, (std::vector<std::string>{"hidden 7 1", "hidden 7 0"}));
}

// A request handler that keeps the callback of a renderer that stopped answering.
struct AnswerHandler {
  cef_request_handler_t cef{};
  std::atomic<uint64_t> ref_count{1};
  std::vector<std::string> heard;
  cef_unresponsive_process_callback_t* callback = nullptr;  // one reference
  static void destroy(AnswerHandler*) {}
  AnswerHandler() {
    capi::RefCounting<AnswerHandler>::install(cef.base, sizeof(cef_request_handler_t));
    cef.on_render_process_unresponsive = [](cef_request_handler_t* self, cef_browser_t* browser,
                                            cef_unresponsive_process_callback_t* given) {
      auto* h = reinterpret_cast<AnswerHandler*>(self);
      h->heard.push_back("unresponsive");
      // A second report would overwrite the kept callback, so the reference to the earlier one is
      // dropped first. The new one is kept without add_ref, as it arrives with a reference for the
      // handler.
      release(h->callback);
      h->callback = given;
      release(browser);
      return 1;
    };
    cef.on_render_process_responsive = [](cef_request_handler_t* self, cef_browser_t* browser) {
      reinterpret_cast<AnswerHandler*>(self)->heard.push_back("responsive");
      release(browser);
    };
  }
};
struct AnswerClient {
  cef_client_t cef{};
  std::atomic<uint64_t> ref_count{1};
  AnswerHandler* handler = nullptr;
  static void destroy(AnswerClient*) {}
  AnswerClient() {
    capi::RefCounting<AnswerClient>::install(cef.base, sizeof(cef_client_t));
    cef.get_request_handler = [](cef_client_t* self) {
      return add_ref(&reinterpret_cast<AnswerClient*>(self)->handler->cef);
    };
  }
};

// A renderer that stops answering comes to the request handler with a callback that ends the
// page's renderer while the engine runs and does nothing after; every reference goes back.
TEST(RendererAnswering, TheHandlerHearsBothWaysAndItsCallbackEndsTheRenderer) {
  RecordingPages pages;
  auto engine = std::make_shared<EngineHandle>();
  engine->pages = &pages;
  AnswerHandler handler;
  AnswerClient client;
  client.handler = &handler;
  add_ref(&client.cef);
  BrowserObject* browser = BrowserObject::create(engine, &client.cef);
  browser->core->page_id = 4;

  renderer_answering(browser, false);
  renderer_answering(browser, true);
  EXPECT_EQ(handler.heard, (std::vector<std::string>{"unresponsive", "responsive"}));
  ASSERT_NE(handler.callback, nullptr);
  EXPECT_EQ(handler.callback->base.size, sizeof(cef_unresponsive_process_callback_t));
  handler.callback->wait(handler.callback);
  EXPECT_TRUE(pages.calls.empty()) << "waiting leaves the renderer alone";
  handler.callback->terminate(handler.callback);
  EXPECT_EQ(pages.calls, std::vector<std::string>{"end_renderer 4"});
  engine->pages = nullptr;  // the engine has shut down
  handler.callback->terminate(handler.callback);
  EXPECT_EQ(pages.calls.size(), 1u);

  // The callback goes first, and exchange leaves null behind instead of a stale pointer. The
  // counts then show that neither the callback nor the two reports left a reference on the browser
  // or the handler; the client's count is back at 1 after the browser's release.
  release(std::exchange(handler.callback, nullptr));
  EXPECT_EQ(browser->ref_count.load(), 1u);
  EXPECT_EQ(handler.ref_count.load(), 1u);
  release(&browser->cef);
  EXPECT_EQ(client.ref_count.load(), 1u);
}

TEST_F(BrowserObjects, FinishedBrowserGivesTheClientBack) {
  BrowserSet set;
  set.add(browser_);  // the caller's reference becomes the engine's
  browser_ = nullptr;
  ASSERT_NE(set.find(7), nullptr);
  EXPECT_EQ(client_.ref_count.load(), 2u);
  set.finish(7);
  EXPECT_EQ(set.find(7), nullptr);
  EXPECT_EQ(client_.ref_count.load(), 1u) << "only the test's own reference is left";
  set.finish(7);  // nothing left to finish
  EXPECT_EQ(client_.ref_count.load(), 1u);
}

TEST_F(BrowserObjects, ClientIsHeldUntilTheLastObjectGoes) {
  cef_browser_t* browser = &browser_->cef;
  cef_frame_t* frame = browser->get_main_frame(browser);
  release(browser);  // the browser's own last reference; the frame still shares its state
  browser_ = nullptr;
  // Still 2: the test's own reference and the one held by the state that browser and frame share.
  // Releasing the frame ends that state and brings the count to 1.
  EXPECT_EQ(client_.ref_count.load(), 2u);
  release(frame);
  EXPECT_EQ(client_.ref_count.load(), 1u);
}

// A render handler that answers with a fixed view rectangle, or declines.
struct FixedView {
  cef_render_handler_t cef{};
  std::atomic<uint64_t> ref_count{1};
  cef_rect_t rect{};
  static void destroy(FixedView*) {}
  static void get_view_rect(cef_render_handler_t* self, cef_browser_t* browser, cef_rect_t* out) {
    *out = reinterpret_cast<FixedView*>(self)->rect;
    // The browser is passed in with a reference that the callee must give back; without this the
    // count check at the end of a case with a view would find 2.
    release(browser);
  }
  explicit FixedView(cef_rect_t r) : rect(r) {
    capi::RefCounting<FixedView>::install(cef.base, sizeof(cef_render_handler_t));
    cef.get_view_rect = &get_view_rect;
  }
};

// The rows cover the fallbacks: without a render handler the size comes from the 800 by 600
// rectangle passed in, an empty URL becomes about:blank, and a view of 0 by -4 is raised to 1 by
// 1. The frame rate passes through unchanged, even as 0.
TEST_F(BrowserObjects, APageRequestReadsTheViewTheSettingsAndTheUrl) {
  struct Case {
    const char* name;
    bool with_view;
    cef_rect_t view;
    int frame_rate;
    const char* url;
    int width, height;
    std::string expected_url;
  };
  const Case cases[] = {
      {"view and url", true, {0, 0, 640, 360}, 25, "https://a.test/", 640, 360, "https://a.test/"},
      {"no render handler", false, {}, 0, "", 800, 600, "about:blank"},
      {"empty view", true, {0, 0, 0, -4}, 60, "x", 1, 1, "x"},
  };
  for (const Case& c : cases) {
    FixedView view(c.view);
    browser_->core->render_handler = c.with_view ? &view.cef : nullptr;
    cef_browser_settings_t settings{};
    settings.size = sizeof settings;
    settings.windowless_frame_rate = c.frame_rate;
    settings.background_color = 0x80102030;
    cef_string_t url{};
    to_cef_string(c.url, &url);
    const PageRequest request = page_request(browser_, &url, &settings, {0, 0, 800, 600});
    cef_string_utf16_clear(&url);
    // The handler was set without a reference of its own, and view dies at the end of this pass,
    // so the pointer must be cleared before the browser could use or release it.
    browser_->core->render_handler = nullptr;
    EXPECT_EQ(request.width, c.width) << c.name;
    EXPECT_EQ(request.height, c.height) << c.name;
    EXPECT_EQ(request.frame_rate, c.frame_rate) << c.name;
    EXPECT_EQ(request.background_argb, 0x80102030u) << c.name;
    EXPECT_EQ(request.url, c.expected_url) << c.name;
    // The handler's callback got the browser with a reference of its own, and gave it back.
    EXPECT_EQ(browser_->ref_count.load(), 1u) << c.name;
  }
}

// Two references matter here: the test's own and the one handed to create_browser. The latter must
// be gone whether the browser was made and finished, the page was refused, or there was no engine,
// so each row ends at 1.
TEST(CreateBrowser, EveryReferenceHandedInIsTakenOverOrGivenBack) {
  struct Case {
    const char* name;
    bool engine_running;
    std::optional<int> page;  // what opening the page gives
    bool created;
  };
  const Case cases[] = {
      {"opened", true, 4, true},
      {"page refused", true, std::nullopt, false},
      {"engine not running", false, 4, false},
  };
  for (const Case& c : cases) {
    CountedClient client;
    add_ref(&client.cef);  // the reference handed over with the client
    auto engine = c.engine_running ? std::make_shared<EngineHandle>() : nullptr;
    BrowserSet browsers;
    std::vector<std::string> asked;
    cef_string_t url{};
    to_cef_string("https://a.test/", &url);
    cef_browser_t* browser =
        create_browser(engine, browsers, &client.cef, &url, nullptr, nullptr, nullptr,
                       {0, 0, 320, 240}, [&](const PageRequest& request) {
                         // Plays the part that opens a page: it notes the request and returns the
                         // row's id or nothing. The client has no render handler, so the size is
                         // that of the 320 by 240 rectangle. Without an engine it must not be
                         // called at all.
                         asked.push_back(request.url + " " + std::to_string(request.width) + "x" +
                                         std::to_string(request.height));
                         return c.page;
                       });
    cef_string_utf16_clear(&url);
    EXPECT_EQ(browser != nullptr, c.created) << c.name;
    EXPECT_EQ(asked, c.engine_running ? std::vector<std::string>{"https://a.test/ 320x240"}
                                      : std::vector<std::string>{})
        << c.name;
    if (browser != nullptr) {
      EXPECT_EQ(browsers.find(*c.page), reinterpret_cast<BrowserObject*>(browser)) << c.name;
      // The returned pointer carries a reference for the caller besides the one the set holds, so
      // both are given back before the client's count can fall to 1.
      release(browser);
      browsers.finish_all();
    }
    // Nothing keeps the client once the browser is gone or was never made.
    EXPECT_EQ(client.ref_count.load(), 1u) << c.name;
  }
}

}  // namespace
}  // namespace qv::engine_common
