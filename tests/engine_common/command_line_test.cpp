// The command-line object as the embedder's app hook fills it, read back as browser flags; and
// the switches among a process's own arguments.
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "capi/ref_counting.h"
#include "common/cef_exports.h"
#include "common/string_convert.h"

namespace qv::engine_common {
namespace {

// An app whose hook appends the given (name, value) pairs; a null value appends a bare switch.
struct HookApp {
  cef_app_t cef{};
  std::atomic<uint64_t> ref_count{1};
  std::vector<std::pair<std::string, const char*>> appends;
  // Starts non-empty, so that the empty string expected later shows that the hook ran and wrote
  // it.
  std::string process_type = "unset";
  int calls = 0;
  static void destroy(HookApp*) {}

  HookApp() {
    capi::RefCounting<HookApp>::install(cef.base, sizeof(cef_app_t));
    cef.on_before_command_line_processing = &hook;
  }
  static void hook(cef_app_t* self, const cef_string_t* type, cef_command_line_t* line) {
    auto* app = reinterpret_cast<HookApp*>(self);
    ++app->calls;
    app->process_type = to_utf8(type);
    for (const auto& [name, value] : app->appends) {
      // Both strings are cleared right after the append, though the switches are read back only
      // once the hook has returned.
      cef_string_t n{};
      to_cef_string(name, &n);
      if (value == nullptr) {
        line->append_switch(line, &n);
      } else {
        cef_string_t v{};
        to_cef_string(value, &v);
        line->append_switch_with_value(line, &n, &v);
        cef_string_utf16_clear(&v);
      }
      cef_string_utf16_clear(&n);
    }
    capi::release(line);  // the callee's reference
  }
};

// Up to two leading dashes are taken off and two put on: -x gives --x, while ---three leaves
// -three and comes out as it went in. Names are put in lower case but values are not, as de-DE
// shows. The empty name and the lone -- leave no name and are dropped, even with a value; an empty
// value still keeps its equals sign.
TEST(AppSwitches, HookSwitchesBecomeLowerCaseFlagsInOrder) {
  HookApp app;
  app.appends = {{"disable-gpu", nullptr},
                 {"--Ozone-Platform", "headless"},
                 {"-x", nullptr},
                 {"---three", nullptr},
                 {"", nullptr},
                 {"--", "dropped"},
                 {"lang", "de-DE"},
                 {"empty-value", ""}};
  EXPECT_EQ(app_switches(&app.cef),
            (std::vector<std::string>{"--disable-gpu", "--ozone-platform=headless", "--x",
                                      "---three", "--lang=de-DE", "--empty-value="}));
  EXPECT_EQ(app.calls, 1);
  EXPECT_EQ(app.process_type, "") << "asked as the browser process";
  EXPECT_EQ(app.ref_count.load(), 1u) << "the app's own reference is untouched";
}

TEST(AppSwitches, NoAppOrNoHookGivesNone) {
  EXPECT_TRUE(app_switches(nullptr).empty());
  HookApp app;
  app.cef.on_before_command_line_processing = nullptr;
  EXPECT_TRUE(app_switches(&app.cef).empty());
}

TEST(ArgumentSwitches, DashedArgumentsUpToALoneDoubleDash) {
  const char* argv[] = {"qv-html-host", "--a=1", "page", "-b",  "-",
                        nullptr,        "--c",   "--",   "--d", "-e"};
  // Traced for ten entries: the program name is skipped, page has no dash, a lone - names nothing
  // and the null entry is passed over. The -- ends the scan, so --d and -e after it are left out.
  // Unlike the hook's switches, -b keeps its single dash.
  EXPECT_EQ(argument_switches(10, argv), (std::vector<std::string>{"--a=1", "-b", "--c"}));
  EXPECT_EQ(argument_switches(1, argv), std::vector<std::string>{});
  EXPECT_EQ(argument_switches(3, nullptr), std::vector<std::string>{});
}

}  // namespace
}  // namespace qv::engine_common
