// Compiled with exactly what one engine library sees (QV_SIBLING_HEADER names a header of another
// engine). It must not compile: engines share code only through engines/common and shared/.
#include QV_SIBLING_HEADER
