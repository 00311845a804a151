// The version both programs give in their usage text and for "--version":
// the project's version, which the build defines as TRIMBOOK_VERSION.
#pragma once

#ifndef TRIMBOOK_VERSION
#error "TRIMBOOK_VERSION must be defined by the build"
#endif

namespace trimbook {

inline constexpr char kVersion[] = TRIMBOOK_VERSION;
inline constexpr char kVersionDate[] = "1999/01/12";

}  // namespace trimbook
