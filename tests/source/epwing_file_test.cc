// The reader of the publishers' EPWING compression: both versions give back
// every block the packer was given (EB Library reads the packer's files to
// the same bytes, tests/interop), and damage to the compressed file is a
// failed open or a failed read of the page it touches, never other bytes.
#include "source/epwing_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "bookbuilder/book_builder.h"
#include "bookbuilder/book_files.h"
#include "bookbuilder/epwing_pack.h"
#include "bookio/block_reader.h"
#include "format/book_format.h"
#include "source/compressed_source_support.h"
#include "test_support.h"

namespace {

using bookbuilder::Book;
using bookbuilder::Bytes;
using bookbuilder::kBlockSize;
using bookbuilder::PackVersion;
namespace epwing = trimbook::epwing;

using compressed_source_test::Memory;
using compressed_source_test::read_memory;

// 37 pages: three index groups, the last of 5 pages. Text, data, a page of
// noise that does not shrink (stored in the sixth version), a page of
// zeros, and a page whose last byte is the only one not 0.
std::vector<uint8_t> original_book() {
  Book book;
  book.text(0x00, Bytes().chars(6000)).data(0xD0, 20);
  std::vector<uint8_t> bytes = book.bytes();
  bytes.resize(37 * kBlockSize, 0x41);
  uint32_t state = 12345;
  for (size_t i = 30 * kBlockSize; i < 31 * kBlockSize; ++i) {
    state = state * 1103515245 + 12345;
    bytes[i] = static_cast<uint8_t>(state >> 16);
  }
  std::memset(bytes.data() + 31 * kBlockSize, 0, kBlockSize);
  std::memset(bytes.data() + 32 * kBlockSize, 0, kBlockSize);
  bytes[33 * kBlockSize - 1] = 0x7E;
  return bytes;
}

epwing::Version reader_version(PackVersion version) {
  return version == PackVersion::kEpwing6 ? epwing::Version::kEpwing6
                                          : epwing::Version::kEpwing;
}

class EpwingVersion : public testing::TestWithParam<PackVersion> {};

TEST_P(EpwingVersion, EveryBlockComesBackAndNoneBeyondTheEnd) {
  std::vector<uint8_t> original = original_book();
  Memory memory{bookbuilder::epwing_pack(original, GetParam())};
  ASSERT_FALSE(memory.bytes.empty());
  EXPECT_LT(memory.bytes.size(), original.size());
  epwing::Reader reader;
  ASSERT_TRUE(epwing::open_reader(&reader, reader_version(GetParam()),
                                  read_memory, &memory, memory.bytes.size()));
  EXPECT_EQ(reader.file_size, original.size());
  compressed_source_test::expect_every_block_backwards(
      &reader, epwing::read_block, original);
  uint8_t block[kBlockSize];
  // The other version's reader does not take the file for its own.
  epwing::Reader other;
  bool opened = epwing::open_reader(&other,
                                    GetParam() == PackVersion::kEpwing6
                                        ? epwing::Version::kEpwing
                                        : epwing::Version::kEpwing6,
                                    read_memory, &memory, memory.bytes.size());
  bool same = opened && epwing::read_block(&other, 0, block) &&
              std::memcmp(block, original.data(), kBlockSize) == 0;
  EXPECT_FALSE(same);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, EpwingVersion,
    testing::Values(PackVersion::kEpwing, PackVersion::kEpwing6),
    [](const testing::TestParamInfo<PackVersion>& param_info) {
      return param_info.param == PackVersion::kEpwing6 ? "Epwing6" : "Epwing";
    });

// The code of the leaves EB Library builds: the later of equal frequencies
// is joined first, and the first node taken goes on bit 1. Four leaves of
// frequencies 3, 1, 1, 1 (in table order): sorted, 3 comes first and the
// three 1s keep a swapped order; the last two places join first.
TEST(EpwingTree, JoinsTheLaterOfEqualNodesFirst) {
  using epwing::NodeType;
  std::vector<epwing::Leaf> leaves = {{NodeType::kLeaf8, 0, 1},
                                      {NodeType::kLeaf8, 1, 3},
                                      {NodeType::kLeaf8, 2, 1},
                                      {NodeType::kLeaf8, 3, 1}};
  // Selection sort by swaps: place 0 takes value 1 (swapped with value 0),
  // then places 1 to 3 hold values 0, 2, 3.
  std::vector<epwing::Node> tree = epwing::build_tree(leaves);
  ASSERT_EQ(tree.size(), 7u);
  // First join: places 3 (value 3) on bit 1 and 2 (value 2) on bit 0.
  EXPECT_EQ(tree[4].one, 3u);
  EXPECT_EQ(tree[4].zero, 2u);
  EXPECT_EQ(tree[3].value, 3u);
  EXPECT_EQ(tree[2].value, 2u);
  // Then place 1 (value 0, frequency 1) before the new node of 2.
  EXPECT_EQ(tree[5].one, 1u);
  EXPECT_EQ(tree[5].zero, 4u);
  EXPECT_EQ(tree[1].value, 0u);
  // Then the node of 3 (later place) before the leaf of 3.
  EXPECT_EQ(tree[6].one, 5u);
  EXPECT_EQ(tree[6].zero, 0u);
  EXPECT_EQ(tree[0].value, 1u);

  leaves[2].frequency = 0;
  EXPECT_TRUE(epwing::build_tree(leaves).empty());
}

// The tree as the readers of the format build it, step by step: a
// selection sort by swaps, then each time the last of the least frequent
// free nodes on bit 1 and the next such on bit 0.
std::vector<epwing::Node> reference_tree(std::vector<epwing::Leaf> leaves) {
  const size_t n = leaves.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    size_t most = i;
    for (size_t j = i + 1; j < n; ++j) {
      if (leaves[most].frequency < leaves[j].frequency) most = j;
    }
    std::swap(leaves[i], leaves[most]);
  }
  std::vector<epwing::Node> tree(2 * n - 1);
  std::vector<int64_t> frequency(2 * n - 1, 0);
  for (size_t i = 0; i < n; ++i) {
    tree[i].type = leaves[i].type;
    tree[i].value = leaves[i].value;
    frequency[i] = leaves[i].frequency;
  }
  auto least = [&frequency](size_t end) {
    size_t found = end;
    for (size_t k = 0; k < end; ++k) {
      if (frequency[k] != 0 &&
          (found == end || frequency[k] <= frequency[found])) {
        found = k;
      }
    }
    return found;
  };
  for (size_t tail = n; tail < tree.size(); ++tail) {
    size_t one = least(tail);
    int64_t sum = frequency[one];
    frequency[one] = 0;
    size_t zero = least(tail);
    sum += frequency[zero];
    frequency[zero] = 0;
    tree[tail].type = epwing::NodeType::kInner;
    tree[tail].one = static_cast<uint32_t>(one);
    tree[tail].zero = static_cast<uint32_t>(zero);
    frequency[tail] = sum;
  }
  return tree;
}

// Many equal frequencies, where the order of the joins decides the code.
TEST(EpwingTree, IsTheTreeOfTheStepByStepBuild) {
  uint32_t state = 7;
  auto next = [&state](uint32_t below) {
    state = state * 1103515245 + 12345;
    return (state >> 16) % below;
  };
  for (int trial = 0; trial < 60; ++trial) {
    size_t n = 2 + next(400);
    uint32_t spread = trial % 3 == 0 ? 3 : trial % 3 == 1 ? 40 : 65535;
    std::vector<epwing::Leaf> leaves;
    for (size_t i = 0; i < n; ++i) {
      leaves.push_back({epwing::NodeType::kLeaf16, static_cast<uint32_t>(i),
                        1 + next(spread)});
    }
    std::vector<epwing::Node> want = reference_tree(leaves);
    std::vector<epwing::Node> got = epwing::build_tree(leaves);
    ASSERT_EQ(got.size(), want.size()) << trial;
    for (size_t k = 0; k < want.size(); ++k) {
      ASSERT_EQ(got[k].type, want[k].type) << trial << " node " << k;
      if (want[k].type == epwing::NodeType::kInner) {
        ASSERT_EQ(got[k].one, want[k].one) << trial << " node " << k;
        ASSERT_EQ(got[k].zero, want[k].zero) << trial << " node " << k;
      } else {
        ASSERT_EQ(got[k].value, want[k].value) << trial << " node " << k;
      }
    }
  }
}

// One kind of damage to a good file: what is done, and the block (from 0)
// that must then fail; -1 when the file must not open.
struct Damage {
  const char* name;
  PackVersion version;
  std::function<void(std::vector<uint8_t>&, const epwing::Reader&)> apply;
  int failing_block;
};

uint32_t field(const std::vector<uint8_t>& f, size_t at) {
  return trimbook::get_u32(f.data() + at);
}
void set_field(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  trimbook::put_u32(f.data() + at, v);
}
// Where a page's bytes start, by the index.
size_t page_at(const std::vector<uint8_t>& f, size_t page) {
  size_t group = field(f, 0) + (page / 16) * 36;
  return field(f, group) +
         trimbook::get_u16(f.data() + group + 4 + 2 * (page % 16));
}
// The first place of an 8-bit leaf's frequency in the table.
size_t leaf8_frequency_at(const std::vector<uint8_t>& f, uint8_t byte) {
  return field(f, 8) + field(f, 12) - 512 + 2 * byte;
}

// Writes the code of the byte 0x41 from the page's start to the end of the
// file: more than 2048 bytes' worth, or the file ends first.
void overlong_page(std::vector<uint8_t>& f, const epwing::Reader& reader,
                   size_t page) {
  std::vector<int> code;
  // Find the leaf, then the path to it from the root.
  std::vector<std::pair<uint32_t, std::vector<int>>> stack{
      {static_cast<uint32_t>(reader.tree.size() - 1), {}}};
  while (!stack.empty()) {
    auto [at, path] = stack.back();
    stack.pop_back();
    const epwing::Node& node = reader.tree[at];
    if (node.type == epwing::NodeType::kLeaf8 && node.value == 0x41) {
      code = path;
      break;
    }
    if (node.type != epwing::NodeType::kInner) continue;
    path.push_back(1);
    stack.push_back({node.one, path});
    path.back() = 0;
    stack.push_back({node.zero, path});
  }
  ASSERT_FALSE(code.empty());
  size_t bit = 0;
  for (size_t i = page_at(f, page); i < f.size(); ++i) {
    uint8_t byte = 0;
    for (int b = 0; b < 8; ++b, ++bit) {
      byte = static_cast<uint8_t>(byte << 1 | code[bit % code.size()]);
    }
    f[i] = byte;
  }
}

const Damage kDamages[] = {
    {"HeaderCutShort", PackVersion::kEpwing,
     [](std::vector<uint8_t>& f, const epwing::Reader&) { f.resize(20); }, -1},
    {"SixthHeaderCutShort", PackVersion::kEpwing6,
     [](std::vector<uint8_t>& f, const epwing::Reader&) { f.resize(40); }, -1},
    {"IndexPastTheEnd", PackVersion::kEpwing,
     [](std::vector<uint8_t>& f, const epwing::Reader&) {
       set_field(f, 0, static_cast<uint32_t>(f.size() - 40));
     },
     -1},
    {"IndexLongerThanTheFile", PackVersion::kEpwing6,
     [](std::vector<uint8_t>& f, const epwing::Reader&) {
       set_field(f, 4, static_cast<uint32_t>(f.size()));
     },
     -1},
    {"IndexShorterThanAGroup", PackVersion::kEpwing,
     [](std::vector<uint8_t>& f, const epwing::Reader&) {
       set_field(f, 4, 35);
     },
     -1},
    {"TablePastTheEnd", PackVersion::kEpwing,
     [](std::vector<uint8_t>& f, const epwing::Reader&) {
       set_field(f, 8, static_cast<uint32_t>(f.size() - 100));
     },
     -1},
    {"TableTooShortForTheSixth", PackVersion::kEpwing6,
     [](std::vector<uint8_t>& f, const epwing::Reader&) {
       set_field(f, 12, 4000);
     },
     -1},
    {"LeafWithoutFrequency", PackVersion::kEpwing,
     [](std::vector<uint8_t>& f, const epwing::Reader&) {
       f[leaf8_frequency_at(f, 0x41)] = 0;
       f[leaf8_frequency_at(f, 0x41) + 1] = 0;
     },
     -1},
    {"FrequencySumsTooLarge", PackVersion::kEpwing6,
     [](std::vector<uint8_t>& f, const epwing::Reader&) {
       for (size_t b = 0; b < 256; ++b) {
         f[leaf8_frequency_at(f, static_cast<uint8_t>(b))] = 0xFF;
         f[leaf8_frequency_at(f, static_cast<uint8_t>(b)) + 1] = 0xFF;
       }
       // 0x400 two-byte leaves of 65535 each with the 256 above.
       size_t leaf16_at = field(f, 8) + field(f, 12) - 512 - 0x1000;
       for (size_t i = 0; i < 0x400; ++i) {
         f[leaf16_at + 4 * i + 2] = 0xFF;
         f[leaf16_at + 4 * i + 3] = 0xFF;
       }
       // 32 copies of the table's frequencies would still fit 31 bits: a
       // table of 40000 four-byte leaves does not.
       std::vector<uint8_t> leaves(40000 * 6, 0xFF);
       f.insert(f.begin() + static_cast<std::ptrdiff_t>(field(f, 8)),
                leaves.begin(), leaves.end());
       set_field(f, 12, field(f, 12) + static_cast<uint32_t>(leaves.size()));
       set_field(f, 0, field(f, 0) + static_cast<uint32_t>(leaves.size()));
       size_t groups = field(f, 4) / 36;
       for (size_t g = 0; g < groups; ++g) {
         size_t at = field(f, 0) + 36 * g;
         set_field(f, at, field(f, at) + static_cast<uint32_t>(leaves.size()));
       }
     },
     -1},
    {"TruncatedInTheLastPage", PackVersion::kEpwing,
     [](std::vector<uint8_t>& f, const epwing::Reader&) {
       f.resize(f.size() - 3);
     },
     36},
    {"TruncatedInTheMiddle", PackVersion::kEpwing6,
     [](std::vector<uint8_t>& f, const epwing::Reader&) {
       f.resize(page_at(f, 20) + 2);
     },
     20},
    {"PageOffsetPastTheEnd", PackVersion::kEpwing,
     [](std::vector<uint8_t>& f, const epwing::Reader&) {
       // Page 17: second entry of the second group.
       size_t group = field(f, 0) + 36;
       set_field(f, group, static_cast<uint32_t>(f.size()));
     },
     16},
    {"StoredPageCutShort", PackVersion::kEpwing6,
     [](std::vector<uint8_t>& f, const epwing::Reader&) {
       // The last page marked stored, with fewer than 2048 bytes after it.
       f[page_at(f, 36)] = 1;
     },
     36},
    {"DataRunningPastThePage", PackVersion::kEpwing,
     [](std::vector<uint8_t>& f, const epwing::Reader& reader) {
       overlong_page(f, reader, 35);
     },
     35},
    {"SixthDataRunningPastTheFile", PackVersion::kEpwing6,
     [](std::vector<uint8_t>& f, const epwing::Reader& reader) {
       // Page 36 holds 2047 bytes of 0x41 and more than its bytes give.
       f.resize(page_at(f, 36) + 100);
       overlong_page(f, reader, 36);
     },
     36},
};

void PrintTo(const Damage& value, std::ostream* out) { *out << value.name; }

class EpwingDamage : public testing::TestWithParam<Damage> {};

TEST_P(EpwingDamage, IsAFailedReadAndTheRestStillReads) {
  const Damage& damage = GetParam();
  std::vector<uint8_t> original = original_book();
  Memory memory{bookbuilder::epwing_pack(original, damage.version)};
  epwing::Reader good;
  ASSERT_TRUE(epwing::open_reader(&good, reader_version(damage.version),
                                  read_memory, &memory, memory.bytes.size()));
  damage.apply(memory.bytes, good);
  epwing::Reader reader;
  bool opened = epwing::open_reader(&reader, reader_version(damage.version),
                                    read_memory, &memory, memory.bytes.size());
  if (damage.failing_block < 0) {
    EXPECT_FALSE(opened);
    return;
  }
  ASSERT_TRUE(opened);
  // The pages of the groups before the damaged one are not affected.
  const size_t failing = static_cast<size_t>(damage.failing_block);
  compressed_source_test::expect_damage_confined(
      &reader, epwing::read_block, original, failing, failing / 16 * 16);
}

// A window decoded by the pool gives exactly the pages that read_block of
// one after another gives, up to the same failing page, for windows that
// start and end anywhere in the index groups, with one thread and several.
void expect_windows_read_as_blocks_do(const std::vector<uint8_t>& file,
                                      epwing::Version version, size_t blocks) {
  Memory memory{file};
  epwing::Reader alone;
  ASSERT_TRUE(epwing::open_reader(&alone, version, read_memory, &memory,
                                  memory.bytes.size()));
  for (unsigned threads : {1u, 4u}) {
    trimbook::WorkerPool pool;
    pool.start(threads);
    epwing::Reader reader;
    ASSERT_TRUE(epwing::open_reader(&reader, version, read_memory, &memory,
                                    memory.bytes.size()));
    for (size_t first = 0; first <= blocks; ++first) {
      for (size_t count : {size_t{1}, size_t{5}, size_t{17}, blocks + 2}) {
        compressed_source_test::expect_window_as_blocks_alone(
            &reader, &alone, epwing::read_block, epwing::read_blocks, pool,
            first, count);
      }
    }
  }
}

TEST(EpwingWindow, ReadsWithThePoolAsPageByPageInBothVersions) {
  std::vector<uint8_t> original = original_book();
  for (PackVersion version : {PackVersion::kEpwing, PackVersion::kEpwing6}) {
    expect_windows_read_as_blocks_do(
        bookbuilder::epwing_pack(original, version), reader_version(version),
        original.size() / kBlockSize);
  }
}

TEST_P(EpwingDamage, ReadsWithThePoolAsPageByPage) {
  const Damage& damage = GetParam();
  std::vector<uint8_t> original = original_book();
  std::vector<uint8_t> file =
      bookbuilder::epwing_pack(original, damage.version);
  Memory memory{file};
  epwing::Reader good;
  ASSERT_TRUE(epwing::open_reader(&good, reader_version(damage.version),
                                  read_memory, &memory, memory.bytes.size()));
  damage.apply(file, good);
  if (damage.failing_block < 0) return;  // does not open
  expect_windows_read_as_blocks_do(file, reader_version(damage.version),
                                   original.size() / kBlockSize);
}

INSTANTIATE_TEST_SUITE_P(Cases, EpwingDamage, testing::ValuesIn(kDamages),
                         compressed_source_test::case_name<Damage>);

// Through the block reader, with the input kinds of both versions.
TEST(EpwingBlockReader, ReadsLikeThePlainFile) {
  testing_support::ScratchDir scratch;
  std::vector<uint8_t> original = original_book();
  const std::pair<PackVersion, trimbook::InputKind> kinds[] = {
      {PackVersion::kEpwing, trimbook::InputKind::kEpwing},
      {PackVersion::kEpwing6, trimbook::InputKind::kEpwing6}};
  for (const auto& [version, kind] : kinds) {
    testing_support::write_bytes("HONMON2",
                                 bookbuilder::epwing_pack(original, version));
    trimbook::BlockReader reader;
    ASSERT_TRUE(reader.open("HONMON2", kind));
    EXPECT_EQ(trimbook::source_size(reader.source()),
              static_cast<int64_t>(original.size()));
    uint8_t block[kBlockSize];
    for (uint32_t b : {31u, 1u, 37u, 17u}) {
      ASSERT_TRUE(reader.seek_block(b)) << b;
      reader.read_bytes(block, kBlockSize);
      EXPECT_EQ(0, std::memcmp(block, original.data() + (b - 1) * kBlockSize,
                               kBlockSize))
          << b;
    }
    EXPECT_FALSE(reader.seek_block(38));
  }
}

}  // namespace
