/*
 * Compresses whole pages with one prefix code shared by the entire file. A first pass counts byte
 * pairs and quadruples to choose the leaves, a second turns each page into symbols and counts how
 * often each leaf is really used. Those counts become the frequency table, the tree built from
 * that table gives the codes, and the pages are then written as bits behind the header, table and
 * index. Input or output that does not fit the format gives an empty vector.
 */
#include "bookbuilder/epwing_pack.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "source/epwing_file.h"

namespace bookbuilder {

namespace {

namespace epwing = trimbook::epwing;
using epwing::NodeType;

constexpr size_t kPage = 2048;
constexpr size_t kMaxLeaf32 = 64;
constexpr size_t kMaxLeaf16V5 = 1024;

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
}

uint32_t big_endian(const uint8_t* p, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// The `limit` values counted most often (at least twice), most frequent
// first, equal counts by value.
std::vector<uint32_t> most_frequent(const std::map<uint32_t, uint64_t>& counts,
                                    size_t limit) {
  std::vector<std::pair<uint64_t, uint32_t>> ranked;
  for (const auto& [value, count] : counts) {
    if (count >= 2) ranked.push_back({count, value});
  }
  // Breaking ties by value leaves no two elements equal, so the order does not depend on how
  // std::sort treats equals.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<uint32_t> values;
  for (size_t i = 0; i < ranked.size() && i < limit; ++i) {
    values.push_back(ranked[i].second);
  }
  return values;
}

// The type is part of the identity: the byte 0x21 and the pair 0x0021 have the same value but are
// different leaves.
struct Symbol {
  NodeType type;
  uint32_t value;
};

// The code is the low `length` bits, the branch taken at the root being the highest of them.
struct Code {
  uint64_t bits = 0;
  unsigned length = 0;
};

// Where a page's closing zeros start.
size_t data_end(const uint8_t* page) {
  size_t end = kPage;
  while (end > 0 && page[end - 1] == 0) --end;
  return end;
}

}  // namespace

std::vector<uint8_t> epwing_pack(const std::vector<uint8_t>& plain,
                                 PackVersion version) {
  const bool v6 = version == PackVersion::kEpwing6;
  if (plain.empty() || plain.size() % kPage != 0) return {};
  const size_t pages = plain.size() / kPage;

  std::map<uint32_t, uint64_t> pair_counts;
  std::map<uint32_t, uint64_t> quad_counts;
  for (size_t p = 0; p < pages; ++p) {
    const uint8_t* page = plain.data() + p * kPage;
    size_t end = data_end(page);
    // Pairs reaching into the closing zeros are not counted: with end at 5, those at 0 and 2 count
    // and the byte at 4 stays out.
    for (size_t i = 0; i + 2 <= end; i += 2)
      ++pair_counts[big_endian(page + i, 2)];
    if (v6) {
      for (size_t i = 0; i + 4 <= end; i += 4) {
        ++quad_counts[big_endian(page + i, 4)];
      }
    }
  }
  std::vector<uint32_t> leaf32 =
      v6 ? most_frequent(quad_counts, kMaxLeaf32) : std::vector<uint32_t>{};
  std::vector<uint32_t> leaf16 =
      most_frequent(pair_counts, v6 ? epwing::kLeaf16CountV6 : kMaxLeaf16V5);
  std::map<uint32_t, size_t> leaf32_at;
  std::map<uint32_t, size_t> leaf16_at;
  for (size_t i = 0; i < leaf32.size(); ++i) leaf32_at[leaf32[i]] = i;
  for (size_t i = 0; i < leaf16.size(); ++i) leaf16_at[leaf16[i]] = i;
  // The sixth version's table always has 0x400 two-byte leaves: the rest
  // are pairs that never occur.
  for (uint32_t filler = 0; v6 && leaf16.size() < epwing::kLeaf16CountV6;
       ++filler) {
    // Fillers are the smallest values not yet in the table. The coding below looks them up like
    // other leaves, so a pair seen only once may still be coded through one.
    if (leaf16_at.count(filler) == 0) {
      leaf16_at[filler] = leaf16.size();
      leaf16.push_back(filler);
    }
  }

  // Every page as symbols, greedily the longest leaf; then the counts.
  std::vector<std::vector<Symbol>> coded(pages);
  // Counted anew, as pair_counts would be wrong here: a four-byte leaf uses up two pairs, and
  // bytes coded singly shift the places where pairs are looked up.
  std::vector<uint64_t> count32(leaf32.size(), 0);
  std::vector<uint64_t> count16(leaf16.size(), 0);
  std::vector<uint64_t> count8(256, 0);
  for (size_t p = 0; p < pages; ++p) {
    const uint8_t* page = plain.data() + p * kPage;
    size_t end = data_end(page);
    size_t i = 0;
    // Leaves were chosen at aligned places but are matched wherever i stands. If 0x2422 is a leaf
    // and 0x4124 is not, the bytes 41 24 22 become the byte 0x41 and then the pair at the odd
    // place 1.
    while (i < end) {
      if (v6 && i + 4 <= end) {
        auto found = leaf32_at.find(big_endian(page + i, 4));
        if (found != leaf32_at.end()) {
          coded[p].push_back({NodeType::kLeaf32, found->first});
          ++count32[found->second];
          i += 4;
          continue;
        }
      }
      if (i + 2 <= end) {
        auto found = leaf16_at.find(big_endian(page + i, 2));
        if (found != leaf16_at.end()) {
          coded[p].push_back({NodeType::kLeaf16, found->first});
          ++count16[found->second];
          i += 2;
          continue;
        }
      }
      coded[p].push_back({NodeType::kLeaf8, page[i]});
      ++count8[page[i]];
      ++i;
    }
    // In the sixth version a page whose data runs to its last byte gets no end mark; the
    // fifth-version form marks each page.
    if (!v6 || end < kPage) coded[p].push_back({NodeType::kEndOfPage, 256});
  }
  uint64_t most = 1;
  for (uint64_t c : count32) most = std::max(most, c);
  for (uint64_t c : count16) most = std::max(most, c);
  for (uint64_t c : count8) most = std::max(most, c);
  // Frequencies of 1 to 65535, none 0: a leaf without one has no code.
  auto frequency = [most](uint64_t count) -> uint32_t {
    // With most at 131070, a count of 3 scales to 1, and a count of 1 scales to 0 and is raised to
    // 1.
    uint64_t f = most <= 0xFFFF ? count : count * 0xFFFF / most;
    return static_cast<uint32_t>(std::max<uint64_t>(1, f));
  };

  std::vector<uint8_t> table;
  for (size_t i = 0; i < leaf32.size(); ++i) {
    put32(table, leaf32[i]);
    put16(table, frequency(count32[i]));
  }
  for (size_t i = 0; i < leaf16.size(); ++i) {
    put16(table, leaf16[i]);
    put16(table, frequency(count16[i]));
  }
  // Byte leaves carry no value of their own; their place in the table is the value, so all 256 are
  // written, used or not.
  for (uint32_t b = 0; b < 256; ++b) put16(table, frequency(count8[b]));

  epwing::Version reader_version =
      v6 ? epwing::Version::kEpwing6 : epwing::Version::kEpwing;
  // Built from the finished table bytes, not from the counts, so that the codes follow from just
  // what the file will hold.
  std::vector<epwing::Node> tree = epwing::build_tree(epwing::table_leaves(
      reader_version, table.data(), leaf16.size(), leaf32.size()));
  if (tree.empty()) return {};
  std::map<std::pair<NodeType, uint32_t>, Code> codes;
  // The root is the last node. Going to `one` appends a 1 and to `zero` a 0, so below the code 10
  // lie 101 and 100.
  std::vector<std::pair<uint32_t, Code>> stack{{tree.size() - 1, Code{}}};
  while (!stack.empty()) {
    auto [at, code] = stack.back();
    stack.pop_back();
    const epwing::Node& node = tree[at];
    if (node.type != NodeType::kInner) {
      codes[{node.type, node.value}] = code;
      continue;
    }
    // Another bit would push the first one out of the 64-bit field.
    if (code.length == 64) return {};
    stack.push_back({node.one, Code{code.bits << 1 | 1, code.length + 1}});
    stack.push_back({node.zero, Code{code.bits << 1, code.length + 1}});
  }

  std::vector<std::vector<uint8_t>> packed(pages);
  for (size_t p = 0; p < pages; ++p) {
    std::vector<uint8_t>& out = packed[p];
    uint8_t byte = 0;
    int used = 0;
    for (const Symbol& symbol : coded[p]) {
      // A symbol without a leaf in the tree would get an empty code here and vanish silently, so
      // whatever the coding pass pushes must have a leaf.
      const Code& code = codes[{symbol.type, symbol.value}];
      for (unsigned b = code.length; b-- > 0;) {
        const unsigned bit = static_cast<unsigned>((code.bits >> b) & 1u);
        byte = static_cast<uint8_t>((unsigned{byte} << 1) | bit);
        if (++used == 8) {
          out.push_back(byte);
          byte = 0;
          used = 0;
        }
      }
    }
    // Each page starts on a byte of its own; a rest of 101 is filled up with zeros to 0xA0.
    if (used > 0) out.push_back(static_cast<uint8_t>(byte << (8 - used)));
    if (v6) {
      // The byte put in front says 1 for stored and 0 for compressed. It also bounds a
      // sixth-version page at 2049 bytes.
      if (out.size() >= kPage) {
        out.assign(
            plain.begin() + static_cast<std::ptrdiff_t>(p * kPage),
            plain.begin() + static_cast<std::ptrdiff_t>((p + 1) * kPage));
        out.insert(out.begin(), 1);
      } else {
        out.insert(out.begin(), 0);
      }
    }
  }

  const size_t header = epwing::header_size(reader_version);
  const size_t groups = (pages + 15) / 16;
  const size_t index_at = header + table.size();
  const size_t pages_at = index_at + groups * epwing::kIndexGroupSize;
  std::vector<uint8_t> file(header, 0);
  set32(file, 0, static_cast<uint32_t>(index_at));
  set32(file, 4, static_cast<uint32_t>(groups * epwing::kIndexGroupSize));
  set32(file, 8, static_cast<uint32_t>(header));
  set32(file, 12, static_cast<uint32_t>(table.size()));
  file.insert(file.end(), table.begin(), table.end());
  size_t at = pages_at;
  for (size_t g = 0; g < groups; ++g) {
    // A group is a 4-byte file position and 16 two-byte distances from it, 36 bytes in all;
    // kIndexGroupSize must agree, or pages_at points to the wrong place.
    put32(file, static_cast<uint32_t>(at));
    size_t base = at;
    for (size_t k = 0; k < 16; ++k) {
      size_t p = g * 16 + k;
      if (p >= pages) {
        put16(file, 0);
        continue;
      }
      // Fifteen pages of at most 2049 bytes reach only 30735, so this can stop only the
      // fifth-version form, where a page may grow without being stored instead.
      if (at - base > 0xFFFF) return {};
      put16(file, static_cast<uint32_t>(at - base));
      at += packed[p].size();
    }
  }
  // Must keep the order in which `at` advanced above, since the index already holds these
  // positions.
  for (const std::vector<uint8_t>& page : packed) {
    file.insert(file.end(), page.begin(), page.end());
  }
  // Beyond this size the 32-bit positions written above would have lost their high bits.
  if (file.size() > 0xFFFFFFFFu) return {};
  return file;
}

}  // namespace bookbuilder
