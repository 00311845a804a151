// The block sources below the block reader: each gives whole 2048-byte
// blocks of the book at a byte offset, or fails. Nothing above this folder
// knows which form a text file has.
#pragma once

#include <cstdint>

#include "fileio/file_access.h"
#include "fileio/worker_pool.h"
#include "source/ebzip_file.h"
#include "source/epwing_file.h"

namespace trimbook {

// Where the input's blocks come from: the book file itself, an
// ebzip-compressed file whose blocks are inflated on the way, or a file in
// the publishers' EPWING compression (up to the fifth version, or the
// sixth) whose pages are decoded on the way. All give whole 2048-byte
// blocks or fail, so the reader above cannot tell them apart.
enum class InputKind : uint8_t { kPlain, kEbzip, kEpwing, kEpwing6 };

struct InputSource {
  InputKind kind = InputKind::kPlain;
  int handle = kNoFile;
  int64_t compressed_size = 0;  // bytes of a compressed file
  ebzip::Reader ebzip;          // kEbzip only
  epwing::Reader epwing;        // kEpwing and kEpwing6 only
};

// The form of a book file given on its own: kEbzip when it starts with the
// ebzip header's magic, else kPlain (also when it cannot be read: the open
// that follows reports that).
InputKind input_kind_of(const char* path);

// Opens the file as open_book_for_reading does; for a compressed kind also
// reads and checks its header (and for the EPWING kinds builds the code).
// false, with nothing left open, on any failure.
bool open_input_source(const char* path, InputKind kind, InputSource* source);
// One whole block of the (decompressed) book from a byte offset.
bool read_source_block(InputSource* source, int64_t offset, uint8_t* block);
// Whether the whole input is as it was made: for kEbzip the header's
// checksum of the original file, reading the slices not read yet; a plain
// file and the EPWING forms have no checksum and pass.
// With a pool, the slices not read yet are read by its workers.
bool verify_input_source(InputSource* source, WorkerPool* pool = nullptr);
// Up to `count` consecutive blocks from a byte offset (a multiple of 2048)
// into dest, with as few reads as the form allows; returns how many arrived
// whole. A block after them may be missing, damaged or just not yet read:
// only read_source_block of that block alone tells. With a pool, the
// slices of an ebzip file are inflated by its workers, straight into dest;
// without one, one after another.
size_t read_source_blocks(InputSource* source, int64_t offset, uint8_t* dest,
                          size_t count, WorkerPool* pool = nullptr);
// Bytes of the (decompressed) book, or 0 when they cannot be told.
int64_t source_size(const InputSource& source);
// Bytes of the book a path holds, decompressed for a compressed kind; -1 when
// it cannot be opened as that kind.
int64_t book_bytes(const char* path, InputKind kind);
// Closes the handle; false when the system refuses the close.
bool close_input_source(InputSource* source);

}  // namespace trimbook
