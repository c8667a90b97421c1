// The string conversions now live in qv_engine_common; this header goes with the capi/ split.
#pragma once

#include "common/cef_text.h"

namespace qv::chromium {
using engine_common::to_cef_string;
using engine_common::to_utf8;
}  // namespace qv::chromium
