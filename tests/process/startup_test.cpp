// Engine start-up as a whole process: the values the engine receives, the handler objects'
// behaviour seen from the engine, frames on standard output and console lines on standard error.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_process.h"

namespace qv::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

// Runs a host to its normal end: standard input closed once `ready_event` has been recorded.
std::vector<std::string> run_to_end(HostProcess& host, const std::string& ready_event) {
  // These are expectations rather than assertions because the function returns a value. After a
  // failure it still closes the input, waits and returns whatever was recorded. The events are
  // read after the exit, so they include those of the shutdown.
  EXPECT_TRUE(host.wait_for_event(ready_event)) << ready_event;
  host.close_stdin();
  const auto status = host.wait();
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  return host.events();
}

TEST(EngineStartUp, GlobalSettingsAreExactlyTheHostsValues) {
  TempDir tmp;
  HostProcess host({.env = {{"TMPDIR", tmp.path()}}});
  const auto events = run_to_end(host, "view_rect");
  // The profile directory is named after the host's process id, so this one expected value can
  // only be built once the host has been started.
  const std::string root = tmp.path() + "/qv-html-" + std::to_string(host.pid());
  // ElementsAre fixes the number and order of the settings as well as their values, so a setting
  // that is added, dropped or moved fails the test.
  EXPECT_THAT(
      events_with(events, "settings "),
      ElementsAre(
          "settings size 496", "settings no_sandbox 0", "settings browser_subprocess_path \"\"",
          "settings framework_dir_path \"\"", "settings main_bundle_path \"\"",
          "settings multi_threaded_message_loop 0", "settings external_message_pump 0",
          "settings windowless_rendering_enabled 1", "settings command_line_args_disabled 0",
          "settings cache_path \"\"", "settings root_cache_path \"" + root + "\"",
          "settings persist_session_cookies 0", "settings user_agent \"\"",
          "settings user_agent_product \"\"", "settings locale \"\"", "settings log_file \"\"",
          "settings log_severity 4", "settings log_items 0", "settings javascript_flags \"\"",
          "settings resources_dir_path \"\"", "settings locales_dir_path \"\"",
          "settings remote_debugging_port 0", "settings uncaught_exception_stack_size 0",
          "settings background_color 0", "settings accept_language_list \"\"",
          "settings cookieable_schemes_list \"\"", "settings cookieable_schemes_exclude_defaults 0",
          "settings chrome_policy_id \"\"", "settings chrome_app_icon_id 0",
          "settings disable_signal_handlers 0", "settings use_views_default_popup 0",
          "settings reserved_zero 1"));
}

TEST(EngineStartUp, WindowInfoAndBrowserSettings) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string url;
    std::string rate;
    std::string rect;
  };
  // An unset URL gives about:blank, while one set to the empty string reaches the engine as empty.
  // Rates are passed on unclamped, even 0 and -5. A width of 16384 is accepted, but 100000x100000
  // is replaced by 1920x1080.
  const Case cases[] = {
      {{}, "about:blank", "50", "0 0 1920 1080"},
      {{{"QV_HTML_URL", "https://example.test/a b"},
        {"QV_HTML_SIZE", "800x600"},
        {"QV_HTML_FPS", "0"}},
       "https://example.test/a b",
       "0",
       "0 0 800 600"},
      // A size nothing can render falls back whole, as an unreadable one does.
      {{{"QV_HTML_URL", ""}, {"QV_HTML_FPS", "-5"}, {"QV_HTML_SIZE", "-3x0"}},
       "",
       "-5",
       "0 0 1920 1080"},
      {{{"QV_HTML_SIZE", "100000x100000"}}, "about:blank", "50", "0 0 1920 1080"},
      {{{"QV_HTML_SIZE", "16384x1"}}, "about:blank", "50", "0 0 16384 1"},
  };
  for (const Case& c : cases) {
    HostProcess host({.env = c.env});
    const auto events = run_to_end(host, "view_rect");
    EXPECT_THAT(events_with(events, "create_browser url="),
                ElementsAre("create_browser url=" + c.url));
    EXPECT_THAT(events, Contains("create_browser extra_info_null=1 request_context_null=1"));
    // The bounds stay zero whatever size is configured, even for 800x600. The size reaches the
    // engine through the view rectangle, checked last in this loop.
    EXPECT_THAT(events_with(events, "window_info"),
                ElementsAre("window_info size 88", "window_info window_name \"\"",
                            "window_info bounds 0 0 0 0", "window_info parent_window 0",
                            "window_info windowless_rendering_enabled 1",
                            "window_info shared_texture_enabled 0",
                            "window_info external_begin_frame_enabled 0", "window_info window 0",
                            "window_info runtime_style 2"));
    EXPECT_THAT(
        events_with(events, "browser_settings"),
        ElementsAre("browser_settings size 264", "browser_settings windowless_frame_rate " + c.rate,
                    "browser_settings background_color 0", "browser_settings others_zero 1"));
    EXPECT_THAT(events_with(events, "view_rect"), ElementsAre("view_rect " + c.rect));
  }
}

TEST(EngineStartUp, TmpdirThatIsNotUtf8CountsAsUnset) {
  // The engine is given exactly the directory the host sweeps and removes, so nothing is left
  // behind in either place.
  TempDir tmp;
  // The literal is split because a hex escape takes in every hex digit that follows it, and the
  // "d" of "dir" is one.
  const std::string odd = tmp.path() +
                          "/bad\xff"
                          "dir";
  // The directory really exists, so falling back to /tmp can only be due to its name and not to a
  // missing path.
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  HostProcess host({.env = {{"TMPDIR", odd}}});
  const std::string profile = "/tmp/qv-html-" + std::to_string(host.pid());
  const auto events = run_to_end(host, "view_rect");
  EXPECT_THAT(events, Contains("settings root_cache_path \"" + profile + "\""));
  // lstat does not follow links, so even a dangling link at this path would count as left behind.
  struct stat st {};
  EXPECT_NE(lstat(profile.c_str(), &st), 0) << profile << " was left behind";
  // rmdir succeeds only on an empty directory, so this both proves that nothing was written there
  // and removes it.
  EXPECT_EQ(rmdir(odd.c_str()), 0) << "something was written under the unusable TMPDIR";
}

TEST(HandlerObjects, EverySlotReleasesTheBrowserAndDeclinesAsItShould) {
  HostProcess host({.script = "probe_slots\n"});
  const auto events = run_to_end(host, "probe request_handler_released");
  const auto probes = events_with(events, "probe ");
  // The loop below checks only the probes it finds, so a short or empty list would pass unnoticed
  // without this lower bound.
  ASSERT_GT(probes.size(), 30u);
  for (const std::string& p : probes) {
    // Probes that report on the browser reference must show a zero result together with the
    // release. The remaining probes have other forms and are matched by name further down.
    if (p.find("browser_released=") != std::string::npos) {
      EXPECT_NE(p.find("result=0 browser_released=1"), std::string::npos) << p;
    }
  }
  EXPECT_THAT(probes,
              IsSupersetOf({"probe rect_untouched 1", "probe screen_info_untouched 1",
                            "probe drag_data_released 1", "probe get_accessibility_handler null=1",
                            "probe message_and_frame_released 1", "probe null_handlers 15",
                            "probe request_handler present", "probe request_handler_released 1"}));
  // Dropped paints wrote nothing.
  EXPECT_EQ(host.out(), "");
}

TEST(HandlerObjects, ReferencesGoBackInOrderAtTheEnd) {
  HostProcess host({});
  const auto events = run_to_end(host, "view_rect");
  // At engine shutdown the host still holds its own references, so the engine's releases free
  // nothing; the browser is freed only after the host lets go of it.
  EXPECT_THAT(events_with(events, "shutdown release"),
              ElementsAre("shutdown release render_handler=0", "shutdown release display_handler=0",
                          "shutdown release client=0", "shutdown release app=0"));
  // The engine does not hold the only reference to the client, which is why its own release at
  // shutdown frees nothing.
  EXPECT_THAT(events, Contains("create_browser client_has_one_ref=0"));
  // One browser is still alive when the engine shuts down, and its release has to be the last
  // event of the run.
  EXPECT_THAT(events, Contains("shutdown outstanding frames=0 hosts=0 browsers=1"));
  EXPECT_EQ(events.back(), "browser freed");
}

TEST(FrameStream, ScriptedFramesArriveByteExactBackToBack) {
  // The middle paint is 0 pixels wide and must leave no record, so the output is the first and
  // third frames with nothing between them.
  HostProcess host({.script = "paint 0 view 1 1 0a141e28\n"
                              "paint 0 view 0 5 ffffffff\n"
                              "paint 0 view 3 2 01020304\n"});
  run_to_end(host, "painted 3x2");
  // A 3x2 frame has 6 pixels of 4 bytes each, so its pixel data is 24 bytes long.
  std::string six_pixels;
  for (int i = 0; i < 6; ++i) six_pixels += std::string("\x01\x02\x03\x04", 4);
  EXPECT_EQ(host.out(), frame_record(1, 1, "\x0a\x14\x1e\x28") + frame_record(3, 2, six_pixels));
}

TEST(FrameStream, FullHdFrameHasTheRightLengthAndBytes) {
  HostProcess host({.script = "paint 0 view 1920 1080 10203040\n"});
  run_to_end(host, "painted 1920x1080");
  const std::string out = host.out();
  // The length is a 12-byte header plus 1920 * 1080 * 4 = 8,294,400 bytes of pixels.
  ASSERT_EQ(out.size(), 8'294'412u);
  // The explicit length 12 is needed because the literal contains zero bytes. Width and height are
  // 32-bit little-endian: 1920 is 0x0780, stored as 80 07 00 00, and 1080 is 0x0438, stored as 38
  // 04 00 00.
  EXPECT_EQ(out.substr(0, 12), std::string("QVF1\x80\x07\0\0\x38\x04\0\0", 12));
  for (size_t i = 12; i < out.size(); i += 4) {
    if (out.compare(i, 4, "\x10\x20\x30\x40") != 0) {
      ADD_FAILURE() << "pixel at byte " << i;
      // Stopping at the first bad pixel keeps a wholly wrong frame from reporting some two million
      // failures.
      break;
    }
  }
}

TEST(ConsoleRelay, PrefixedMessagesBecomeLinesOthersStayWithTheEngine) {
  // Three of the five messages qualify. The prefix is case-sensitive and includes its trailing
  // space, so "QV-MSG loud" and a bare "qv-msg" are not relayed, while "qv-msg " is, as a line
  // with no text.
  HostProcess host({.script = "console 0 4 qv-msg hello\\nworld\n"
                              "console 0 1 QV-MSG loud\n"
                              "console 0 2 qv-msg caf\\u{e9} \\u{1f600}\n"
                              "console 0 0 qv-msg\n"
                              "console 0 2 qv-msg \n"});
  run_to_end(host, "console_sent 5");
  // The line break inside the first message comes out as a space, so one message stays one line.
  // The two escaped characters arrive as UTF-8, U+00E9 as c3 a9 and U+1F600 as f0 9f 98 80.
  EXPECT_EQ(host.err(), "qv-msg hello world\nqv-msg caf\xc3\xa9 \xf0\x9f\x98\x80\nqv-msg \n");
}

TEST(BrowserCreation, FailureIsFatalWithOneLineAndNoFrame) {
  TempDir tmp;
  // The scripted paint is there to show that no frame gets out once creation has failed. A private
  // TMPDIR takes the profile that this kind of exit leaves behind.
  HostProcess host({.script = "create_browser_fail\npaint 0 view 1 1 ffffffff\n",
                    .env = {{"TMPDIR", tmp.path()}}});
  // Standard input is left open on purpose here: the host has to end by itself.
  const auto status = host.wait();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_EQ(host.err(), "qv-html-host: could not create browser\n");
  EXPECT_EQ(host.out(), "");
  EXPECT_TRUE(events_with(host.events(), "shutdown").empty());
}

}  // namespace
}  // namespace qv::testing
