// What each component ID is: its ComponentKind, for Index components the
// page layout (IndexType), and whether the default removal set keeps it. One
// fixed table of 55 rows; a lookup takes the first row whose ID range holds
// the ID, so a single-ID row wins over the range row that also holds it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace trimbook {

enum class ComponentKind : uint8_t {
  kNone = 0,  // an ID without a row
  kText = 1,
  kIndex = 2,
  kData = 3,
  kMultiSearch = 4,
};

struct ComponentKindRow {
  uint8_t first_id;
  uint8_t last_id;
  bool kept_by_default;
  ComponentKind kind;
  uint8_t index_type;  // 1 to 4 for the handled page layouts, else 0
};

inline constexpr int kKindTableRows = 55;

// One item of a removal list: an ID or a range, and where it stands in the
// text.
struct IdListItem {
  uint8_t low;
  uint8_t high;  // low for a single ID; may be below low
  uint16_t at;   // offset of its first character in the list
  uint16_t length;
};

const ComponentKindRow& kind_table_row(int index);
ComponentKind component_kind(unsigned id);
uint8_t component_index_type(unsigned id);
// The kind a trim copies a component's blocks as: its own, but Data for
// the multi-search table's own ID named by an item (its blocks are kept as
// they stand). Components copied as one kind and of one IndexType are read
// alike.
ComponentKind copied_as(unsigned id);

// Which rows of the kind table are retained: the removal set of a run.
class RemovalSet {
 public:
  // The default set: the table's own keep flags.
  RemovalSet();
  // A removal list (the text after "-d"): every row is retained except the
  // rows whose range meets an item of the list. None at the first syntax
  // error. With items, also hands back every item of the list in order (as
  // far as the list was read).
  static std::optional<RemovalSet> from_id_list(
      const char* text, std::vector<IdListItem>* items = nullptr);

  // Whether a component with this ID is retained; an ID without a row is
  // not.
  bool keeps(unsigned id) const;
  bool keeps_row(int index) const { return keep_[static_cast<size_t>(index)]; }

  // Removes the row that decides the ID (the font sizes of "-F" take out
  // rows on top of the list).
  void remove(unsigned id);
  // Retains the row that decides the ID ("-G" keeps the colour graphics,
  // compacted, whatever the list says).
  void retain(unsigned id);

 private:
  std::array<bool, kKindTableRows> keep_;
};

// Whether the item, applied to the default table, clears the row that
// decides the keep flag of the ID.
bool id_list_item_removes(const IdListItem& item, unsigned id);

// The value of the two hexadecimal digits at the start of text, or -1.
int hex_pair(const char* text);

}  // namespace trimbook
