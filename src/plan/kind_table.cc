#include "plan/kind_table.h"

namespace trimbook {

namespace {

constexpr ComponentKind kText = ComponentKind::kText;
constexpr ComponentKind kIndex = ComponentKind::kIndex;
constexpr ComponentKind kData = ComponentKind::kData;
constexpr ComponentKind kMultiSearch = ComponentKind::kMultiSearch;

// The keep column is the default removal set.
constexpr ComponentKindRow kDefaultRows[kKindTableRows] = {
    {0x00, 0x00, 1, kText, 0},        {0x01, 0x01, 1, kText, 0},
    {0x02, 0x02, 1, kText, 0},        {0x03, 0x03, 0, kText, 0},
    {0x04, 0x04, 1, kText, 0},        {0x05, 0x05, 1, kText, 0},
    {0x06, 0x06, 1, kText, 0},        {0x07, 0x07, 1, kText, 0},
    {0x08, 0x08, 1, kText, 0},        {0x09, 0x09, 1, kText, 0},
    {0x0A, 0x0A, 0, kText, 0},        {0x0B, 0x0B, 0, kText, 0},
    {0x0D, 0x0D, 0, kText, 0},        {0x0F, 0x0F, 0, kText, 0},
    {0x20, 0x20, 0, kText, 0},        {0x21, 0x21, 0, kText, 0},
    {0x23, 0x23, 0, kText, 0},        {0x24, 0x24, 0, kText, 0},
    {0x30, 0x30, 0, kIndex, 1},       {0x40, 0x40, 0, kIndex, 1},
    {0x50, 0x50, 0, kIndex, 1},       {0x60, 0x60, 0, kIndex, 1},
    {0x70, 0x70, 1, kIndex, 2},       {0x71, 0x71, 1, kIndex, 2},
    {0x72, 0x72, 1, kIndex, 2},       {0x80, 0x80, 0, kIndex, 3},
    {0x81, 0x81, 0, kIndex, 3},       {0x90, 0x90, 1, kIndex, 2},
    {0x91, 0x91, 1, kIndex, 2},       {0x92, 0x92, 1, kIndex, 2},
    {0xA0, 0xA0, 0, kIndex, 4},       {0xA1, 0xA1, 0, kIndex, 4},
    {0xB0, 0xB0, 0, kIndex, 0},       {0xB1, 0xB1, 0, kIndex, 0},
    {0xD0, 0xD0, 0, kData, 0},        {0xD1, 0xD1, 0, kData, 0},
    {0xD2, 0xD2, 0, kData, 0},        {0xD8, 0xD8, 0, kData, 0},
    {0xE0, 0xE0, 0, kData, 0},        {0xF0, 0xF0, 0, kData, 0},
    {0xF1, 0xF1, 1, kData, 0},        {0xF2, 0xF2, 1, kData, 0},
    {0xF3, 0xF3, 1, kData, 0},        {0xF4, 0xF4, 1, kData, 0},
    {0xF5, 0xF5, 1, kData, 0},        {0xF6, 0xF6, 1, kData, 0},
    {0xF7, 0xF7, 1, kData, 0},        {0xF8, 0xF8, 1, kData, 0},
    {0xFF, 0xFF, 0, kMultiSearch, 0}, {0x00, 0x2F, 0, kText, 0},
    {0x70, 0x7F, 0, kIndex, 2},       {0x80, 0x8F, 0, kIndex, 3},
    {0x90, 0x9F, 0, kIndex, 2},       {0xA0, 0xBF, 0, kIndex, 0},
    {0xD0, 0xDF, 0, kData, 0},
};

// The row index of the first row whose range holds the ID, or -1.
int find_row(unsigned id) {
  // Order matters: 0x70 stops at its own row, 0x73 falls through to the range 0x70-0x7F, and 0xC0
  // finds no row.
  for (int i = 0; i < kKindTableRows; ++i) {
    if (kDefaultRows[i].first_id <= id && id <= kDefaultRows[i].last_id) {
      return i;
    }
  }
  return -1;
}

// A row is selected by an item when their ID ranges share at least one ID.
bool row_meets(const ComponentKindRow& row, int low, int high) {
  // With low above high, as in 05-03, only a row that spans both ends is met: 0x00-0x2F is, the
  // rows 0x03, 0x04 and 0x05 are not.
  return row.first_id <= high && row.last_id >= low;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// The index must be from 0 to kKindTableRows - 1; it is not checked.
const ComponentKindRow& kind_table_row(int index) {
  return kDefaultRows[index];
}

ComponentKind component_kind(unsigned id) {
  int row = find_row(id);
  return row < 0 ? ComponentKind::kNone : kDefaultRows[row].kind;
}

// Gives 0 for an ID without a row, for one that is no Index, and for an Index such as 0xB0 without
// a handled layout; component_kind tells them apart.
uint8_t component_index_type(unsigned id) {
  int row = find_row(id);
  return row < 0 ? 0 : kDefaultRows[row].index_type;
}

ComponentKind copied_as(unsigned id) {
  const ComponentKind kind = component_kind(id);
  return kind == kMultiSearch ? kData : kind;
}

RemovalSet::RemovalSet() {
  for (int i = 0; i < kKindTableRows; ++i) {
    keep_[static_cast<size_t>(i)] = kDefaultRows[i].kept_by_default;
  }
}

bool RemovalSet::keeps(unsigned id) const {
  int row = find_row(id);
  return row >= 0 && keep_[static_cast<size_t>(row)];
}

void RemovalSet::remove(unsigned id) {
  int row = find_row(id);
  // Clears the deciding row only: removing 0x70 leaves the range row 0x70-0x7F kept, whereas the
  // list item "70" clears both.
  if (row >= 0) keep_[static_cast<size_t>(row)] = false;
}

void RemovalSet::retain(unsigned id) {
  int row = find_row(id);
  if (row >= 0) keep_[static_cast<size_t>(row)] = true;
}

bool id_list_item_removes(const IdListItem& item, unsigned id) {
  const int row = find_row(id);
  // The ID itself need not lie in the item: item 70 removes 0x73 as well, because it meets the
  // range row that decides 0x73.
  return row >= 0 && row_meets(kDefaultRows[row], item.low, item.high);
}

int hex_pair(const char* text) {
  int high = hex_digit(text[0]);
  // The second character is read only after a valid first one, so a text that ends early is not
  // read past its terminator.
  if (high < 0) return -1;
  int low = hex_digit(text[1]);
  if (low < 0) return -1;
  return high * 16 + low;
}

std::optional<RemovalSet> RemovalSet::from_id_list(
    const char* text, std::vector<IdListItem>* items) {
  RemovalSet set;
  // Overwrites the default flags from the constructor, so that the list alone decides.
  set.keep_.fill(true);
  const char* p = text;
  while (*p != '\0') {
    const char* item_start = p;
    int low = hex_pair(p);
    if (low < 0) return std::nullopt;
    p += 2;
    int high = low;
    if (*p == '-') {
      ++p;
      high = hex_pair(p);
      if (high < 0) return std::nullopt;
      p += 2;
    }
    for (int i = 0; i < kKindTableRows; ++i) {
      if (row_meets(kDefaultRows[i], low, high)) {
        set.keep_[static_cast<size_t>(i)] = false;
      }
    }
    if (items != nullptr) {
      // In "01,70-72" the second item gets offset 3 and length 5; the comma belongs to neither
      // item.
      items->push_back(IdListItem{static_cast<uint8_t>(low),
                                  static_cast<uint8_t>(high),
                                  static_cast<uint16_t>(item_start - text),
                                  static_cast<uint16_t>(p - item_start)});
    }
    // The comma is optional, so "0102" reads as two items and a trailing comma is accepted, but
    // "01,,02" fails at the next hex_pair.
    if (*p == ',') ++p;
  }
  return set;
}

}  // namespace trimbook
