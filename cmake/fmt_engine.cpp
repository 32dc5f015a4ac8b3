// The one instance of fmt's formatting engine that every host file calls
// (see fmt_engine.h).
#include "cmake/fmt_engine.h"

#include <fmt/format.h>

#ifdef DORN_FMT_ENGINE_SIGNATURE
template DORN_FMT_ENGINE_SIGNATURE;
#endif
