// A book of the later EPWING layout from the book builder, whose colour
// graphics and sound live in files of their own; for the book-mode tests
// and, through mkbook --media-book, the interop tests.
//
// CATALOGS, of version 2, names two subbooks in the one directory MEDIA.
// The first has the text file HONMON2, the graphic file HONMONG and the
// sound file HONMONS. The second has the text file HONMON3, as HONMON3.org
// beside a stale HONMON3 with the catalog's hint saying compressed, as
// ebunzip leaves a book, and HONMONG for both its graphics and its sound.
// The media block numbers lie inside, between and past the text files'
// components, so that a position translated through the text file's plan
// reads other data. Each text file's directory has a 0xD2 row for the
// graphic file; HONMON2 also a 0xD8 row naming the sound header in
// HONMONS, which its first sound needs.
#pragma once

#include <string>

namespace bookbuilder {

// Writes the book into `directory` (made if missing).
void write_media_book(const std::string& directory);

}  // namespace bookbuilder
