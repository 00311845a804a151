// Writes a synthetic book of a requested size, deterministic from a seed,
// for benchmarks and for trimming books far larger than the tests build:
//
//   0x00  body text: dictionary entries of character runs with cross
//         references (0x1F42 ... 0x1F62), emphasis (0x1FE0 0x0001 ...
//         0x1FE1), newlines, colour graphic (0x1F4D) and sound (0x1F4A)
//         structures; most of the book's bytes
//   0x01  menu text: lines that refer into the body
//   0x05  heading text: one heading line for every entry
//   0x91  word index (IndexType 2): upper pages over plain leaf pages whose
//         entries refer to an entry and its heading
//   0x71  word index (IndexType 2): upper pages over group-marked leaf pages
//   0x80  keyword index (IndexType 3): upper pages over plain leaf pages,
//         or with -g over group-marked leaf pages whose groups list several
//         entries
//   0xD2  colour graphic data, 0xD8 sound data, 0xF1 to 0xF4 fonts
//
// The book is written front to back with a few megabytes of memory besides
// two small tables per entry: the body is generated twice, once to learn
// where every entry lands and once to write it, and every index page is
// packed once to learn how many blocks each index needs and once to write.
// The encodings are those of the book builder (Bytes).
//
//   bookgen [-s SEED] [-c RUNS] [-g] SIZE OUTPUT
//
// SIZE is in bytes, or with the suffix K, M or G (powers of 1024), and is
// rounded down to whole blocks. -c makes the character runs of the body
// RUNS times as long (1 to 1000; 1 by default), so that two books tell
// the cost of a character word apart from that of the structures. The summary
// on standard output ends with a line "text_words=N character_words=M" that
// counts the words of the three text components and the character words among
// them.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "bookbuilder/book_builder.h"

namespace {

using bookbuilder::Bytes;
using bookbuilder::kBlockSize;

constexpr uint32_t kBlock32 = kBlockSize;
constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// What a random stream is for; each item of each stream has a generator of
// its own, so a pass can replay any item without the ones before it.
enum Stream : uint64_t {
  kBodyShape = 1,
  kBodyCharacters,
  kHeadingShape,
  kHeadingCharacters,
  kMenuCharacters,
  kWordKeys,
  kEndingKeys,
  kKeywordShape,
  kDataBytes,
};

// splitmix64.
class Rng {
 public:
  Rng(uint64_t seed, Stream stream, uint64_t item)
      : state_(mix(seed * kGolden + mix((uint64_t{stream} << 40) ^ item))) {}
  uint64_t next() {
    state_ += kGolden;
    return mix(state_);
  }
  // 0 to n - 1.
  uint32_t below(uint32_t n) {
    return static_cast<uint32_t>(((next() >> 32) * n) >> 32);
  }

 private:
  uint64_t state_;
};

// A JIS X 0208 character, or now and then one of the book's own (gaiji):
// mostly kanji, then hiragana, katakana and symbols.
uint16_t character(Rng& rng) {
  uint64_t r = rng.next();
  uint32_t kind = static_cast<uint32_t>(r % 200);
  uint32_t a = static_cast<uint32_t>((r >> 8) & 0xFFFF);
  uint32_t b = static_cast<uint32_t>((r >> 24) & 0xFFFF);
  uint32_t row;
  uint32_t cell;
  if (kind < 136) {
    row = 0x30 + a % 32;
    cell = 0x21 + b % 94;
  } else if (kind < 176) {
    row = 0x24;
    cell = 0x21 + b % 83;
  } else if (kind < 194) {
    row = 0x25;
    cell = 0x21 + b % 86;
  } else if (kind < 199) {
    row = 0x21;
    cell = 0x22 + b % 93;
  } else {
    row = 0xA1;
    cell = 0x21 + b % 94;
  }
  return static_cast<uint16_t>(row << 8 | cell);
}

// --- Body text ---------------------------------------------------------

// Counts what an entry occupies. Positions all have the same size, so the
// raw random numbers that choose their targets are drawn but not looked at,
// and both passes draw the same numbers.
struct Measure {
  uint64_t bytes = 0;
  void word(uint16_t) { bytes += 2; }
  void chars(Rng&, uint32_t n) { bytes += 2u * n; }
  void entry_position(uint32_t, uint64_t) { bytes += 6; }
  void heading_position(uint64_t) { bytes += 6; }
  void graphic_position(uint64_t) { bytes += 6; }
  void sound_positions(uint64_t) { bytes += 12; }
};

// The layout a writing pass resolves positions against.
struct Places {
  uint32_t entries = 0;
  uint32_t body_start = 0;
  uint32_t heading_start = 0;
  uint32_t graphics_start = 0;
  uint32_t graphics_blocks = 0;
  uint32_t sounds_start = 0;
  uint32_t sounds_blocks = 0;
  const std::vector<uint32_t>* body_offsets = nullptr;
  const std::vector<uint32_t>* heading_offsets = nullptr;
};

struct Stats {
  uint64_t text_words = 0;
  uint64_t character_words = 0;
};

// Encodes an entry through the book builder's Bytes.
class Encode {
 public:
  Encode(const Places& places, Stats& stats) : places_(places), stats_(stats) {}
  Bytes& bytes() { return bytes_; }
  void start() { bytes_ = Bytes(); }

  void word(uint16_t value) { bytes_.word(value); }
  void chars(Rng& rng, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) bytes_.word(character(rng));
    stats_.character_words += n;
  }
  // Mostly an entry nearby, sometimes any entry of the book.
  void entry_position(uint32_t from, uint64_t raw) {
    uint32_t count = places_.entries;
    uint32_t target;
    if (raw % 4 != 0) {
      int64_t step = static_cast<int64_t>((raw >> 8) % 401) - 200;
      int64_t near = static_cast<int64_t>(from) + step;
      if (near < 0) near = -near;
      if (near >= count) near = count - 1 - (near - count) % count;
      target = static_cast<uint32_t>(near);
    } else {
      target = static_cast<uint32_t>((raw >> 8) % count);
    }
    text_position(places_.body_start, (*places_.body_offsets)[target]);
  }
  void heading_position(uint64_t raw) {
    uint32_t target = static_cast<uint32_t>(raw % places_.entries);
    text_position(places_.heading_start, (*places_.heading_offsets)[target]);
  }
  void graphic_position(uint64_t raw) {
    // Pictures start on a block of their own.
    bcd_position(places_.graphics_start +
                     static_cast<uint32_t>(raw % places_.graphics_blocks),
                 0);
  }
  // A sound is a stretch of the sound data: its first and its last byte.
  void sound_positions(uint64_t raw) {
    uint32_t blocks = places_.sounds_blocks;
    uint32_t first = static_cast<uint32_t>(raw % blocks);
    uint32_t last = first + static_cast<uint32_t>((raw >> 32) % 4);
    if (last >= blocks) last = blocks - 1;
    uint16_t first_offset = static_cast<uint16_t>((raw >> 16) % 64 * 32);
    bcd_position(places_.sounds_start + first, first_offset);
    bcd_position(places_.sounds_start + last, 2047);
  }

 private:
  void text_position(uint32_t start, uint32_t offset) {
    bcd_position(start + offset / kBlock32,
                 static_cast<uint16_t>(offset % kBlock32));
  }
  void bcd_position(uint32_t block, uint16_t offset) {
    bytes_.bcd(block, 4).bcd(offset, 2);
  }

  const Places& places_;
  Stats& stats_;
  Bytes bytes_;
};

// One dictionary entry: a keyword line, then paragraphs of character runs
// broken by references, emphasis, newlines, graphics and sounds.
// `runs` stretches the character runs between the structures.
template <class Sink>
void body_entry(uint64_t seed, uint32_t runs, uint32_t e, Sink& out) {
  Rng shape(seed, kBodyShape, e);
  Rng text(seed, kBodyCharacters, e);
  out.word(0x1F02);  // start of the entry's text
  out.word(0x1F09);  // indent
  out.word(0x0001);
  out.word(0x1F41);  // keyword
  out.word(0x0100);
  out.chars(text, 2 + shape.below(8));
  out.word(0x1F61);
  out.word(0x1F0A);
  uint32_t paragraphs = 1 + shape.below(4);
  for (uint32_t p = 0; p < paragraphs; ++p) {
    out.word(0x1F09);
    out.word(0x0002);
    uint32_t segments = 2 + shape.below(6);
    for (uint32_t s = 0; s < segments; ++s) {
      out.chars(text, (8 + shape.below(40)) * runs);
      uint32_t what = shape.below(100);
      if (what < 45) {
        // A cross reference: its label, then the place it leads to.
        out.word(0x1F42);
        out.chars(text, 2 + shape.below(6));
        out.word(0x1F62);
        uint64_t raw = shape.next();
        if (raw % 8 == 0) {
          out.heading_position(raw >> 3);
        } else {
          out.entry_position(e, raw >> 3);
        }
      } else if (what < 65) {
        out.word(0x1FE0);
        out.word(0x0001);
        out.chars(text, 1 + shape.below(8));
        out.word(0x1FE1);
      } else if (what < 82) {
        out.word(0x1F0A);
      } else if (what < 87) {
        out.word(0x1F04);  // narrow characters
        out.chars(text, 1 + shape.below(3));
        out.word(0x1F05);
      } else if (what < 94) {
        // A picture on a line of its own, sometimes with its sound after
        // it on the next line.
        out.word(0x1F0A);
        out.word(0x1F4D);
        for (uint16_t w : {uint16_t{0x0009}, uint16_t{0}, uint16_t{0},
                           uint16_t{0}, uint16_t{0}, uint16_t{0}}) {
          out.word(w);
        }
        out.graphic_position(shape.next());
        out.chars(text, 2 + shape.below(8));
        out.word(0x1F6D);
        out.word(0x1F0A);
        if (shape.below(3) == 0) {
          out.word(0x1F4A);
          out.word(0x0001);
          out.word(0x0000);
          out.sound_positions(shape.next());
          out.chars(text, 1 + shape.below(6));
          out.word(0x1F6A);
        }
      } else {
        out.word(0x1F4A);
        out.word(0x0001);
        out.word(0x0000);
        out.sound_positions(shape.next());
        out.chars(text, 1 + shape.below(6));
        out.word(0x1F6A);
      }
    }
    out.word(0x1F0A);
  }
  out.word(0x1F03);  // end of the entry's text
}

uint32_t heading_characters(uint64_t seed, uint32_t e) {
  Rng shape(seed, kHeadingShape, e);
  return 2 + shape.below(12);
}

uint32_t blocks_for(uint64_t bytes) {
  return static_cast<uint32_t>((bytes + kBlockSize - 1) / kBlockSize);
}

// --- Output ------------------------------------------------------------

class Output {
 public:
  explicit Output(const std::string& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
      throw std::runtime_error("cannot create " + path + ": " +
                               std::strerror(errno));
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  }
  ~Output() {
    if (file_ != nullptr) std::fclose(file_);
  }
  void put(const uint8_t* bytes, size_t n) {
    if (std::fwrite(bytes, 1, n, file_) != n) fail();
    written_ += n;
  }
  void put(const std::vector<uint8_t>& bytes) {
    put(bytes.data(), bytes.size());
  }
  // Zeros up to the end of the current block.
  void pad_block() {
    static const uint8_t kZeros[kBlockSize] = {};
    size_t used = static_cast<size_t>(written_ % kBlockSize);
    if (used != 0) put(kZeros, kBlockSize - used);
  }
  uint64_t written() const { return written_; }
  void close() {
    int result = std::fclose(file_);
    file_ = nullptr;
    if (result != 0) fail();
  }

 private:
  [[noreturn]] void fail() {
    throw std::runtime_error("cannot write " + path_ + ": " +
                             std::strerror(errno));
  }
  std::string path_;
  std::FILE* file_ = nullptr;
  uint64_t written_ = 0;
};

// --- Indexes -----------------------------------------------------------

// One leaf item: an entry, or a group head with its members, which stay on
// one page. `key` is what an upper page shows for it.
struct Item {
  Bytes bytes;
  uint16_t entries = 0;
  std::string key;
};

// An index: how its leaf items are made, and the page layout they pack to.
// Pages are laid out root first, level by level, leaf pages last.
class Index {
 public:
  using ItemSource = void (*)(uint64_t seed, const Places& places,
                              uint32_t cursor, Item* item, uint32_t* next);

  Index(uint8_t id, uint8_t leaf_flags, uint8_t upper_key_length,
        ItemSource source)
      : id_(id),
        leaf_flags_(leaf_flags),
        key_length_(upper_key_length),
        source_(source) {}

  uint8_t id() const { return id_; }

  // Packs the leaf items into pages and stacks the upper levels on them.
  void pack(uint64_t seed, const Places& places) {
    leaf_last_keys_.clear();
    size_t used = kPageSpace + 1;
    uint32_t cursor = 0;
    Item item;
    while (cursor < places.entries) {
      uint32_t next = cursor;
      source_(seed, places, cursor, &item, &next);
      if (used + item.bytes.size() > kPageSpace) {
        leaf_last_keys_.emplace_back();
        used = 0;
      }
      used += item.bytes.size();
      leaf_last_keys_.back() = item.key;
      cursor = next;
    }
    if (leaf_last_keys_.empty()) leaf_last_keys_.emplace_back();
    // Upper levels up to a single root, at least one.
    const uint32_t per_page =
        static_cast<uint32_t>(kPageSpace / (key_length_ + 4u));
    levels_.clear();
    uint32_t below = static_cast<uint32_t>(leaf_last_keys_.size());
    do {
      below = (below + per_page - 1) / per_page;
      levels_.insert(levels_.begin(), below);
    } while (below > 1);
  }

  uint32_t blocks() const {
    uint32_t total = static_cast<uint32_t>(leaf_last_keys_.size());
    for (uint32_t pages : levels_) total += pages;
    return total;
  }

  // Writes the pages; the index starts at block `start`.
  void write(uint64_t seed, const Places& places, uint32_t start,
             Output& out) const {
    const uint32_t per_page =
        static_cast<uint32_t>(kPageSpace / (key_length_ + 4u));
    // The last key under every page of every level, bottom level first.
    std::vector<std::vector<std::string>> keys = {leaf_last_keys_};
    for (size_t level = levels_.size(); level-- > 0;) {
      const std::vector<std::string>& children = keys.back();
      std::vector<std::string> mine(levels_[level]);
      for (uint32_t p = 0; p < levels_[level]; ++p) {
        size_t last =
            std::min<size_t>((p + 1) * size_t{per_page}, children.size()) - 1;
        mine[p] = children[last];
      }
      keys.push_back(std::move(mine));
    }
    // Upper pages, root first; the children of level l start right after it.
    uint32_t level_start = start;
    for (size_t level = 0; level < levels_.size(); ++level) {
      uint32_t child_start = level_start + levels_[level];
      const std::vector<std::string>& children =
          keys[levels_.size() - level - 1];
      for (uint32_t p = 0; p < levels_[level]; ++p) {
        bookbuilder::IndexPage page =
            bookbuilder::IndexPage::Upper(key_length_);
        size_t first = size_t{p} * per_page;
        size_t end = std::min(first + per_page, children.size());
        for (size_t c = first; c < end; ++c) {
          std::string key = children[c];
          if (key.size() > key_length_) {
            throw std::logic_error("key longer than the upper key length");
          }
          key.resize(key_length_, '\0');
          page.entry(
              Bytes().raw(key).u32(child_start + static_cast<uint32_t>(c)));
        }
        put_page(page, out);
      }
      level_start = child_start;
    }
    // Leaf pages, packed exactly as in pack().
    bookbuilder::IndexPage page;
    bool open = false;
    uint32_t cursor = 0;
    Item item;
    while (cursor < places.entries) {
      uint32_t next = cursor;
      source_(seed, places, cursor, &item, &next);
      if (!open || page.entries.size() + item.bytes.size() > kPageSpace) {
        if (open) put_page(page, out);
        page = leaf_page();
        open = true;
      }
      page.entries.raw(item.bytes.data());
      page.entry_count = static_cast<uint16_t>(page.entry_count + item.entries);
      cursor = next;
    }
    put_page(open ? page : leaf_page(), out);
  }

 private:
  static constexpr size_t kPageSpace = kBlockSize - 4;

  bookbuilder::IndexPage leaf_page() const {
    bookbuilder::IndexPage page;
    page.flags = leaf_flags_;
    return page;
  }

  static void put_page(const bookbuilder::IndexPage& page, Output& out) {
    Bytes bytes;
    bytes.u8(page.flags).u8(page.key_length).u16(page.entry_count);
    bytes.raw(page.entries.data());
    if (bytes.size() > kBlockSize) {
      throw std::logic_error("index page larger than a block");
    }
    out.put(bytes.data());
    out.pad_block();
  }

  uint8_t id_;
  uint8_t leaf_flags_;
  uint8_t key_length_;
  ItemSource source_;
  std::vector<std::string> leaf_last_keys_;
  std::vector<uint32_t> levels_;  // upper pages per level, root first
};

// Index references: 4-byte block, 2-byte offset.
void body_reference(Bytes& bytes, const Places& places, uint32_t e) {
  uint32_t offset = (*places.body_offsets)[e];
  bytes.u32(places.body_start + offset / kBlock32)
      .u16(static_cast<uint16_t>(offset % kBlock32));
}
void heading_reference(Bytes& bytes, const Places& places, uint32_t e) {
  uint32_t offset = (*places.heading_offsets)[e];
  bytes.u32(places.heading_start + offset / kBlock32)
      .u16(static_cast<uint16_t>(offset % kBlock32));
}

// A key in ascending order of `rank`: `digits` characters of one JIS row
// spelling rank in base `radix`, then up to `tail` random characters.
std::string ordered_key(uint32_t rank, uint8_t row, uint32_t radix, int digits,
                        uint32_t tail, Rng& rng) {
  std::string key(static_cast<size_t>(2 * digits), '\0');
  for (int d = digits - 1; d >= 0; --d) {
    key[static_cast<size_t>(2 * d)] = static_cast<char>(row);
    key[static_cast<size_t>(2 * d + 1)] =
        static_cast<char>(0x21 + rank % radix);
    rank /= radix;
  }
  uint32_t extra = rng.below(tail + 1);
  for (uint32_t i = 0; i < extra; ++i) {
    key += static_cast<char>(row);
    key += static_cast<char>(0x21 + rng.below(radix));
  }
  return key;
}

// 0x91: one plain leaf entry per body entry, in hiragana key order.
void word_item(uint64_t seed, const Places& places, uint32_t cursor, Item* item,
               uint32_t* next) {
  Rng rng(seed, kWordKeys, cursor);
  item->key = ordered_key(cursor, 0x24, 83, 4, 4, rng);
  item->bytes = Bytes();
  item->bytes.key(item->key);
  body_reference(item->bytes, places, cursor);
  heading_reference(item->bytes, places, cursor);
  item->entries = 1;
  *next = cursor + 1;
}

// 0x71: group-marked leaf pages; most entries single, some in groups of two
// or three under a head.
void ending_item(uint64_t seed, const Places& places, uint32_t cursor,
                 Item* item, uint32_t* next) {
  Rng rng(seed, kEndingKeys, cursor);
  item->bytes = Bytes();
  uint32_t left = places.entries - cursor;
  uint32_t members = rng.below(100) < 15 ? 2 + rng.below(2) : 1;
  if (members > left) members = left;
  std::string key = ordered_key(cursor, 0x25, 86, 4, 3, rng);
  if (members == 1) {
    item->bytes.u8(0x00).key(key);
    body_reference(item->bytes, places, cursor);
    heading_reference(item->bytes, places, cursor);
    item->entries = 1;
  } else {
    item->bytes.u8(0x80).u8(static_cast<uint8_t>(key.size()));
    item->bytes.u16(static_cast<uint16_t>(members)).raw(key);
    for (uint32_t m = 0; m < members; ++m) {
      item->bytes.u8(0xC0).key(key);
      body_reference(item->bytes, places, cursor + m);
      heading_reference(item->bytes, places, cursor + m);
    }
    item->entries = static_cast<uint16_t>(members + 1);
  }
  item->key = key;
  *next = cursor + members;
}

// 0x80: one keyword for every three entries, in kanji key order: two
// characters spelling the rank (rows 0x30 to 0x74), then up to three random
// ones.
std::string keyword_key(uint32_t cursor, Rng& rng) {
  uint32_t rank = cursor / 3;
  const uint32_t digits[4] = {rank / (94 * 69 * 94) % 69, rank / (94 * 69) % 94,
                              rank / 94 % 69, rank % 94};
  std::string key;
  key += static_cast<char>(0x30 + digits[0]);
  key += static_cast<char>(0x21 + digits[1]);
  key += static_cast<char>(0x30 + digits[2]);
  key += static_cast<char>(0x21 + digits[3]);
  uint32_t extra = rng.below(4);
  for (uint32_t i = 0; i < extra; ++i) {
    key += static_cast<char>(0x30 + rng.below(32));
    key += static_cast<char>(0x21 + rng.below(94));
  }
  return key;
}

// Plain leaf pages: each keyword refers to an entry and its heading.
void keyword_item(uint64_t seed, const Places& places, uint32_t cursor,
                  Item* item, uint32_t* next) {
  Rng rng(seed, kKeywordShape, cursor);
  item->key = keyword_key(cursor, rng);
  item->bytes = Bytes();
  item->bytes.key(item->key);
  body_reference(item->bytes, places, cursor);
  heading_reference(item->bytes, places, cursor);
  item->entries = 1;
  *next = cursor + 3;
}

// Group-marked leaf pages (-g): a third of the keywords lead a group whose
// members each refer to one entry.
void keyword_group_item(uint64_t seed, const Places& places, uint32_t cursor,
                        Item* item, uint32_t* next) {
  Rng rng(seed, kKeywordShape, cursor);
  std::string key = keyword_key(cursor, rng);
  item->bytes = Bytes();
  if (rng.below(3) == 0) {
    uint32_t members = 2 + rng.below(5);
    item->bytes.u8(0x80).u8(static_cast<uint8_t>(key.size()));
    item->bytes.u16(static_cast<uint16_t>(members)).u16(0).raw(key);
    heading_reference(item->bytes, places, cursor);
    for (uint32_t m = 0; m < members; ++m) {
      item->bytes.u8(0xC0);
      body_reference(item->bytes, places, rng.below(places.entries));
    }
    item->entries = static_cast<uint16_t>(members + 1);
  } else {
    item->bytes.u8(0x00).key(key);
    body_reference(item->bytes, places, cursor);
    heading_reference(item->bytes, places, cursor);
    item->entries = 1;
  }
  item->key = key;
  *next = cursor + 3;
}

// --- Data ----------------------------------------------------------------

void write_data(uint64_t seed, uint8_t id, uint32_t blocks, Output& out) {
  uint8_t block[kBlockSize];
  for (uint32_t b = 0; b < blocks; ++b) {
    Rng rng(seed, kDataBytes, uint64_t{id} << 32 | b);
    for (size_t at = 0; at < kBlockSize; at += 8) {
      uint64_t value = rng.next();
      std::memcpy(block + at, &value, 8);
    }
    out.put(block, kBlockSize);
  }
}

// --- The book --------------------------------------------------------------

struct Component {
  uint8_t id;
  uint32_t start;
  uint32_t blocks;
  const char* what;
};

uint64_t parse_number(const char* text, char** end) {
  errno = 0;
  unsigned long long value = std::strtoull(text, end, 10);
  if (errno != 0 || *end == text || *text == '-') {
    throw std::runtime_error(std::string("bad number ") + text);
  }
  return value;
}

uint64_t parse_size(const char* text) {
  char* end = nullptr;
  uint64_t value = parse_number(text, &end);
  uint64_t scale = 1;
  if (*end == 'K' || *end == 'k') scale = 1ULL << 10;
  if (*end == 'M' || *end == 'm') scale = 1ULL << 20;
  if (*end == 'G' || *end == 'g') scale = 1ULL << 30;
  if (scale != 1) ++end;
  if (*end != '\0') throw std::runtime_error(std::string("bad size ") + text);
  return value * scale;
}

int generate(uint64_t seed, uint32_t runs, bool keyword_groups, uint64_t size,
             const std::string& path) {
  const uint64_t total_blocks = size / kBlockSize;
  // Blocks 1 to 1,048,576 are all a book can have.
  if (total_blocks < 256 || total_blocks > 1048576) {
    std::fprintf(stderr, "bookgen: SIZE must be 512K to 2G\n");
    return 1;
  }
  const uint32_t total = static_cast<uint32_t>(total_blocks);

  // Fixed shares: fonts, sound data, and the body's budget. The colour
  // graphic data takes what is left, so the book has exactly SIZE bytes.
  const uint32_t fonts[4] = {total / 800 + 1, total / 400 + 1, total / 800 + 1,
                             total / 400 + 1};
  const uint32_t sounds = total / 12 + 1;
  const uint64_t body_budget = uint64_t{total} * 60 / 100 * kBlockSize;

  // Shape pass over the body and the headings.
  std::vector<uint32_t> body_offsets;
  std::vector<uint32_t> heading_offsets;
  uint64_t body_bytes = 0;
  uint64_t heading_bytes = 0;
  for (uint32_t e = 0;; ++e) {
    Measure measure;
    body_entry(seed, runs, e, measure);
    if (body_bytes + measure.bytes > body_budget) break;
    body_offsets.push_back(static_cast<uint32_t>(body_bytes));
    heading_offsets.push_back(static_cast<uint32_t>(heading_bytes));
    body_bytes += measure.bytes;
    heading_bytes += 2u * (heading_characters(seed, e) + 1);
  }

  Places places;
  places.entries = static_cast<uint32_t>(body_offsets.size());
  places.body_offsets = &body_offsets;
  places.heading_offsets = &heading_offsets;

  // The body starts right after the directory.
  places.body_start = 2;

  // The menu: one line for every 64th entry, at most 500; a label, a
  // reference to the entry, a newline.
  Stats stats;
  Bytes menu;
  const uint32_t menu_lines = std::min<uint32_t>(500, places.entries / 64 + 1);
  for (uint32_t line = 0; line < menu_lines; ++line) {
    Rng text(seed, kMenuCharacters, line);
    uint32_t e =
        static_cast<uint32_t>(uint64_t{line} * places.entries / menu_lines);
    menu.word(0x1F41).word(0x0100);
    for (int i = 0; i < 6; ++i) menu.word(character(text));
    menu.word(0x1F61).word(0x1F42);
    for (int i = 0; i < 4; ++i) menu.word(character(text));
    menu.word(0x1F62);
    uint32_t offset = body_offsets[e];
    menu.bcd(places.body_start + offset / kBlock32, 4)
        .bcd(offset % kBlock32, 2);
    menu.word(0x1F0A);
    stats.character_words += 10;
  }

  std::vector<Component> book;
  uint32_t next = 2;
  auto add = [&](uint8_t id, uint32_t blocks, const char* what) {
    book.push_back({id, next, blocks, what});
    next += blocks;
    return book.back().start;
  };
  add(0x00, blocks_for(body_bytes), "body text");
  add(0x01, blocks_for(menu.size()), "menu text");
  places.heading_start = add(0x05, blocks_for(heading_bytes), "headings");

  Index indexes[] = {Index(0x91, 0x80, 16, word_item),
                     Index(0x71, 0x90, 14, ending_item),
                     Index(0x80, keyword_groups ? 0x90 : 0x80, 10,
                           keyword_groups ? keyword_group_item : keyword_item)};
  for (Index& index : indexes) {
    index.pack(seed, places);
    add(index.id(), index.blocks(), "index");
  }
  const uint32_t used_after =
      sounds + fonts[0] + fonts[1] + fonts[2] + fonts[3];
  if (next + used_after + 1 > total + 1) {
    std::fprintf(stderr, "bookgen: SIZE too small\n");
    return 1;
  }
  const uint32_t graphics = total + 1 - next - used_after;
  places.graphics_start = add(0xD2, graphics, "colour graphics");
  places.graphics_blocks = graphics;
  places.sounds_start = add(0xD8, sounds, "sounds");
  places.sounds_blocks = sounds;
  for (int f = 0; f < 4; ++f) {
    add(static_cast<uint8_t>(0xF1 + f), fonts[f], "font");
  }

  Output out(path);
  // Block 1: the directory.
  Bytes directory;
  directory.u16(static_cast<uint16_t>(book.size()));
  for (int i = 0; i < 14; ++i) directory.u8(0);
  for (const Component& component : book) {
    directory.u8(component.id).u8(0).u32(component.start).u32(component.blocks);
    directory.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
  }
  for (int i = 0; i < 16; ++i) directory.u8(0);
  out.put(directory.data());
  out.pad_block();

  Encode encode(places, stats);
  for (uint32_t e = 0; e < places.entries; ++e) {
    if (out.written() !=
        uint64_t{places.body_start - 1} * kBlockSize + body_offsets[e]) {
      throw std::logic_error("body entry moved between the passes");
    }
    encode.start();
    body_entry(seed, runs, e, encode);
    out.put(encode.bytes().data());
  }
  out.pad_block();
  out.put(menu.data());
  out.pad_block();

  for (uint32_t e = 0; e < places.entries; ++e) {
    Rng text(seed, kHeadingCharacters, e);
    uint32_t n = heading_characters(seed, e);
    Bytes heading;
    for (uint32_t i = 0; i < n; ++i) heading.word(character(text));
    heading.word(0x1F0A);
    stats.character_words += n;
    out.put(heading.data());
  }
  out.pad_block();

  for (const Index& index : indexes) {
    uint32_t start = 0;
    for (const Component& component : book) {
      if (component.id == index.id()) start = component.start;
    }
    if (out.written() != uint64_t{start - 1} * kBlockSize) {
      throw std::logic_error("index out of place");
    }
    index.write(seed, places, start, out);
  }
  for (const Component& component : book) {
    if (component.id < 0xD0) continue;
    write_data(seed, component.id, component.blocks, out);
  }
  if (out.written() != uint64_t{total} * kBlockSize) {
    throw std::logic_error("book size");
  }
  out.close();

  uint64_t text_bytes = 0;
  std::printf("%s: %" PRIu64 " bytes, %u blocks, seed %" PRIu64 "\n",
              path.c_str(), out.written(), total, seed);
  for (const Component& component : book) {
    std::printf("  %02X %-16s start %8u  blocks %8u\n", component.id,
                component.what, component.start, component.blocks);
    if (component.id < 0x10) {
      text_bytes += uint64_t{component.blocks} * kBlockSize;
    }
  }
  std::printf("entries=%u\n", places.entries);
  std::printf("text_words=%" PRIu64 " character_words=%" PRIu64 "\n",
              text_bytes / 2, stats.character_words);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 1;
  uint32_t runs = 1;
  bool keyword_groups = false;
  int next = 1;
  try {
    for (; next < argc && argv[next][0] == '-'; ++next) {
      if (std::strcmp(argv[next], "-g") == 0) {
        keyword_groups = true;
      } else if (std::strcmp(argv[next], "-s") == 0 && next + 1 < argc) {
        char* end = nullptr;
        seed = parse_number(argv[++next], &end);
        if (*end != '\0') throw std::runtime_error("bad seed");
      } else if (std::strcmp(argv[next], "-c") == 0 && next + 1 < argc) {
        char* end = nullptr;
        uint64_t value = parse_number(argv[++next], &end);
        if (*end != '\0' || value < 1 || value > 1000) {
          throw std::runtime_error("-c takes 1 to 1000");
        }
        runs = static_cast<uint32_t>(value);
      } else {
        break;
      }
    }
    if (argc - next != 2) {
      std::fprintf(stderr,
                   "usage: bookgen [-s SEED] [-c RUNS] [-g] SIZE OUTPUT\n");
      return 1;
    }
    return generate(seed, runs, keyword_groups, parse_size(argv[next]),
                    argv[next + 1]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bookgen: %s\n", failure.what());
    return 1;
  }
}
