// The client and handler objects as the engine sees them: counting, getters, view rectangle,
// paints into the frame writer, the console relay's return value, and the order of destruction.
#include "embedder/host_handlers.h"
#include "embedder/stderr_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <chrono>

#include "capi/ref_counting.h"
#include "embedder/engine_api.h"
#include "fake_engine_strings.h"

namespace qv::embedder {
namespace {

using capi::release;

// A browser stand-in that counts its references.
struct FakeBrowser {
  // The engine structure has to come first: the request handler test passes the address of a whole
  // FakeBrowser as an engine callback, so its base must sit at offset zero.
  cef_browser_t cef;
  std::atomic<uint64_t> ref_count;
  // Does nothing because the fakes live in the fixture or on a test's stack; reaching zero must
  // not free them.
  static void destroy(FakeBrowser*) {}
};

// Shared state for the tests: the fixture holds one browser reference, each slot call is lent
// another, and a test ends by checking that the count is back at 1.
class HostHandlersTest : public ::testing::Test {
 protected:
  // The count of 1 is the fixture's own reference. The size given to install is that of the
  // engine's structure, not of the larger FakeBrowser around it.
  void SetUp() override {
    browser_.ref_count.store(1);
    capi::RefCounting<FakeBrowser>::install(browser_.cef.base, sizeof(cef_browser_t));
  }

  // A browser reference for one slot call, which the slot must release.
  cef_browser_t* lend() { return capi::add_ref(&browser_.cef); }
  // Reads 1 when the slots have released what they were lent. After one call, 2 would mean a
  // leaked reference and 0 a double release.
  uint64_t browser_refs() const { return browser_.ref_count.load(); }

  // The callback ignores the descriptor, appends to written_ and reports the full size, so a write
  // is never partial. It captures the fixture, so the writer must not call it after the fixture is
  // gone. Call wait_until_written() before reading written_.
  std::shared_ptr<FrameWriter> recording_writer() {
    return FrameWriter::create(1, [this](int, const void* data, size_t size) {
      written_.append(static_cast<const char*>(data), size);
      return static_cast<ssize_t>(size);
    });
  }

  const EngineApi api_ = qv::support::fake_strings_api();
  FakeBrowser browser_{};
  // Shared by the writers made within one test; paints through two of them would end up in the
  // same string.
  std::string written_;
};

TEST_F(HostHandlersTest, ReleaseReturnsOneExactlyOnceForEachObject) {
  // The client takes over the references of the two handlers it is given, so the test keeps no
  // pointer to them and releases only the client.
  cef_client_t* client = HostClient::create(HostRenderHandler::create(recording_writer(), 1, 1),
                                            HostDisplayHandler::create(api_));
  cef_render_handler_t* render = HostRenderHandler::create(recording_writer(), 1, 1);
  cef_display_handler_t* display = HostDisplayHandler::create(api_);
  std::vector<cef_base_ref_counted_t*> bases = {&client->base, &render->base, &display->base};
  // The count runs 1, 3, 2, 1, 0 for each object, and release returns 1 only on the step to zero.
  // The three pointers are dead after the loop.
  for (cef_base_ref_counted_t* b : bases) {
    EXPECT_EQ(b->has_one_ref(b), 1);
    EXPECT_EQ(b->has_at_least_one_ref(b), 1);
    b->add_ref(b);
    b->add_ref(b);
    EXPECT_EQ(b->has_one_ref(b), 0);
    EXPECT_EQ(b->release(b), 0);
    EXPECT_EQ(b->release(b), 0);
    EXPECT_EQ(b->has_one_ref(b), 1);
    EXPECT_EQ(b->release(b), 1);
  }
}

TEST_F(HostHandlersTest, SizesAreTheEngineStructureSizes) {
  cef_client_t* client = HostClient::create(HostRenderHandler::create(recording_writer(), 1, 1),
                                            HostDisplayHandler::create(api_));
  // With 8-byte pointers this is the 40-byte counted base (a size and four functions) plus 19
  // slots of 8 bytes.
  EXPECT_EQ(client->base.size, 192u);
  cef_render_handler_t* render = client->get_render_handler(client);
  cef_display_handler_t* display = client->get_display_handler(client);
  // The engine's 176 bytes and one slot more: the render handler takes lent paints.
  EXPECT_EQ(render->base.size, 184u);
  EXPECT_EQ(display->base.size, 144u);
  // These give back the references the two getters added. Without them the handlers would outlive
  // the client and leak.
  release(render);
  release(display);
  EXPECT_EQ(release(client), 1);
}

TEST_F(HostHandlersTest, GettersAddOneReferencePerCall) {
  cef_render_handler_t* render = HostRenderHandler::create(recording_writer(), 1, 1);
  cef_display_handler_t* display = HostDisplayHandler::create(api_);
  cef_client_t* client = HostClient::create(render, display);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(client->get_render_handler(client), render);
    EXPECT_EQ(client->get_display_handler(client), display);
  }
  // The casts rely on the engine structure lying at the start of the host object; they are how the
  // test reaches the raw count.
  auto* r = reinterpret_cast<HostRenderHandler*>(render);
  auto* d = reinterpret_cast<HostDisplayHandler*>(display);
  // One reference held by the client plus three from the getter calls.
  EXPECT_EQ(r->ref_count.load(), 4u);
  EXPECT_EQ(d->ref_count.load(), 4u);
  // Takes both counts from 4 back to 1. No release returns 1 here, because the client still holds
  // its own reference.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(release(render), 0);
    EXPECT_EQ(release(display), 0);
  }
  EXPECT_EQ(release(client), 1);
}

TEST_F(HostHandlersTest, DestroyingTheClientReleasesBothHandlersAndTheLastWriterReference) {
  std::shared_ptr<FrameWriter> writer = recording_writer();
  // Watches the writer's lifetime without prolonging it. The writer is then moved into the
  // handler, so the test holds no strong reference of its own.
  std::weak_ptr<FrameWriter> watch = writer;
  cef_client_t* client = HostClient::create(HostRenderHandler::create(std::move(writer), 2, 2),
                                            HostDisplayHandler::create(api_));
  // The engine still holds the render handler: it outlives the client.
  cef_render_handler_t* held = client->get_render_handler(client);
  // The client goes and drops its handler references, which takes the render handler from 2 to 1.
  // The handler stays alive, and so does its writer.
  EXPECT_EQ(release(client), 1);
  EXPECT_FALSE(watch.expired());
  // The last reference: destroying the handler must let go of the writer before release returns,
  // since the next line checks it at once.
  EXPECT_EQ(release(held), 1);
  EXPECT_TRUE(watch.expired());
}

// Stand-ins for the two handlers that note when the client lets go of them.
std::vector<std::string>& released_handlers() {
  // A static is used because destroy receives nothing but the handler. It keeps its names from one
  // test to the next, so a test clears it before use.
  static std::vector<std::string> names;
  return names;
}

// Has the layout RefCounting works with, for either handler type. Its destroy records the name
// instead of freeing, since the objects live on the test's stack.
template <typename Cef>
struct NotingHandler {
  Cef cef;
  std::atomic<uint64_t> ref_count;
  const char* name;
  static void destroy(NotingHandler* h) { released_handlers().push_back(h->name); }
};

TEST_F(HostHandlersTest, DestroyingTheClientReleasesTheRenderHandlerFirst) {
  NotingHandler<cef_render_handler_t> render{};
  NotingHandler<cef_display_handler_t> display{};
  render.name = "render";
  display.name = "display";
  // This single reference is the one the client takes over, so the client's end brings each
  // handler to zero and runs destroy.
  render.ref_count.store(1);
  display.ref_count.store(1);
  capi::RefCounting<NotingHandler<cef_render_handler_t>>::install(render.cef.base,
                                                                  sizeof(cef_render_handler_t));
  capi::RefCounting<NotingHandler<cef_display_handler_t>>::install(display.cef.base,
                                                                   sizeof(cef_display_handler_t));
  released_handlers().clear();
  cef_client_t* client = HostClient::create(&render.cef, &display.cef);
  // Creating the client must not release either handler; otherwise a name would already be noted
  // here.
  EXPECT_TRUE(released_handlers().empty());
  EXPECT_EQ(release(client), 1);
  // Names are appended as each destroy runs, so comparing the vector checks the order as well as
  // the single release of each.
  EXPECT_EQ(released_handlers(), (std::vector<std::string>{"render", "display"}));
}

TEST_F(HostHandlersTest, ViewRectIsTheConfiguredSizeAndANullRectIsSkipped) {
  struct Case {
    int32_t width;
    int32_t height;
  };
  // The last case shows that the size is handed on as configured: zero and negative values are
  // neither clamped nor refused.
  for (const Case c : {Case{1920, 1080}, Case{800, 600}, Case{0, -4}}) {
    cef_render_handler_t* render = HostRenderHandler::create(recording_writer(), c.width, c.height);
    // Filled with 9s so that all four fields must really be written, including the zeros for x and
    // y.
    cef_rect_t rect{9, 9, 9, 9};
    render->get_view_rect(render, lend(), &rect);
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.y, 0);
    EXPECT_EQ(rect.width, c.width);
    EXPECT_EQ(rect.height, c.height);
    // There is nothing to fill in, but the lent browser must still be released, as the count on
    // the next line shows.
    render->get_view_rect(render, lend(), nullptr);
    EXPECT_EQ(browser_refs(), 1u);
    release(render);
  }
}

TEST_F(HostHandlersTest, AcceptedPaintsBecomeRecordsAndOthersWriteNothing) {
  cef_render_handler_t* render = HostRenderHandler::create(recording_writer(), 2, 1);
  // Two pixels by one at four bytes each. The values all differ, so a swapped or dropped byte
  // would show.
  const unsigned char pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const cef_rect_t dirty{0, 0, 2, 1};
  // Four paints that must write nothing: a popup, null pixels, zero width and negative height.
  // Only the fifth, a view paint with real pixels and a positive size, becomes a record.
  render->on_paint(render, lend(), PET_POPUP, 1, &dirty, pixels, 2, 1);
  render->on_paint(render, lend(), PET_VIEW, 1, &dirty, nullptr, 2, 1);
  render->on_paint(render, lend(), PET_VIEW, 1, &dirty, pixels, 0, 1);
  render->on_paint(render, lend(), PET_VIEW, 1, &dirty, pixels, 2, -1);
  render->on_paint(render, lend(), PET_VIEW, 1, &dirty, pixels, 2, 1);
  reinterpret_cast<HostRenderHandler*>(render)->frame_writer->wait_until_written();
  // The record is the 4-byte tag, width 2 and height 1 as 4-byte little-endian numbers, then 8
  // pixel bytes: 4 + 4 + 4 + 8 = 20. The length is spelled out because the text contains zero
  // bytes.
  EXPECT_EQ(written_, std::string("QVF1\2\0\0\0\1\0\0\0\1\2\3\4\5\6\7\x08", 20));
  EXPECT_EQ(browser_refs(), 1u);
  release(render);
}

// Lent pixels are written as they are; every loan, written or refused, comes back exactly once
// through the writer and never from inside the paint, which runs inside the engine's pump.
TEST_F(HostHandlersTest, LentPaintsBecomeRecordsAndEveryLoanComesBackOnce) {
  cef_render_handler_t* render = HostRenderHandler::create(recording_writer(), 2, 1);
  auto* h = reinterpret_cast<HostRenderHandler*>(render);
  // Checked before the slot is called: a size covering the extended structure is what says the
  // extra slot is there.
  ASSERT_GE(render->base.size, sizeof(qv_render_handler_t));
  // The loan must stay the first member, since give_back gets only the loan's address and casts it
  // back to find the counter.
  struct CountedLoan {
    qv_buffer_loan_t loan{};
    int given_back = 0;
  };
  CountedLoan loans[4];
  for (CountedLoan& l : loans) {
    l.loan.give_back = [](qv_buffer_loan_t* self) {
      ++reinterpret_cast<CountedLoan*>(self)->given_back;
    };
  }
  const unsigned char pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The first three loans are refused, for null pixels, zero width and negative height. The fourth
  // is written.
  h->qv.on_lent_paint(&h->qv, lend(), nullptr, 2, 1, &loans[0].loan);
  h->qv.on_lent_paint(&h->qv, lend(), pixels, 0, 1, &loans[1].loan);
  h->qv.on_lent_paint(&h->qv, lend(), pixels, 2, -1, &loans[2].loan);
  h->qv.on_lent_paint(&h->qv, lend(), pixels, 2, 1, &loans[3].loan);
  // Holds for the refused loans too: they wait in the writer like the written one and are not
  // given back on the spot.
  for (const CountedLoan& l : loans) EXPECT_EQ(l.given_back, 0);
  // Must come before the loans are taken, so that the fourth one is finished and among them.
  h->frame_writer->wait_until_written();
  EXPECT_EQ(written_, std::string("QVF1\2\0\0\0\1\0\0\0\1\2\3\4\5\6\7\x08", 20));
  // Taking the loans hands over callables; give_back runs only when they are called, here on the
  // test's own thread.
  for (auto& give_back : h->frame_writer->take_finished_loans()) give_back();
  for (const CountedLoan& l : loans) EXPECT_EQ(l.given_back, 1);
  // Taking empties the list, so a second call cannot give the same loan back twice.
  EXPECT_TRUE(h->frame_writer->take_finished_loans().empty());
  EXPECT_EQ(browser_refs(), 1u);
  release(render);
}

TEST_F(HostHandlersTest, DecliningSlotsReturnZeroAndLeaveTheirOutputsAlone) {
  cef_render_handler_t* r = HostRenderHandler::create(recording_writer(), 5, 5);
  cef_display_handler_t* d = HostDisplayHandler::create(api_);
  cef_client_t* c = HostClient::create(HostRenderHandler::create(recording_writer(), 1, 1),
                                       HostDisplayHandler::create(api_));
  // The outputs start with recognisable values, 2.5 and 3, so a slot that writes to them while
  // returning 0 is caught.
  cef_screen_info_t screen{};
  screen.device_scale_factor = 2.5f;
  cef_rect_t rect{3, 3, 3, 3};
  EXPECT_EQ(r->get_screen_info(r, lend(), &screen), 0);
  EXPECT_EQ(screen.device_scale_factor, 2.5f);
  EXPECT_EQ(r->get_root_screen_rect(r, lend(), &rect), 0);
  EXPECT_EQ(r->start_dragging(r, lend(), nullptr, 1, 0, 0), 0);
  EXPECT_EQ(d->on_tooltip(d, lend(), nullptr), 0);
  EXPECT_EQ(d->get_root_window_screen_rect(d, lend(), &rect), 0);
  // The same rectangle went through the render handler's and the display handler's slots, so this
  // one check covers both.
  EXPECT_EQ(rect.x, 3);
  EXPECT_EQ(c->on_process_message_received(c, lend(), nullptr, PID_RENDERER, nullptr), 0);
  EXPECT_EQ(c->get_life_span_handler(c), nullptr);
  EXPECT_EQ(c->get_load_handler(c), nullptr);
  EXPECT_EQ(browser_refs(), 1u);
  release(r);
  release(d);
  release(c);
}

TEST_F(HostHandlersTest, ConsoleSlotReturnsWhetherTheMessageWasRelayed) {
  cef_display_handler_t* d = HostDisplayHandler::create(api_);
  struct Case {
    const char16_t* text;
    int relayed;
  };
  const Case cases[] = {
      {u"qv-msg hi", 1}, {u"qv-msg ", 1}, {u"QV-MSG hi", 0}, {u"hello", 0}, {u"", 0}};
  // Keep the relayed lines off the test's own standard error.
  const int saved = dup(2);
  const int null_fd = open("/dev/null", O_WRONLY);
  // Must follow the dup that saved the real descriptor, or standard error could not be restored
  // afterwards.
  dup2(null_fd, 2);
  std::vector<int> results;
  for (const Case& c : cases) {
    // Borrows the literal's characters: the destructor field is null, so nobody frees them. The
    // cast is needed because the field is not const.
    cef_string_t text{const_cast<char16_t*>(c.text), std::char_traits<char16_t>::length(c.text),
                      nullptr};
    results.push_back(d->on_console_message(d, lend(), LOGSEVERITY_INFO, &text, nullptr, 0));
  }
  // A null message, unlike an empty one, has no structure to read at all. It must return 0 and
  // still release the browser.
  results.push_back(d->on_console_message(d, lend(), LOGSEVERITY_ERROR, nullptr, nullptr, 0));
  // Relayed lines are queued, so they must be written out before descriptor 2 is restored;
  // otherwise they would reach the real standard error.
  flush_stderr(std::chrono::seconds(10));
  dup2(saved, 2);
  close(saved);
  close(null_fd);
  // Five cases and the null message. The prefix is case-sensitive and ends in a space, and nothing
  // needs to follow it.
  EXPECT_EQ(results, (std::vector<int>{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(browser_refs(), 1u);
  release(d);
}

// The relayed line as it reaches standard error: the level, source and line number play no part,
// and text the engine cannot convert counts as empty.
TEST_F(HostHandlersTest, ConsoleSlotWritesTheLineWhateverTheLevel) {
  struct Case {
    std::u16string text;
    bool null_str;
    cef_log_severity_t level;
    int relayed;
    std::string line;
  };
  // The newline inside the text becomes a space and one newline ends the line, so a message stays
  // on a single line. Each line-break character is replaced separately, which is why \r\n gives
  // two spaces.
  const std::string hello = "qv-msg hello world\n";
  const Case cases[] = {
      {u"qv-msg hello\nworld", false, LOGSEVERITY_DEFAULT, 1, hello},
      {u"qv-msg hello\nworld", false, LOGSEVERITY_VERBOSE, 1, hello},
      {u"qv-msg hello\nworld", false, LOGSEVERITY_INFO, 1, hello},
      {u"qv-msg hello\nworld", false, LOGSEVERITY_WARNING, 1, hello},
      {u"qv-msg hello\nworld", false, LOGSEVERITY_ERROR, 1, hello},
      {u"qv-msg hello\nworld", false, LOGSEVERITY_FATAL, 1, hello},
      {u"qv-msg a\r\nb", false, LOGSEVERITY_INFO, 1, "qv-msg a  b\n"},
      {u"qv-msg caf\u00e9 \U0001F600", false, LOGSEVERITY_INFO, 1,
       "qv-msg caf\xC3\xA9 \xF0\x9F\x98\x80\n"},
      // A lone surrogate fails the conversion: the text counts as empty.
      {std::u16string(u"qv-msg x") + char16_t{0xD800}, false, LOGSEVERITY_INFO, 0, ""},
      {std::u16string(u"qv-msg ") + char16_t{0xDC00} + u"y", false, LOGSEVERITY_ERROR, 0, ""},
      // Null text with a length reads as empty.
      {u"qv-msg null", true, LOGSEVERITY_INFO, 0, ""},
      {u"qv-msg", false, LOGSEVERITY_INFO, 0, ""},
      {u" qv-msg x", false, LOGSEVERITY_ERROR, 0, ""},
  };
  cef_display_handler_t* d = HostDisplayHandler::create(api_);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The test keeps the write end open, so the pipe never reports its end. Without non-blocking
  // reads, the loop that drains it would hang once it was empty.
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  const int saved = dup(2);
  const std::u16string source_text = u"http://page.test/source.js";
  cef_string_t source{const_cast<char16_t*>(source_text.data()), source_text.size(), nullptr};
  for (const Case& c : cases) {
    // For the null case the length stays at 11 while the pointer is null, so a slot that trusted
    // the length alone would read through null.
    cef_string_t text{c.null_str ? nullptr : const_cast<char16_t*>(c.text.data()), c.text.size(),
                      nullptr};
    // Taken afresh for each case, so a leaked string is reported against the message that caused
    // it.
    const int strings_before = qv::support::live_fake_strings();
    dup2(fds[1], 2);
    const int result = d->on_console_message(d, lend(), c.level, &text, &source, 42);
    // The line is queued; the writer's thread writes it.
    flush_stderr(std::chrono::seconds(10));
    // Restored before the checks, so that other output to standard error does not get into the
    // pipe and the captured line.
    dup2(saved, 2);
    EXPECT_EQ(qv::support::live_fake_strings(), strings_before)
        << "every engine string made for the message is cleared";
    std::string err;
    char chunk[256];
    // Reads until the pipe is empty, which also leaves nothing behind for the next case. When
    // nothing was relayed, the first read fails and err stays empty.
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
      err.append(chunk, static_cast<size_t>(n));
    EXPECT_EQ(result, c.relayed) << "level " << c.level << " line " << c.line;
    EXPECT_EQ(err, c.line) << "level " << c.level;
  }
  close(saved);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(browser_refs(), 1u);
  release(d);
}

TEST_F(HostHandlersTest, RequestHandlerNotesTheFirstRendererEndAndReleasesWhatItIsGiven) {
  // Shared between the handler, which notes the end, and the test, which reads it.
  auto end = std::make_shared<RendererEnd>();
  cef_request_handler_t* request = HostRequestHandler::create(api_, end);
  cef_client_t* client = HostClient::create(HostRenderHandler::create(recording_writer(), 1, 1),
                                            HostDisplayHandler::create(api_), request);
  // Adds a reference, released near the end; the one from create now belongs to the client.
  cef_request_handler_t* got = client->get_request_handler(client);
  ASSERT_EQ(got, request);
  EXPECT_EQ(got->base.size, 128u);

  // The slots that only pass by: each releases the browser (and the callback) it is given.
  got->on_render_view_ready(got, lend());
  got->on_render_process_responsive(got, lend());
  got->on_document_available_in_main_frame(got, lend());
  FakeBrowser callback{};
  // One reference for the slot to release and one for the test, so a correct slot leaves 1. A
  // FakeBrowser serves as the callback because only its counted base is used.
  callback.ref_count.store(2);
  capi::RefCounting<FakeBrowser>::install(callback.cef.base, sizeof(cef_browser_t));
  EXPECT_EQ(got->on_render_process_unresponsive(
                got, lend(), reinterpret_cast<cef_unresponsive_process_callback_t*>(&callback)),
            0);
  EXPECT_EQ(callback.ref_count.load(), 1u);
  EXPECT_FALSE(end->ended());

  char16_t detail[] = u"gone\nfor good";
  cef_string_t text{detail, std::char_traits<char16_t>::length(detail), nullptr};
  // The first end is kept: the later crash must not replace "killed". The newline in the detail
  // becomes a space, and the second call shows that null text is accepted.
  got->on_render_process_terminated(got, lend(), TS_PROCESS_WAS_KILLED, 9, &text);
  got->on_render_process_terminated(got, lend(), TS_PROCESS_CRASHED, 0, nullptr);
  EXPECT_TRUE(end->ended());
  EXPECT_EQ(end->line(), "qv-html-host: page renderer ended: killed (gone for good)\n");
  EXPECT_EQ(browser_refs(), 1u);
  // Drops the getter's reference first, so that the client's release then ends the request handler
  // too.
  release(got);
  EXPECT_EQ(release(client), 1);
}

TEST(RendererEndLineTest, TheReasonIsTheStatusInWordsWithTheEnginesText) {
  struct Case {
    // A plain int, so that values outside the engine's list, such as 77 and -1, can be tried.
    int status;
    const char* detail;
    const char* line;
  };
  // Text after a known status goes in brackets, with surrounding blanks and line breaks trimmed: "
  // signal 11\r\n" gives "(signal 11)". Text that is nothing but blanks counts as none.
  const Case cases[] = {
      {TS_ABNORMAL_TERMINATION, "", "qv-html-host: page renderer ended: abnormal termination\n"},
      {TS_PROCESS_WAS_KILLED, "", "qv-html-host: page renderer ended: killed\n"},
      {TS_PROCESS_CRASHED, "", "qv-html-host: page renderer ended: crashed\n"},
      {TS_PROCESS_OOM, "", "qv-html-host: page renderer ended: out of memory\n"},
      {TS_LAUNCH_FAILED, "", "qv-html-host: page renderer ended: launch failed\n"},
      {TS_INTEGRITY_FAILURE, "", "qv-html-host: page renderer ended: integrity failure\n"},
      {TS_PROCESS_CRASHED, " signal 11\r\n",
       "qv-html-host: page renderer ended: crashed (signal 11)\n"},
      // Nothing known: the line alone; an unknown status with text gives the text.
      {77, "", "qv-html-host: page renderer ended\n"},
      {-1, " \n ", "qv-html-host: page renderer ended\n"},
      {77, "odd end", "qv-html-host: page renderer ended: odd end\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderer_end_line(c.status, c.detail), c.line) << c.status << " " << c.detail;
  }
}

}  // namespace
}  // namespace qv::embedder
