// Included ahead of every host source that links fmt (cmake/HostPackages.cmake).
//
// fmt 9 declares no extern instance of its formatting engine, so each file
// that formats into a buffer (fmt::format_to with a back_inserter, as the
// trace and the reports do) compiled its own copy: the format-string parser
// and every integer and floating-point writer, about 80 KB of code and most
// of such a file's compile time. Declared here, it is compiled once, in
// fmt_engine.cpp (the library's exported copy cannot stand in for it: clang
// mangles its signature differently from the GCC that built the library).
#pragma once

#include <fmt/core.h>

#if !defined(FMT_HEADER_ONLY) && FMT_VERSION >= 90000 && FMT_VERSION < 100000
#define DORN_FMT_ENGINE_SIGNATURE                                                       \
  void fmt::detail::vformat_to<char>(fmt::detail::buffer<char>&, fmt::string_view,      \
                                     fmt::basic_format_args<fmt::buffer_context<char>>, \
                                     fmt::detail::locale_ref)
extern template DORN_FMT_ENGINE_SIGNATURE;
#endif
