// The component kind table and removal lists: which IDs a "-d" list removes.
#include "plan/kind_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace trimbook {
namespace {

// Checks how component IDs from 0x00 to 0xFF map to a kind and an index type, and which of them a
// RemovalSet keeps. A default-built set and one parsed from a list start out differently: the
// default drops 0x03, while an empty list drops nothing that has a row. Parsed sets go through
// removed_ids and are compared with vectors built by range and join. The tests share no state, so
// their order is free.
constexpr ComponentKind kNoKind = ComponentKind::kNone;
constexpr ComponentKind kText = ComponentKind::kText;
constexpr ComponentKind kIndex = ComponentKind::kIndex;
constexpr ComponentKind kData = ComponentKind::kData;
constexpr ComponentKind kMultiSearch = ComponentKind::kMultiSearch;

class KindTableTest : public ::testing::Test {
 protected:
  // The IDs (among those with a row) that the set removes.
  static std::vector<unsigned> removed_ids(const RemovalSet& set) {
    std::vector<unsigned> ids;
    for (unsigned id = 0; id < 256; ++id) {
      // An ID without a row, such as 0xFE, is not kept even by the default set, so without the
      // kind test it would show up as removed.
      if (component_kind(id) != ComponentKind::kNone && !set.keeps(id)) {
        ids.push_back(id);
      }
    }
    return ids;
  }
  static std::vector<unsigned> range(unsigned first, unsigned last) {
    std::vector<unsigned> ids;
    for (unsigned id = first; id <= last; ++id) ids.push_back(id);
    return ids;
  }
  static std::vector<unsigned> join(std::vector<std::vector<unsigned>> parts) {
    std::vector<unsigned> ids;
    for (auto& part : parts) ids.insert(ids.end(), part.begin(), part.end());
    // removed_ids yields ascending IDs and the vectors are compared in order, so the parts must be
    // sorted. Duplicates stay, so parts must not overlap.
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

TEST_F(KindTableTest, DefaultSetKeepsTheMainTextsIndexesAndFonts) {
  for (unsigned id = 0; id < 256; ++id) {
    bool kept = (id <= 0x09 && id != 0x03) || (id >= 0x70 && id <= 0x72) ||
                (id >= 0x90 && id <= 0x92) || (id >= 0xF1 && id <= 0xF8);
    EXPECT_EQ(RemovalSet().keeps(id), kept) << std::hex << id;
  }
}

TEST_F(KindTableTest, KindsAndIndexTypesByFirstMatchingRow) {
  struct Case {
    unsigned id;
    ComponentKind kind;
    uint8_t index_type;
  };
  // Index type 0 does not mean "not an index": 0xA2 is kIndex with type 0.
  const Case cases[] = {
      {0x00, kText, 0},  {0x0C, kText, 0},   {0x2F, kText, 0},
      {0x30, kIndex, 1}, {0x31, kNoKind, 0}, {0x60, kIndex, 1},
      {0x71, kIndex, 2}, {0x7F, kIndex, 2},  {0x80, kIndex, 3},
      {0x8F, kIndex, 3}, {0x9A, kIndex, 2},  {0xA1, kIndex, 4},
      {0xA2, kIndex, 0}, {0xBF, kIndex, 0},  {0xC0, kNoKind, 0},
      {0xD5, kData, 0},  {0xE0, kData, 0},   {0xE1, kNoKind, 0},
      {0xF8, kData, 0},  {0xFE, kNoKind, 0}, {0xFF, kMultiSearch, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(component_kind(c.id), c.kind) << std::hex << c.id;
    EXPECT_EQ(component_index_type(c.id), c.index_type) << std::hex << c.id;
  }
  EXPECT_FALSE(RemovalSet().keeps(0xFE));
}

TEST_F(KindTableTest, RemovalListsClearEveryRowTheyMeet) {
  struct Case {
    const char* list;
    std::vector<unsigned> removed;
  };
  const std::vector<unsigned> own_rows_0x_2x = {
      0x00, 0x01, 0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
      0x0A, 0x0B, 0x0D, 0x0F, 0x20, 0x21, 0x23, 0x24};
  // IDs up to 0x2F that only the wide row covers, 30 in all: 48 less the 17 listed and 0x03, which
  // has its own row too.
  std::vector<unsigned> without_own_rows;
  for (unsigned id = 0; id <= 0x2F; ++id) {
    if (id != 0x03 && std::find(own_rows_0x_2x.begin(), own_rows_0x_2x.end(),
                                id) == own_rows_0x_2x.end()) {
      without_own_rows.push_back(id);
    }
  }
  // Naming 70 clears that ID's own row and the wide one, so 0x73 to 0x7F go while 0x71 and 0x72
  // stay. The reversed 72-70 meets only the wide row.
  const Case cases[] = {
      {"", {}},
      {"F5", {0xF5}},
      {"70", join({{0x70}, range(0x73, 0x7F)})},
      {"73", range(0x73, 0x7F)},
      {"72-70", range(0x73, 0x7F)},
      {"03", join({{0x03}, without_own_rows})},
      {"0a,0B,", join({{0x0A, 0x0B}, without_own_rows})},
      {"0a0b", join({{0x0A, 0x0B}, without_own_rows})},
      // Both IDs lie in the range row 0xD0-0xDF, which goes too.
      {"d2,D8", range(0xD2, 0xDF)},
      {"F1-F3", {0xF1, 0xF2, 0xF3}},
  };
  for (const Case& c : cases) {
    std::optional<RemovalSet> set = RemovalSet::from_id_list(c.list);
    ASSERT_TRUE(set.has_value()) << c.list;
    EXPECT_EQ(removed_ids(*set), c.removed) << "list " << c.list;
  }
  std::optional<RemovalSet> all = RemovalSet::from_id_list("00-FF");
  ASSERT_TRUE(all.has_value());
  // Asks keeps directly, as removed_ids would skip IDs without a row.
  for (unsigned id = 0; id < 256; ++id) EXPECT_FALSE(all->keeps(id));
}

TEST_F(KindTableTest, MalformedListsAreRefused) {
  // A trailing comma is accepted above; a leading or doubled one is not.
  for (const char* list : {"0a,,0b", "0a;0b", "0", "0a0", " 0a", ",0a", "0a-",
                           "0a-1", "0x", "g0"}) {
    EXPECT_FALSE(RemovalSet::from_id_list(list).has_value()) << list;
  }
}

TEST_F(KindTableTest, HexPairNeedsTwoDigits) {
  EXPECT_EQ(hex_pair("fF"), 255);
  EXPECT_EQ(hex_pair("09"), 9);
  // -1 lies outside 0 to 255, so failure cannot be mistaken for a value.
  EXPECT_EQ(hex_pair("A"), -1);
  EXPECT_EQ(hex_pair("0G"), -1);
  EXPECT_EQ(hex_pair(""), -1);
}

}  // namespace
}  // namespace trimbook
