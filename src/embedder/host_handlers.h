// The engine callback objects: HostClient hands out the three handlers and declines every other
// handler group; HostRenderHandler reports the view size and turns accepted paints into frame
// records; HostDisplayHandler relays "qv-msg " console messages; HostRequestHandler notes a
// renderer process that ended, for the main loop to end the host, and tells the parent when the
// page stops answering and when it answers again. Each is one allocation whose
// first member is the engine structure, counted atomically from 1 at creation. Every slot other
// than the counting ones runs on the main thread, inside the engine pump, and releases each
// reference-counted object the engine passes in exactly once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "capi/cef_capi.h"
#include "embedder/engine_api.h"
#include "embedder/frame_writer.h"
#include "embedder/renderer_end.h"

namespace qv::embedder {

struct HostRenderHandler {
  qv_render_handler_t qv;  // takes lent paints too
  std::shared_ptr<FrameWriter> frame_writer;
  int32_t width;
  int32_t height;
  std::atomic<uint64_t> ref_count;

  // Takes one reference to the writer; the creation reference belongs to the client.
  static cef_render_handler_t* create(std::shared_ptr<FrameWriter> writer, int32_t width,
                                      int32_t height);
  static void destroy(HostRenderHandler* handler);
};

struct HostDisplayHandler {
  cef_display_handler_t cef;
  const EngineApi* api;  // to read the engine's strings
  std::atomic<uint64_t> ref_count;

  static cef_display_handler_t* create(const EngineApi& api);
  static void destroy(HostDisplayHandler* handler);
};

struct HostRequestHandler {
  cef_request_handler_t cef;
  const EngineApi* api;
  std::shared_ptr<RendererEnd> renderer_end;
  bool unresponsive = false;  // said "page not responding" and not yet that it responds again
  std::atomic<uint64_t> ref_count;

  // Takes one reference to `renderer_end`, which the main loop shares.
  static cef_request_handler_t* create(const EngineApi& api,
                                       std::shared_ptr<RendererEnd> renderer_end);
  static void destroy(HostRequestHandler* handler);
};

struct HostClient {
  cef_client_t cef;
  cef_render_handler_t* render_handler;
  cef_display_handler_t* display_handler;
  cef_request_handler_t* request_handler;
  std::atomic<uint64_t> ref_count;

  // Takes over the creation references of the handlers; destroying the client releases the
  // render handler, then the display handler, then the request handler. Without a request
  // handler (null) the client declines that group too.
  static cef_client_t* create(cef_render_handler_t* render_handler,
                              cef_display_handler_t* display_handler,
                              cef_request_handler_t* request_handler = nullptr);
  static void destroy(HostClient* client);
};

}  // namespace qv::embedder
