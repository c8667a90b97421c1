#include "core/page_view.h"

#include <wpe/fdo.h>

#include <utility>

#include "capi/windowless_frame_rate.h"
#include "child_hook/child_hook_env.h"
#include "core/console_script.h"
#include "core/environment_update.h"
#include "core/frame_clock_script.h"
#include "core/keyframe_easing_script.h"
#include "core/script_text.h"

namespace qv::webkit {
namespace {

constexpr uint32_t kActive = wpe_view_activity_state_visible | wpe_view_activity_state_focused |
                             wpe_view_activity_state_in_window;

const wpe_view_backend_exportable_fdo_client& export_client(
    void (*export_shm)(void*, wpe_fdo_shm_exported_buffer*)) {
  static const wpe_view_backend_exportable_fdo_client client = {
      .export_buffer_resource = nullptr,
      .export_dmabuf_resource = nullptr,
      .export_shm_buffer = export_shm,
      ._wpe_reserved0 = nullptr,
      ._wpe_reserved1 = nullptr,
  };
  return client;
}

void on_script_finished(GObject* view, GAsyncResult* result, gpointer /*unused*/) {
  GError* error = nullptr;
  WebKitJavascriptResult* value =
      webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A command's value and its exceptions concern nobody: the page reports what it wants through
  // its console.
  if (value != nullptr) webkit_javascript_result_unref(value);
  if (error != nullptr) g_error_free(error);
}

WebKitSettings* view_settings() {
  WebKitSettings* settings = webkit_settings_new();
  // Standard output carries frames and nothing else.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // A page that names no charset is read as UTF-8, as the Chromium engine reads it.
  webkit_settings_set_default_charset(settings, "UTF-8");
  return settings;
}

}  // namespace

// What the backend's export callback reaches: the view while it lives, then nothing. It goes with
// the backend, which WebKit may keep a little longer than the view object itself.
struct PageView::ExportSink {
  PageView* page = nullptr;
  wpe_view_backend_exportable_fdo* exportable = nullptr;
};

void PageView::destroy_sink(gpointer data) {
  auto* sink = static_cast<ExportSink*>(data);
  wpe_view_backend_exportable_fdo_destroy(sink->exportable);
  delete sink;
}

// What an answer about the document's ready state belongs to.
struct PageView::ReadyStateQuestion {
  PageView* page;
  uint64_t navigation;
};

PageView::PageView(const ViewOptions& options) : options_(options), pacer_(options.frame_rate) {}

base::Result<std::unique_ptr<PageView>> PageView::create(WebKitWebContext* context,
                                                         const ViewOptions& options) {
  if (options.width <= 0 || options.height <= 0) {
    return base::Status::failure("view size must be positive");
  }
  std::unique_ptr<PageView> self(new PageView(options));
  const auto width = static_cast<uint32_t>(options.width);
  const auto height = static_cast<uint32_t>(options.height);
  auto* sink = new ExportSink{self.get(), nullptr};
  sink->exportable = wpe_view_backend_exportable_fdo_create(
      &export_client(&PageView::on_export_shm_buffer), sink, width, height);
  if (sink->exportable == nullptr) {
    delete sink;
    return base::Status::failure("no view backend");
  }
  self->sink_ = sink;
  self->exportable_ = sink->exportable;
  wpe_view_backend* backend = wpe_view_backend_exportable_fdo_get_view_backend(self->exportable_);
  // The web view's backend owns the exportable and the sink from here on.
  WebKitWebViewBackend* view_backend =
      webkit_web_view_backend_new(backend, &PageView::destroy_sink, sink);

  self->content_ = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(console_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(self->content_, script);
  webkit_user_script_unref(script);
  const std::string frame_clock = frame_clock_script(options.frame_rate);
  script = webkit_user_script_new(frame_clock.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(self->content_, script);
  webkit_user_script_unref(script);
  script = webkit_user_script_new(keyframe_easing_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(self->content_, script);
  webkit_user_script_unref(script);
  // A graphic never wants scrollbars, not even the overlay ones WebKit shows while a page that
  // overflows settles.
  WebKitUserStyleSheet* style = webkit_user_style_sheet_new(
      "::-webkit-scrollbar { display: none !important; }", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(self->content_, style);
  webkit_user_style_sheet_unref(style);
  g_signal_connect(self->content_,
                   (std::string("script-message-received::") + kConsoleHandlerName).c_str(),
                   G_CALLBACK(&PageView::on_console_posted), self.get());
  webkit_user_content_manager_register_script_message_handler(self->content_, kConsoleHandlerName);
  g_signal_connect(self->content_,
                   (std::string("script-message-received::") + kLoadedHandlerName).c_str(),
                   G_CALLBACK(&PageView::on_load_event), self.get());
  webkit_user_content_manager_register_script_message_handler(self->content_, kLoadedHandlerName);
  self->pending_ = g_cancellable_new();

  // The view's web process starts with it and puts its compositor's clock on this view's frame
  // grid (child_hook/compositor_timing.cpp).
  set_environment_at_once(
      {{kChildHookFrameRateVariable,
        std::to_string(capi::windowless_frame_rate_in_use(options.frame_rate))}});
  WebKitSettings* settings = view_settings();
  // Media starts by itself, as a graphic's video expects, whether or not it has sound.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  self->view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "backend", view_backend, "web-context", context, "user-content-manager",
      self->content_, "settings", settings, "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  if (self->view_ == nullptr) return base::Status::failure("no web view");
  // The host renders pictures only: a page's sound goes nowhere, and no audio device is needed.
  webkit_web_view_set_is_muted(self->view_, TRUE);

  WebKitColor transparent{0.0, 0.0, 0.0, 0.0};
  webkit_web_view_set_background_color(self->view_, &transparent);
  wpe_view_backend_dispatch_set_size(backend, width, height);
  wpe_view_backend_add_activity_state(backend, kActive);

  g_signal_connect(self->view_, "load-changed", G_CALLBACK(&PageView::on_load_changed), self.get());
  g_signal_connect(self->view_, "web-process-terminated",
                   G_CALLBACK(&PageView::on_web_process_terminated), self.get());
  g_signal_connect(self->view_, "script-dialog", G_CALLBACK(&PageView::on_script_dialog),
                   self.get());
  g_signal_connect(self->view_, "load-failed", G_CALLBACK(&PageView::on_load_failed), self.get());

  webkit_web_view_load_uri(self->view_, options.url.empty() ? "about:blank" : options.url.c_str());
  return self;
}

PageView::~PageView() {
  // Frames go back to the backend before the view (and with it the backend) goes.
  held_.reset();
  if (sink_ != nullptr) sink_->page = nullptr;
  if (view_ != nullptr) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
  }
  if (content_ != nullptr) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
  if (pending_ != nullptr) {
    // Answers still on their way find the cancellation and leave this object alone.
    g_cancellable_cancel(pending_);
    g_object_unref(pending_);
  }
}

void PageView::run_script(const std::string& code) {
  if (terminated_ || view_ == nullptr) return;
  const std::string script = without_nul(code);
  webkit_web_view_run_javascript(view_, script.c_str(), nullptr, &on_script_finished, nullptr);
}

void PageView::end_web_process() {
  if (view_ == nullptr || terminated_) return;
  terminated_ = true;
  held_.reset();
  webkit_web_view_terminate_web_process(view_);
}

void PageView::terminate_web_process() {
  if (view_ != nullptr && !terminated_) webkit_web_view_terminate_web_process(view_);
}

std::optional<bool> PageView::take_answering(Clock::time_point now) {
  if (terminated_ || view_ == nullptr) return std::nullopt;
  if (answers_.ask_due(now)) {
    // The smallest question the page's main thread must answer itself: a page caught in a
    // script that never returns leaves it waiting.
    answers_.asked(now);
    webkit_web_view_run_javascript(view_, "0", pending_, &PageView::on_answer, this);
  }
  return answers_.take_change(now);
}

void PageView::on_answer(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  WebKitJavascriptResult* value =
      webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) webkit_javascript_result_unref(value);
  const bool cancelled =
      error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error != nullptr) g_error_free(error);
  // Cancelled: the view is gone. Any other error is an answer too (the page could not run it).
  if (!cancelled) static_cast<PageView*>(self)->answers_.answered();
}

std::unique_ptr<ExportedFrame> PageView::take_frame(Clock::time_point now) {
  if (hidden_) return nullptr;
  // The next frame starts before this one is written, so rendering overlaps the write.
  if (!terminated_ && pacer_.pump(now)) {
    wpe_view_backend_exportable_fdo_dispatch_frame_complete(exportable_);
  }
  return std::move(held_);
}

void PageView::on_export_shm_buffer(void* data, wpe_fdo_shm_exported_buffer* buffer) {
  auto* sink = static_cast<ExportSink*>(data);
  if (sink->page != nullptr) {
    sink->page->accept_buffer(buffer);
    return;
  }
  wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(sink->exportable, buffer);
  wpe_view_backend_exportable_fdo_dispatch_frame_complete(sink->exportable);
}

void PageView::accept_buffer(wpe_fdo_shm_exported_buffer* buffer) {
  wl_shm_buffer* shm = wpe_fdo_shm_exported_buffer_get_shm_buffer(buffer);
  ShmLayout layout;
  if (shm != nullptr) {
    layout.format = wl_shm_buffer_get_format(shm);
    layout.width = wl_shm_buffer_get_width(shm);
    layout.height = wl_shm_buffer_get_height(shm);
    layout.stride = wl_shm_buffer_get_stride(shm);
  }
  const FrameVerdict verdict = shm == nullptr
                                   ? FrameVerdict::kWrongFormat
                                   : check_frame(layout, options_.width, options_.height);
  if (terminated_ || !paintable(verdict)) {
    if (!terminated_) ++faulty_buffers_;
    wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(exportable_, buffer);
  } else {
    // The newest frame replaces one that was not taken yet (while the view is hidden or not
    // pumped): that one is given back unpainted.
    held_ = std::make_unique<ExportedFrame>(exportable_, buffer, layout);
  }
  // WebKit renders its next frame once frame-complete is back: at the frame's turn, so that it
  // renders at the rate asked and not as fast as it can; at once when the turn has passed.
  if (terminated_) return;
  if (hidden_) {
    pacer_.owe(Clock::now());
  } else if (pacer_.arrived(Clock::now())) {
    wpe_view_backend_exportable_fdo_dispatch_frame_complete(exportable_);
  }
}

void PageView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      page->load_.started();
      return;
    case WEBKIT_LOAD_FINISHED:
      break;
    default:
      page->load_.progressed();
      return;
  }
  const std::optional<uint64_t> navigation = page->load_.finished();
  if (!navigation) return;
  // The page's load event may have fired already, or may never come (a document the console
  // script does not reach, such as about:blank): the document itself says which.
  webkit_web_view_run_javascript(view, "document.readyState", page->pending_,
                                 &PageView::on_ready_state,
                                 new ReadyStateQuestion{page, *navigation});
}

void PageView::on_ready_state(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<ReadyStateQuestion> question(static_cast<ReadyStateQuestion*>(data));
  GError* error = nullptr;
  WebKitJavascriptResult* value =
      webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool cancelled =
      error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  bool complete = error != nullptr;  // nothing to wait for in a document that cannot answer
  if (value != nullptr) {
    JSCValue* state = webkit_javascript_result_get_js_value(value);
    if (state != nullptr && jsc_value_is_string(state)) {
      gchar* text = jsc_value_to_string(state);
      complete = g_strcmp0(text, "complete") == 0;
      g_free(text);
    }
    webkit_javascript_result_unref(value);
  }
  if (error != nullptr) g_error_free(error);
  if (cancelled) return;  // the view is gone
  PageView* page = question->page;
  page->load_.answered(question->navigation, complete);
}

void PageView::on_load_event(WebKitUserContentManager* /*manager*/,
                             WebKitJavascriptResult* /*result*/, gpointer self) {
  static_cast<PageView*>(self)->load_.load_event();
}

void PageView::on_web_process_terminated(WebKitWebView* /*view*/,
                                         WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  if (page->terminated_) return;
  page->terminated_ = true;
  page->held_.reset();
  // WebKit tells a crash from running out of memory, not a kill from a crash; an end we asked
  // for reads as a kill.
  using engine_common::RendererEndReason;
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      page->termination_ = RendererEndReason::out_of_memory;
      break;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      page->termination_ = RendererEndReason::killed;
      break;
    default:
      page->termination_ = RendererEndReason::crashed;
      break;
  }
}

void PageView::on_console_posted(WebKitUserContentManager* /*manager*/,
                                 WebKitJavascriptResult* result, gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  if (text == nullptr) return;
  if (auto entry = decode_console_message(text)) {
    static_cast<PageView*>(self)->console_.push_back(std::move(*entry));
  }
  g_free(text);
}

gboolean PageView::on_script_dialog(WebKitWebView* /*view*/, WebKitScriptDialog* dialog,
                                    gpointer /*self*/) {
  // Nobody can answer a dialog here: alert returns at once, confirm and prompt decline, and a
  // page being left is left.
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  }
  return TRUE;
}

gboolean PageView::on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/,
                                  gchar* /*uri*/, GError* /*error*/, gpointer /*self*/) {
  // Handled: WebKit shows no error page of its own, and the view stays as empty as the Chromium
  // engine's. The load still ends as failed loads end.
  return TRUE;
}

}  // namespace qv::webkit
