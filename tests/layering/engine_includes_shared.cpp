// Compiled with exactly what an engine library sees: the shared base, the C API seam and the
// engines' common shell are all there.
#include "base/status.h"
#include "capi/cef_capi.h"
#include "capi/ref_counting.h"
#include "common/engine_shell.h"
