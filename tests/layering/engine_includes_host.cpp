// Compiled with exactly what an engine library sees. It must not compile: host code is not
// there to include.
#include "host/entry.h"
