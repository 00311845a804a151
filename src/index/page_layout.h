// The layout of index pages, shared by the rewriter and the checker. Every
// block of an Index component is one page: flags, the key length of an upper
// page, the entry count, then the entries back to back. Upper entries are a
// key and a child block; leaf entries a key and references (block and
// offset), laid out as the IndexType and, on group-marked pages, the group
// marker of the entry say.
#pragma once

#include <cstdint>

namespace trimbook {

inline constexpr uint8_t kLeafPage = 0x80;
inline constexpr uint8_t kGroupMarkedPage = 0x10;

inline constexpr uint8_t kSingleEntry = 0x00;
inline constexpr uint8_t kGroupHead = 0x80;
inline constexpr uint8_t kGroupMember = 0x40 | 0x80;

inline constexpr uint16_t kPageHeaderBytes = 4;
inline constexpr uint16_t kReferenceBytes = 6;
inline constexpr uint16_t kChildBlockBytes = 4;
inline constexpr uint16_t kGroupFieldBytes = 2;

// The fields of one leaf entry after its group marker, in on-disk order:
// key length, group fields, key bytes, references.
struct LeafLayout {
  bool key_length;
  uint8_t group_fields;
  uint8_t references;
};

// A leaf entry of a page without group markers.
constexpr LeafLayout plain_leaf_layout(int16_t index_type) {
  return {true, 0, static_cast<uint8_t>(index_type == 1 ? 1 : 2)};
}

// The layout that a group marker selects; false for a marker that no layout
// has.
constexpr bool group_layout(uint8_t marker, int16_t index_type,
                            LeafLayout* layout) {
  const uint8_t references = index_type == 1 ? 1 : 2;
  switch (marker) {
    case kSingleEntry:
      *layout = {true, 0, references};
      return true;
    case kGroupHead:
      if (index_type == 3) {
        *layout = {true, 2, 1};
      } else if (index_type == 4) {
        *layout = {true, 2, 0};
      } else {
        *layout = {true, 1, 0};
      }
      return true;
    case kGroupMember:
      // IndexType 3 and 4 members carry no key: one reference for the
      // keyword index (3), two for IndexType 4.
      if (index_type == 3) {
        *layout = {false, 0, 1};
      } else if (index_type == 4) {
        *layout = {false, 0, 2};
      } else {
        *layout = {true, 0, references};
      }
      return true;
    default:
      return false;
  }
}

}  // namespace trimbook
