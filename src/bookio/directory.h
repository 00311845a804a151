// Reading and writing the book's directory (format/book_directory.h) through
// the block reader and writer.
#pragma once

#include <cstdint>
#include <optional>

#include "format/book_directory.h"

namespace trimbook {

class BlockReader;
class BlockWriter;

// Reads the directory at block d and every multi-search table it names.
// None when a block cannot be reached or read, or when the file ends inside
// a record. Counts are never trusted beyond the bytes the file really holds:
// no record is made for bytes the file does not have.
std::optional<BookDirectory> read_directory(BlockReader& reader,
                                            uint32_t directory_block);

// Writes the directory to block d and each multi-search table to the start
// block of its entry; the rest of each of those blocks is zero bytes. false
// when a seek or flush fails, or when the directory or a table would not fit
// its one block.
[[nodiscard]] bool write_directory(BlockWriter& writer,
                                   const BookDirectory& directory,
                                   uint32_t directory_block);

// The 2048 bytes of the directory's block and of a multi-search table's
// block, as write_directory writes them (what does not fit is left out).
std::vector<uint8_t> directory_block_bytes(const BookDirectory& directory);
std::vector<uint8_t> multi_search_block_bytes(const MultiSearchTable& table);

}  // namespace trimbook
