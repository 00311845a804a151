// The version both programs give in their usage text and for "--version".
#pragma once

namespace trimbook {

inline constexpr char kVersion[] = "1.0";
inline constexpr char kVersionDate[] = "1999/01/12";

}  // namespace trimbook
