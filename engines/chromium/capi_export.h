// The exported prototypes now live in qv_engine_common; this header goes with the capi/ split.
#pragma once

#include "common/cef_exports.h"
