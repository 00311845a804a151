// The pictures kept of a graphics component that is compacted: the kept
// pictures are written one after another from the component's new first
// block, and a position of a colour graphic structure is translated by the
// picture it names, block and offset, instead of by its block alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "format/book_format.h"

namespace trimbook {

// A picture kept: where it starts in the input, and its bytes ("data", the
// size and the picture) from there.
struct PictureMove {
  uint32_t old_block;
  uint16_t old_offset;
  uint32_t bytes;
  uint64_t new_byte;  // from the component's new first block
};

// A position in the output.
struct PicturePosition {
  uint32_t block;
  uint16_t offset;
};

class PictureMap {
 public:
  PictureMap() = default;
  // `moves` in input order, without two at one position; laid out here.
  PictureMap(uint8_t component_id, uint32_t old_first_block,
             uint32_t old_block_count, std::vector<PictureMove> moves)
      : component_id_(component_id),
        old_first_block_(old_first_block),
        old_block_count_(old_block_count),
        moves_(std::move(moves)) {
    uint64_t at = 0;
    for (PictureMove& move : moves_) {
      move.new_byte = at;
      at += move.bytes;
    }
    bytes_ = at;
  }

  uint8_t component_id() const { return component_id_; }
  uint32_t old_first_block() const { return old_first_block_; }
  uint32_t old_block_count() const { return old_block_count_; }
  const std::vector<PictureMove>& moves() const { return moves_; }
  // The bytes of the kept pictures, and the blocks they fill.
  uint64_t bytes() const { return bytes_; }
  uint32_t block_count() const {
    return static_cast<uint32_t>((bytes_ + kBlockSize - 1) / kBlockSize);
  }

  void place(uint32_t new_first_block) { new_first_block_ = new_first_block; }

  // Whether input block b lies in the compacted component: its positions
  // are translated picture by picture.
  bool covers(uint32_t block) const {
    return block >= old_first_block_ &&
           block - old_first_block_ < old_block_count_;
  }

  // The new position of the kept picture that starts at block:offset of the
  // input; none when no kept picture starts there.
  std::optional<PicturePosition> find(uint32_t block, uint32_t offset) const {
    auto less = [](const PictureMove& move, uint64_t key) {
      return (uint64_t{move.old_block} << 16 | move.old_offset) < key;
    };
    const uint64_t key = uint64_t{block} << 16 | offset;
    auto found = std::lower_bound(moves_.begin(), moves_.end(), key, less);
    if (found == moves_.end() || found->old_block != block ||
        found->old_offset != offset) {
      return std::nullopt;
    }
    return PicturePosition{
        static_cast<uint32_t>(new_first_block_ + found->new_byte / kBlockSize),
        static_cast<uint16_t>(found->new_byte % kBlockSize)};
  }

 private:
  uint8_t component_id_ = 0;
  uint32_t old_first_block_ = 0;
  uint32_t old_block_count_ = 0;
  uint32_t new_first_block_ = 0;
  std::vector<PictureMove> moves_;
  uint64_t bytes_ = 0;
};

}  // namespace trimbook
