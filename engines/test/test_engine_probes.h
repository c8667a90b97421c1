// Every slot of the host's client and handlers called once, with stand-in arguments, right after
// the browser is made (the script's probe_slots): each must give back the browser reference it
// was handed and decline what a windowless host does not do. The browser passed is one of the
// test engine's own, so that its count can be read; the handlers are the ones the host gave.
#pragma once

#include "capi/cef_capi.h"

namespace qv::test_engine {

void probe_slots(cef_client_t* client);

}  // namespace qv::test_engine
