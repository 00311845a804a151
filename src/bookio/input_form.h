// Whether a file reads as a book file of the form it was given in, and if
// not, why not and in which other form it does: for the message of a run
// or a report that cannot use it. Nothing here prints.
#pragma once

#include <cstdint>
#include <optional>

#include "bookio/block_reader.h"
#include "format/book_directory.h"
#include "source/input_source.h"

namespace trimbook {

enum class InputFault : uint8_t {
  kNone,               // a book file of that form
  kCannotOpen,         // the system refuses it (system_error), or no file
  kEmpty,              // 0 bytes
  kShorterThanABlock,  // fewer bytes than block 1 takes
  kFormUnread,         // the header of the compressed form does not read
  kCutShort,           // an ebzip file that ends before its last slice
  kNoDirectory,        // block 1 cannot be read as a book directory
  kAllZeros,           // block 1 holds nothing but zeros
  kNoComponent,        // no component of the directory starts in the file
};

struct InputDiagnosis {
  InputFault fault = InputFault::kNone;
  int system_error = 0;  // kCannotOpen: the system's code, 0 for none
  int64_t bytes = 0;     // of the file as it is stored
  uint64_t blocks = 0;   // kNoComponent: of the book as read in that form
  // Another form in which the file does read as a book file, if any.
  std::optional<InputKind> reads_as;
};

// Whether the directory names a component that starts inside a book of
// `blocks` blocks, or one of no blocks: a directory that names none (none at
// all, or every one past the end) is not one of this file.
bool names_component_inside(const BookDirectory& directory, uint64_t blocks);

// Whether the reader, open in `kind`, with the directory it read from block
// 1 (none when that failed), holds a book file of that form: a directory
// with a component inside the file, and for an ebzip file every slice its
// index names. The quick test a run makes before it plans; diagnose_input
// says why not.
bool reads_as_book(const BlockReader& reader, InputKind kind,
                   const std::optional<BookDirectory>& directory);

// Opens the file in `kind` and looks: it opens, an ebzip file holds every
// slice its index names, block 1 reads, is not all zeros and is a directory
// with a component inside the file. For a fault other than kCannotOpen,
// the other forms are tried in turn for reads_as.
InputDiagnosis diagnose_input(const char* path, InputKind kind);

}  // namespace trimbook
