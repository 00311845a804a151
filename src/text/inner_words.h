// The inner words of a kept structure (the opaque words of a positional
// structure, the caption of a sound or a colour graphic) hold text of their
// own, and in it structures with book positions. They are rewritten by the
// rules of the text around them, within their bounds, without changing
// their length: what the outer structure spans was fixed by its end-code
// search before.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trimbook {

class BlockTranslator;
struct MediaRules;

// Rewrites in place the n words at `words`: every structure that lies
// whole inside them gets its positions translated, or becomes a filler of
// its own length where its target was removed (or it is always removed),
// and its own inner words follow the same rules. A structure cut by the
// end of the words (a start code without its end code or its operands
// inside them) stays as it stands. Nothing is counted as unknown here.
// Colour graphic and sound positions follow `media`, as in the text around.
// line_removal is the build's LINE_REMOVAL: the fillers and the media
// newline rule follow it.
void rewrite_inner_words(uint8_t* words, size_t n, BlockTranslator& translate,
                         const MediaRules& media, bool line_removal);

}  // namespace trimbook
