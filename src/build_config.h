// The one compile-time switch of trimbook. The build defines LINE_REMOVAL to
// 0 or 1 for every file; code reads it through kLineRemoval and `if
// constexpr`, so both branches compile in both configurations.
#pragma once

#ifndef LINE_REMOVAL
#error "LINE_REMOVAL must be defined to 0 or 1"
#endif

namespace trimbook {

// On: the fillers are padding codes, the media newline rule applies and "-r"
// removes reference lines. Off: the fillers show a removal marker.
inline constexpr bool kLineRemoval = LINE_REMOVAL != 0;

}  // namespace trimbook
