// The engine callback objects: HostClient hands out the two handlers and declines every other
// handler group; HostRenderHandler reports the view size and turns accepted paints into frame
// records; HostDisplayHandler relays "qv-msg " console messages. Each is one allocation whose
// first member is the engine structure, counted atomically from 1 at creation. Every slot other
// than the counting ones runs on the main thread, inside the engine pump, and releases each
// reference-counted object the engine passes in exactly once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/cef_capi.h"
#include "engine/frame_writer.h"

namespace qv::engine {

struct HostRenderHandler {
  cef_render_handler_t cef;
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
  std::atomic<uint64_t> ref_count;

  static cef_display_handler_t* create();
  static void destroy(HostDisplayHandler* handler);
};

struct HostClient {
  cef_client_t cef;
  cef_render_handler_t* render_handler;
  cef_display_handler_t* display_handler;
  std::atomic<uint64_t> ref_count;

  // Takes over the creation references of both handlers; destroying the client releases the
  // render handler, then the display handler.
  static cef_client_t* create(cef_render_handler_t* render_handler,
                              cef_display_handler_t* display_handler);
  static void destroy(HostClient* client);
};

}  // namespace qv::engine
