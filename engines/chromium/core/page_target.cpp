#include "core/page_target.h"

#include <simdjson.h>

#include <cstdio>

#include "core/console_batch_script.h"
#include "core/document_charset.h"
#include "core/frame_decode.h"
#include "core/json_text.h"
#include "core/script_pieces.h"

namespace qv::chromium {
namespace {

using simdjson::SUCCESS;

// Long enough for a navigation's renderer swap to finish, short enough not to be seen.
constexpr auto kScreencastRetryPause = std::chrono::milliseconds(50);

std::string background_params(uint32_t argb) {
  const uint32_t alpha = argb >> 24;
  if (alpha == 0) return R"({"color":{"r":0,"g":0,"b":0,"a":0}})";
  // A windowless browser's background is either transparent or opaque.
  return "{\"color\":{\"r\":" + std::to_string((argb >> 16) & 0xFF) +
         ",\"g\":" + std::to_string((argb >> 8) & 0xFF) + ",\"b\":" + std::to_string(argb & 0xFF) +
         ",\"a\":1}}";
}

}  // namespace

PageTarget::PageTarget(DevToolsClient& client, PageOptions options)
    : client_(client), options_(std::move(options)), grid_(options_.frame_rate) {}

PageTarget::~PageTarget() = default;

base::Result<std::unique_ptr<PageTarget>> PageTarget::open(DevToolsClient& client,
                                                           const PageOptions& options,
                                                           std::chrono::milliseconds timeout) {
  std::unique_ptr<PageTarget> page(new PageTarget(client, options));
  if (base::Status started = page->pipeline_.start(); !started) return started;
  if (base::Status started = page->beginner_.start(); !started) return started;
  if (base::Status set_up = page->set_up(timeout); !set_up) return set_up;
  return page;
}

void PageTarget::send_session(std::string_view method, std::string params, ReplyHandler on_reply) {
  client_.send(method, params, session_id_, std::move(on_reply));
}

base::Status PageTarget::set_up(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  };
  const std::string size = "\"width\":" + std::to_string(options_.width) +
                           ",\"height\":" + std::to_string(options_.height);
  // Frames are begun by us, on the frame grid, instead of on the browser's own 60 Hz clock.
  base::Status answered =
      client_.call("Target.createTarget",
                   "{\"url\":\"about:blank\",\"enableBeginFrameControl\":true," + size + "}", {},
                   left(), [&](const DevToolsReply& reply) {
                     std::string_view id;
                     if (reply.result && (*reply.result)["targetId"].get(id) == SUCCESS) {
                       target_id_ = std::string(id);
                     }
                   });
  if (!answered) return answered;
  if (target_id_.empty()) return base::Status::failure("the browser made no page target");
  answered = client_.call("Target.attachToTarget",
                          "{\"targetId\":" + json_string(target_id_) + ",\"flatten\":true}", {},
                          left(), [&](const DevToolsReply& reply) {
                            std::string_view id;
                            if (reply.result && (*reply.result)["sessionId"].get(id) == SUCCESS) {
                              session_id_ = std::string(id);
                            }
                          });
  if (!answered || session_id_.empty()) {
    client_.send("Target.closeTarget", "{\"targetId\":" + json_string(target_id_) + "}");
    return answered ? base::Status::failure("the browser did not attach to its page target")
                    : answered;
  }
  open_ = true;

  // The set-up goes out in one burst and is answered in order; the page must be enabled before
  // it navigates so that no console message or loading event of the new document is missed.
  struct Tally {
    int answered = 0;
    bool failed = false;
  };
  auto tally = std::make_shared<Tally>();
  auto required = [tally](const DevToolsReply& reply) {
    ++tally->answered;
    if (!reply.result) tally->failed = true;
  };
  auto optional = [tally](const DevToolsReply&) { ++tally->answered; };
  send_session("Page.enable", "{}", required);
  send_session("Runtime.enable", "{}", required);
  // Without them the page's console still arrives, one message at a time.
  send_session("Runtime.addBinding", "{\"name\":" + json_string(kConsoleBinding) + "}", optional);
  std::string batch_script(kConsoleBatchScript);
  const std::string_view placeholder = "__QV_CONSOLE_BINDING__";
  if (const size_t at = batch_script.find(placeholder); at != std::string::npos) {
    batch_script.replace(at, placeholder.size(), kConsoleBinding);
  }
  send_session("Page.addScriptToEvaluateOnNewDocument",
               "{\"source\":" + json_string(batch_script) + "}", optional);
  // Every document's response is seen before the page reads it: one that names no charset
  // anywhere is read as UTF-8, as a file is.
  send_session("Fetch.enable",
               R"({"patterns":[{"resourceType":"Document","requestStage":"Response"}]})", optional);
  send_session("Emulation.setDeviceMetricsOverride",
               "{" + size + ",\"deviceScaleFactor\":1,\"mobile\":false}", required);
  send_session("Emulation.setDefaultBackgroundColorOverride",
               background_params(options_.background_argb), optional);
  // A graphic never wants scrollbars, whatever its page overflows by.
  send_session("Emulation.setScrollbarsHidden", "{\"hidden\":true}", optional);
  if (!client_.wait_until([&] { return tally->answered == 8; }, left()) || tally->failed) {
    client_.send("Target.closeTarget", "{\"targetId\":" + json_string(target_id_) + "}");
    open_ = false;
    return base::Status::failure("the browser did not set up its page target");
  }
  navigate(options_.url);
  return {};
}

void PageTarget::start_screencast() {
  screencast_on_ = true;
  state_->screencast_retry_at.reset();
  send_session("Page.startScreencast",
               "{\"format\":\"png\",\"maxWidth\":" + std::to_string(options_.width) +
                   ",\"maxHeight\":" + std::to_string(options_.height) + ",\"everyNthFrame\":1}",
               [state = state_](const DevToolsReply& reply) {
                 // While a navigation swaps the page's renderer the browser answers "Not
                 // attached to an active page"; without another try no frame would ever come.
                 if (!reply.result) {
                   state->screencast_retry_at = Clock::now() + kScreencastRetryPause;
                 }
               });
}

void PageTarget::stop_screencast() {
  screencast_on_ = false;
  state_->screencast_retry_at.reset();
  send_session("Page.stopScreencast", "{}");
}

void PageTarget::navigate(std::string_view url) {
  if (!open_) return;
  state_->loading = true;
  state_->navigation_started = false;
  state_->between_documents = true;
  send_session("Page.navigate", "{\"url\":" + json_string(url) + "}",
               [state = state_](const DevToolsReply& reply) {
                 // A URL the browser refuses never starts loading, so nothing would end it.
                 if (!reply.result && !state->navigation_started) {
                   state->loading = false;
                   state->between_documents = false;
                 }
               });
}

void PageTarget::on_session_event(std::string_view method, const simdjson::dom::element& params) {
  if (method == "Page.screencastFrame") {
    on_screencast_frame(params);
  } else if (method == "Runtime.consoleAPICalled") {
    if (open_) state_->console.push_back(console_api_entry(params));
  } else if (method == "Runtime.bindingCalled") {
    std::string_view name;
    std::string_view payload;
    if (open_ && params["name"].get(name) == SUCCESS && name == kConsoleBinding &&
        params["payload"].get(payload) == SUCCESS) {
      on_console_batch(payload);
    }
  } else if (method == "Fetch.requestPaused") {
    on_document_response(params);
  } else if (method == "Runtime.exceptionThrown") {
    simdjson::dom::element details;
    if (open_ && params["exceptionDetails"].get(details) == SUCCESS) {
      state_->console.push_back(exception_entry(details));
    }
  } else if (method == "Page.frameStartedLoading" || method == "Page.frameStoppedLoading") {
    std::string_view frame_id;
    if (params["frameId"].get(frame_id) != SUCCESS || frame_id != target_id_) return;
    if (method == "Page.frameStartedLoading") {
      state_->navigation_started = true;
      state_->loading = true;
      state_->between_documents = true;
    } else if (state_->navigation_started) {
      // Before our navigation began, a stop can only be the initial blank document's.
      state_->loading = false;
      state_->between_documents = false;
    }
  } else if (method == "Page.frameNavigated") {
    // The main frame's new document has committed: the page answers from it.
    std::string_view frame_id;
    if (params["frame"]["id"].get(frame_id) == SUCCESS && frame_id == target_id_) {
      state_->between_documents = false;
    }
  } else if (method == "Page.javascriptDialogOpening") {
    on_dialog(params);
  } else if (method == "Inspector.targetCrashed") {
    on_renderer_gone({});
  } else if (method == "Inspector.detached") {
    std::string_view reason;
    if (params["reason"].get(reason) == SUCCESS && reason == "Render process gone.") {
      on_renderer_gone({});
    } else {
      on_target_gone();
    }
  }
}

void PageTarget::on_console_batch(std::string_view payload) {
  // [[type, text, url, line], ...], as the page's batching program writes it.
  simdjson::dom::array batch;
  if (!batch_parser_) batch_parser_ = std::make_unique<simdjson::dom::parser>();
  if (batch_parser_->parse(payload).get(batch) != SUCCESS) return;
  for (simdjson::dom::element item : batch) {
    simdjson::dom::array fields;
    std::string_view type;
    std::string_view text;
    std::string_view url;
    int64_t line = 0;
    if (item.get(fields) != SUCCESS || fields.size() != 4 || fields.at(0).get(type) != SUCCESS ||
        fields.at(1).get(text) != SUCCESS || fields.at(2).get(url) != SUCCESS ||
        fields.at(3).get(line) != SUCCESS) {
      continue;
    }
    ConsoleEntry entry;
    entry.level = console_level(type);
    entry.text = std::string(text);
    entry.source = std::string(url);
    entry.line = line > 0 && line <= INT32_MAX ? static_cast<int>(line) : 0;
    state_->console.push_back(std::move(entry));
  }
}

void PageTarget::on_document_response(const simdjson::dom::element& params) {
  std::string_view request_id;
  if (params["requestId"].get(request_id) != SUCCESS) return;
  const std::string continue_params = "{\"requestId\":" + json_string(request_id) + "}";
  int64_t status = 0;
  simdjson::dom::array headers;
  std::vector<std::pair<std::string, std::string>> fields;
  size_t type_at = SIZE_MAX;  // the Content-Type among the fields
  if (params["responseStatusCode"].get(status) == SUCCESS &&
      params["responseHeaders"].get(headers) == SUCCESS) {
    for (simdjson::dom::element header : headers) {
      std::string_view name;
      std::string_view value;
      if (header["name"].get(name) != SUCCESS || header["value"].get(value) != SUCCESS) continue;
      if (names_content_type(name)) type_at = fields.size();
      fields.emplace_back(name, value);
    }
  }
  // Whatever is not a page's markup without a charset goes on as it came.
  if (type_at == SIZE_MAX || !is_markup_type(fields[type_at].second) ||
      names_charset(fields[type_at].second)) {
    send_session("Fetch.continueRequest", continue_params);
    return;
  }
  // The markup may declare its own charset, which a charset in the response would override: its
  // first bytes are read before the response is changed.
  send_session(
      "Fetch.getResponseBody", continue_params,
      [&client = client_, session = session_id_, status, fields = std::move(fields), type_at,
       continue_params](const DevToolsReply& reply) {
        std::string_view body;
        bool base64 = false;
        if (!reply.result || (*reply.result)["body"].get(body) != SUCCESS) {
          // No body to read (a redirect, a failure): it goes on unchanged.
          client.send("Fetch.continueRequest", continue_params, session);
          return;
        }
        if ((*reply.result)["base64Encoded"].get(base64) != SUCCESS) base64 = false;
        std::vector<uint8_t> bytes;
        std::string_view raw = body;
        if (base64) {
          if (!base64_decode(body, bytes)) bytes.clear();
          raw = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        const bool declared = markup_declares_charset(raw);
        std::string fulfil = continue_params;
        fulfil.pop_back();
        fulfil += ",\"responseCode\":" + std::to_string(status) + ",\"responseHeaders\":[";
        for (size_t i = 0; i < fields.size(); ++i) {
          const auto& [name, value] = fields[i];
          if (i > 0) fulfil += ',';
          fulfil += "{\"name\":" + json_string(name) + ",\"value\":" +
                    json_string(i == type_at && !declared ? with_utf8_charset(value) : value) + "}";
        }
        fulfil += "],\"body\":\"";
        fulfil += base64 ? std::string(body) : base64_text(body);
        fulfil += "\"}";
        client.send("Fetch.fulfillRequest", fulfil, session);
      });
}

void PageTarget::on_dialog(const simdjson::dom::element& params) {
  // Nobody can press a button in a windowless page, and the page waits for one: alert returns
  // at once, confirm and prompt decline (false, null), and a page being left is left.
  std::string_view type;
  const bool accept =
      params["type"].get(type) == SUCCESS && (type == "alert" || type == "beforeunload");
  send_session("Page.handleJavaScriptDialog",
               std::string("{\"accept\":") + (accept ? "true" : "false") + "}");
}

void PageTarget::on_renderer_gone(std::string_view status, std::string_view detail) {
  // The browser may say it twice (on the page's session and to the browser); the words of the
  // one that says most count, until the end has been handed out.
  if (open_ || (renderer_end_ && !renderer_end_taken_ && renderer_end_->status.empty())) {
    renderer_end_ = RendererEnd{std::string(status), std::string(detail)};
  }
  on_target_gone();
}

std::optional<PageTarget::RendererEnd> PageTarget::take_renderer_end() {
  if (!renderer_end_ || renderer_end_taken_) return std::nullopt;
  renderer_end_taken_ = true;
  return renderer_end_;
}

void PageTarget::on_target_gone() {
  if (beginner_.cancel()) client_.forget(in_flight_id_);
  open_ = false;
  state_->loading = false;
  unacked_.clear();
}

void PageTarget::on_screencast_frame(const simdjson::dom::element& params) {
  int64_t ack_id = 0;
  if (params["sessionId"].get(ack_id) == SUCCESS) unacked_.push_back(ack_id);
  std::string_view data;
  if (!open_ || params["data"].get(data) != SUCCESS) return;
  double timestamp = 0;
  if (params["metadata"]["timestamp"].get(timestamp) == SUCCESS) {
    if (timestamp < last_frame_timestamp_) return;
    last_frame_timestamp_ = timestamp;
  }
  const bool changed = data != last_screencast_data_;
  last_screencast_data_.assign(data);
  if (!capture_.on_screencast_frame(changed)) return;
  pipeline_.submit(data, PngAlpha::kPremultiplied, FramePipeline::Compare::kKeep);
}

void PageTarget::on_begun_frame(Clock::time_point now) {
  state_->frame_answered = false;
  if (!begun_with_screenshot_) {
    capture_.on_answer(state_->frame_damaged, now);
    return;
  }
  if (state_->screenshot.empty()) return;  // refused, or a page between two renderers
  // The browser encodes each capture afresh; an unchanged page gives the same bytes, and CEF
  // paints only on change.
  const bool changed = state_->screenshot != last_screenshot_data_;
  const bool after_screencast = capture_.last_out_was_screencast();
  if (!capture_.on_screenshot(changed, now)) return;
  last_screenshot_data_.swap(state_->screenshot);
  pipeline_.submit(
      last_screenshot_data_, PngAlpha::kStraight,
      after_screencast ? FramePipeline::Compare::kDropIfSame : FramePipeline::Compare::kNone);
}

void PageTarget::arm_next_frame() {
  begun_with_screenshot_ = capture_.screenshots();
  // The frame after the last one begun; the very first goes out at once.
  const int64_t last = beginner_.last_sent_index();
  const int64_t earliest = last < 0 ? grid_.index_at(Clock::now()) : last + 1;
  const int64_t id = client_.reserve([state = state_](const DevToolsReply& reply) {
    state->frame_in_flight = false;
    state->frame_answered = true;
    state->frame_damaged = false;
    state->screenshot.clear();
    if (!reply.result) return;  // refused, as while a navigation swaps the page's renderer
    bool damaged = false;
    if ((*reply.result)["hasDamage"].get(damaged) == SUCCESS) state->frame_damaged = damaged;
    std::string_view data;
    if ((*reply.result)["screenshotData"].get(data) == SUCCESS) state->screenshot.assign(data);
  });
  state_->frame_in_flight = true;
  in_flight_id_ = id;
  beginner_.arm(earliest, [&client = client_, id, session = session_id_,
                           screenshot = begun_with_screenshot_,
                           period = grid_.period()](Clock::time_point frame_time) {
    // The browser's frame times are milliseconds of the same monotonic clock as ours.
    const auto as_ms = [](auto duration) {
      return std::chrono::duration<double, std::milli>(duration).count();
    };
    char params[200];
    std::snprintf(params, sizeof params,
                  "{\"frameTimeTicks\":%.6f,\"interval\":%.6f,\"noDisplayUpdates\":false%s}",
                  as_ms(frame_time.time_since_epoch()), as_ms(period),
                  screenshot ? R"(,"screenshot":{"format":"png","optimizeForSpeed":true})" : "");
    client.send_reserved(id, "HeadlessExperimental.beginFrame", params, session);
  });
}

void PageTarget::pump(Clock::time_point now) {
  if (!open_) return;
  if (state_->screencast_retry_at && now >= *state_->screencast_retry_at) start_screencast();
  // The browser holds the page's answers while a navigation waits for its new document.
  if (state_->between_documents) state_->answers.hold(now);
  if (state_->answers.ask_due(now)) {
    state_->answers.asked(now);
    send_session("Runtime.evaluate", std::string(kAnswerQuestion),
                 [state = state_](const DevToolsReply&) { state->answers.answered(); });
  }
  if (state_->frame_answered) on_begun_frame(now);
  capture_.on_time(now);
  if (capture_.wants_screencast() != screencast_on_) {
    if (screencast_on_) {
      stop_screencast();
    } else {
      start_screencast();
    }
  }
  if (hidden_) return;
  while (!unacked_.empty()) {
    send_session("Page.screencastFrameAck",
                 "{\"sessionId\":" + std::to_string(unacked_.front()) + "}");
    unacked_.pop_front();
  }
  if (!state_->frame_in_flight && capture_.may_begin()) arm_next_frame();
}

std::optional<bool> PageTarget::take_answering(Clock::time_point now) {
  if (!open_) return std::nullopt;
  return state_->answers.take_change(now);
}

void PageTarget::end_renderer() {
  // Handled as it arrives, even while the page's script runs.
  if (open_) send_session("Page.crash", "{}");
}

std::vector<ConsoleEntry> PageTarget::take_console() {
  std::vector<ConsoleEntry> out;
  out.swap(state_->console);
  return out;
}

std::unique_ptr<DecodedFrame> PageTarget::take_frame() {
  if (!open_ || hidden_) return nullptr;
  return pipeline_.take();
}

void PageTarget::recycle_frame(std::unique_ptr<DecodedFrame> frame) {
  pipeline_.recycle(std::move(frame));
}

void PageTarget::execute_script(std::string_view code, std::string_view script_url,
                                int start_line) {
  if (!open_) return;
  std::string expression(code);
  if (!script_url.empty()) {
    expression += "\n//# sourceURL=";
    expression += script_url;
  }
  std::vector<std::string> pieces = script_in_pieces(expression);
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    send_session("Runtime.evaluate",
                 "{\"expression\":" + json_string(pieces[i]) + ",\"silent\":true}");
  }
  send_session(
      "Runtime.evaluate",
      "{\"expression\":" + json_string(pieces.back()) + ",\"awaitPromise\":false}",
      [state = state_, url = std::string(script_url), start_line](const DevToolsReply& reply) {
        simdjson::dom::element details;
        if (!reply.result || (*reply.result)["exceptionDetails"].get(details) != SUCCESS) {
          return;
        }
        ConsoleEntry entry = exception_entry(details);
        if (!url.empty()) entry.source = url;
        if (entry.line > 0) entry.line += start_line > 0 ? start_line - 1 : 0;
        state->console.push_back(std::move(entry));
      });
}

void PageTarget::close() {
  if (!open_) return;
  client_.send("Target.closeTarget", "{\"targetId\":" + json_string(target_id_) + "}");
  on_target_gone();
}

}  // namespace qv::chromium
