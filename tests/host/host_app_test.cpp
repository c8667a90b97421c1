// HostApp as the engine sees it: its table, its reference counting, the slots that decline, and
// the command-line hook against a command line stand-in that records every call and counts the
// engine strings still alive.
#include "host/host_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedder/engine_api.h"
#include "fake_engine_strings.h"

namespace qv::host {
namespace {

using qv::support::fake_utf16_clear;
using qv::support::fake_utf8_to_utf16;
using qv::support::utf8_of;

// A command line that records the switches appended to it and counts its references.
struct FakeCommandLine {
  cef_command_line_t cef{};
  int refs = 1;
  std::vector<std::string> calls;

  FakeCommandLine() {
    cef.base.size = sizeof(cef_command_line_t);
    cef.base.add_ref = [](cef_base_ref_counted_t* self) { ++of(self).refs; };
    cef.base.release = [](cef_base_ref_counted_t* self) { return --of(self).refs == 0 ? 1 : 0; };
    cef.append_switch = [](cef_command_line_t* self, const cef_string_t* name) {
      of(&self->base).calls.push_back(utf8_of(name));
    };
    cef.append_switch_with_value = [](cef_command_line_t* self, const cef_string_t* name,
                                      const cef_string_t* value) {
      of(&self->base).calls.push_back(utf8_of(name) + "=" + utf8_of(value));
    };
  }
  static FakeCommandLine& of(cef_base_ref_counted_t* base) {
    return *reinterpret_cast<FakeCommandLine*>(base);
  }
};

class HostAppTest : public ::testing::Test {
 protected:
  const embedder::EngineApi api_ = qv::support::fake_strings_api();
};

TEST_F(HostAppTest, TableAndCounting) {
  cef_app_t* app = HostApp::create(api_);
  cef_base_ref_counted_t* base = &app->base;
  EXPECT_EQ(base->size, 80u);
  EXPECT_EQ(base->has_one_ref(base), 1);
  EXPECT_EQ(base->has_at_least_one_ref(base), 1);
  base->add_ref(base);
  EXPECT_EQ(base->has_one_ref(base), 0);
  EXPECT_EQ(base->has_at_least_one_ref(base), 1);
  EXPECT_EQ(base->release(base), 0);
  EXPECT_EQ(base->has_one_ref(base), 1);

  EXPECT_EQ(app->get_resource_bundle_handler(app), nullptr);
  EXPECT_EQ(app->get_browser_process_handler(app), nullptr);
  EXPECT_EQ(app->get_render_process_handler(app), nullptr);
  int registrar = 0;
  app->on_register_custom_schemes(app, &registrar);
  EXPECT_EQ(registrar, 0);
  // The creation reference is the last one: its release frees the object.
  EXPECT_EQ(base->release(base), 1);
}

TEST_F(HostAppTest, HookAppendsTheSwitchesWhateverTheProcessType) {
  const std::vector<std::string> expected = {
      "disable-gpu",
      "disable-gpu-compositing",
      "no-first-run",
      "disable-extensions",
      "mute-audio",
      "ozone-platform=headless",
      "autoplay-policy=no-user-gesture-required",
  };
  cef_app_t* app = HostApp::create(api_);
  cef_string_t renderer{};
  fake_utf8_to_utf16("renderer", 8, &renderer);
  for (const cef_string_t* type :
       {static_cast<const cef_string_t*>(nullptr), static_cast<const cef_string_t*>(&renderer)}) {
    FakeCommandLine line;
    line.cef.base.add_ref(&line.cef.base);  // the reference the hook receives
    const int strings_before = qv::support::live_fake_strings();
    app->on_before_command_line_processing(app, type, &line.cef);
    EXPECT_EQ(line.calls, expected);
    EXPECT_EQ(line.refs, 1) << "the hook releases the reference it was given, once";
    EXPECT_EQ(qv::support::live_fake_strings(), strings_before)
        << "every engine string made is cleared";
  }
  fake_utf16_clear(&renderer);

  // No command line: nothing to do, nothing fails.
  app->on_before_command_line_processing(app, nullptr, nullptr);
  EXPECT_EQ(app->base.release(&app->base), 1);
}

}  // namespace
}  // namespace qv::host
