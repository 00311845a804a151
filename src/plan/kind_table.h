// What each component ID is: retained or removed, its ComponentKind, and for
// Index components the page layout (IndexType). One fixed table of 55 rows;
// a lookup takes the first row whose ID range holds the ID, so a single-ID
// row wins over the range row that also holds it.
#pragma once

#include <cstdint>
#include <vector>

namespace trimbook {

enum ComponentKind : int16_t {
  kNoKind = 0,
  kText = 1,
  kIndex = 2,
  kData = 3,
  kMultiSearch = 4,
};

struct ComponentKindRow {
  uint8_t first_id;
  uint8_t last_id;
  int16_t keep;  // 1 retain, 0 remove; the only field that changes
  int16_t kind;
  int16_t index_type;  // 1 to 4 for the handled page layouts, else 0
};

inline constexpr int kKindTableRows = 55;

int16_t component_keep(unsigned id);
int16_t component_kind(unsigned id);
int16_t component_index_type(unsigned id);

// Applies a removal list (the text after "-d"): every keep flag is first set
// to 1, then every row whose range meets an item of the list is cleared. 0
// when the whole list was read, -1 at the first syntax error.
int16_t parse_id_list(const char* text);

// One item of a removal list: an ID or a range, and where it stands in the
// text.
struct IdListItem {
  uint8_t low;
  uint8_t high;  // low for a single ID; may be below low
  uint16_t at;   // offset of its first character in the list
  uint16_t length;
};

// parse_id_list, also handing back every item of the list in order (as far
// as the list was read).
int16_t parse_id_list(const char* text, std::vector<IdListItem>* items);

// Whether the item, applied to the default table, clears the row that
// decides the keep flag of the ID.
bool id_list_item_removes(const IdListItem& item, unsigned id);

// The value of the two hexadecimal digits at the start of text, or -1.
int hex_pair(const char* text);

// Puts the table back to its default keep flags.
void reset_kind_table();

// Read-only view for tests and diagnostics.
const ComponentKindRow& kind_table_row(int index);

}  // namespace trimbook
