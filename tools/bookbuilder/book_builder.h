// Writes book files from a short description in code, and reads books back
// for assertions. A book is block 1 (the directory) followed by components,
// each a run of 2048-byte blocks; positions inside text and index pages can
// name "block b of component X, offset o" and are resolved when the book is
// laid out.
//
//   Book book;
//   book.text(0x00, Bytes().chars(40).reference(At(0xD2, 0, 0x10)).zero());
//   book.data(0xD2, 3);
//   book.write(path);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bookbuilder {

inline constexpr size_t kBlockSize = 2048;

// A book position: an absolute block, or a block counted from 0 inside the
// component with the given ID.
struct Ref {
  std::optional<uint8_t> component;
  uint32_t block = 0;
  uint16_t offset = 0;
};
inline Ref At(uint8_t component, uint32_t block, uint16_t offset = 0) {
  return Ref{component, block, offset};
}
inline Ref Absolute(uint32_t block, uint16_t offset = 0) {
  return Ref{std::nullopt, block, offset};
}

// A byte stream with positions still to be resolved: the content of a text
// component or of one index page.
class Bytes {
 public:
  Bytes& u8(uint8_t value);
  Bytes& u16(uint16_t value);
  Bytes& u32(uint32_t value);
  Bytes& raw(const std::vector<uint8_t>& bytes);
  Bytes& raw(const std::string& bytes);
  // Another stream's bytes, with its positions still to be resolved.
  Bytes& append(const Bytes& other);
  Bytes& bcd(uint32_t value, int bytes);

  // Text: 16-bit words.
  Bytes& word(uint16_t value) { return u16(value); }
  Bytes& words(std::initializer_list<uint16_t> values);
  // n character words from 0x2422 on (あいうえ..), cycling in one JIS row.
  Bytes& chars(size_t n, uint16_t first = 0x2422);
  Bytes& zero(size_t n = 1);
  // A text position: 4 bytes of BCD block, 2 bytes of BCD offset.
  Bytes& position(const Ref& where);
  // A positional structure: the code, the inner words, the end code (code
  // + 0x20) and the position.
  Bytes& structure(uint16_t code, std::initializer_list<uint16_t> inner,
                   const Ref& where);

  // Index pages: a reference is a 4-byte block and a 2-byte offset; a child
  // block is 4 bytes.
  Bytes& reference(const Ref& where);
  Bytes& child(const Ref& where);
  // A leaf key: its length byte, then the key bytes.
  Bytes& key(const std::string& key);

  size_t size() const { return data_.size(); }
  const std::vector<uint8_t>& data() const { return data_; }

  enum class FixupKind { kTextPosition, kIndexReference, kChildBlock };
  struct Fixup {
    size_t at;
    FixupKind kind;
    Ref where;
  };
  const std::vector<Fixup>& fixups() const { return fixups_; }

 private:
  std::vector<uint8_t> data_;
  std::vector<Fixup> fixups_;
};

// One index page: header and entries; the rest of its block is zeros
// (or `tail` bytes, to show that they are not carried).
struct IndexPage {
  uint8_t flags = 0x80;      // 0x80 leaf, 0x10 group markers
  uint8_t key_length = 0;    // upper pages: length of every key
  uint16_t entry_count = 0;  // as written; builders count their entries
  Bytes entries;
  std::vector<uint8_t> tail;          // bytes after the entries
  std::vector<Bytes::Fixup> pending;  // positions inside `entries`

  static IndexPage Upper(uint8_t key_length);
  static IndexPage Leaf(bool group_markers = false);
  // Appends an entry and counts it.
  IndexPage& entry(const Bytes& fields);
};

// The fields of a directory entry that a test may want to set by hand.
struct EntryFields {
  uint8_t carried_1 = 0;
  uint8_t carried_10 = 0;
  uint32_t value24 = 0;
  uint8_t carried_14[2] = {0, 0};
  // Overrides of what the layout gives, for damaged directories.
  std::optional<uint32_t> start_block;
  std::optional<uint32_t> block_count;
};

struct MultiSearchItem {
  uint8_t component_id = 0;
  // The component's place comes from the component with this ID unless set.
  std::optional<uint32_t> start_block;
  std::optional<uint32_t> block_count;
  uint8_t carried_1 = 0;
  uint8_t carried_10[6] = {};
};
inline MultiSearchItem Item(uint8_t component_id) {
  MultiSearchItem item;
  item.component_id = component_id;
  return item;
}
// Directory fields that place an entry at a block of its own choosing.
inline EntryFields StartingAt(uint32_t start_block) {
  EntryFields fields;
  fields.start_block = start_block;
  return fields;
}

struct MultiSearchGroup {
  std::vector<MultiSearchItem> items;
  uint8_t carried_1 = 0;
  uint8_t carried_2[30] = {};
  std::optional<uint8_t> item_count;  // override for damaged tables
};

class Book {
 public:
  // Components are laid out from block 2 on in the order they are added,
  // unless one is placed at a start block of its own.
  Book& text(uint8_t id, const Bytes& content, uint32_t blocks = 0);
  Book& index(uint8_t id, const std::vector<IndexPage>& pages);
  // Data blocks filled with a pattern that depends on the ID and the block,
  // so that a misplaced block shows.
  Book& data(uint8_t id, uint32_t blocks);
  Book& multi_search(const std::vector<MultiSearchGroup>& groups,
                     uint32_t blocks = 1);
  // A directory entry naming the same blocks as an earlier component.
  Book& alias(uint8_t id, uint8_t same_as);

  // Adjusts the directory entry of the component added last.
  Book& fields(const EntryFields& fields);
  // Places the component added last at a start block of its own.
  Book& at_block(uint32_t start_block);

  // Directory header and trailing record bytes (carried unchanged).
  uint8_t header_carried[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint8_t trailing[16] = {};
  std::optional<uint16_t> component_count;  // override
  std::vector<uint8_t> after_trailing;      // junk after the trailing record

  std::vector<uint8_t> bytes() const;
  void write(const std::string& path) const;

  // Where the layout put a component (start block, block count).
  uint32_t start_of(uint8_t id) const;
  uint32_t blocks_of(uint8_t id) const;

 private:
  struct Component {
    uint8_t id = 0;
    enum Kind { kText, kIndex, kData, kMultiSearch, kAlias } kind = kData;
    Bytes content;
    std::vector<IndexPage> pages;
    std::vector<MultiSearchGroup> groups;
    uint32_t blocks = 0;
    std::optional<uint32_t> start;
    uint8_t same_as = 0;
    EntryFields fields;
  };
  struct Layout {
    std::vector<uint32_t> start;
    std::vector<uint32_t> blocks;
    uint32_t total_blocks = 1;
  };
  Layout layout() const;
  const Component* find(uint8_t id) const;
  std::vector<Component> components_;
};

// Reads a book back.
class BookView {
 public:
  explicit BookView(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  static BookView Read(const std::string& path);

  struct Entry {
    uint8_t id;
    uint32_t start_block;
    uint32_t block_count;
    uint32_t value24;
    std::vector<uint8_t> raw;  // the 16 bytes
  };
  std::vector<Entry> directory() const;
  std::optional<Entry> entry(uint8_t id) const;

  size_t block_count() const { return bytes_.size() / kBlockSize; }
  // Block b (from 1); empty when the book is shorter.
  std::vector<uint8_t> block(uint32_t b) const;
  // All blocks of the component with the given ID.
  std::vector<uint8_t> component(uint8_t id) const;
  // The component's words, big-endian.
  std::vector<uint16_t> words(uint8_t id) const;
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The byte the data pattern holds at `offset` of block `block` of a Data
// component with the given ID.
uint8_t data_pattern(uint8_t id, uint32_t block, size_t offset);

// Hex text of words, "1F01 2422 ..." for readable failure output.
std::string hex_words(const std::vector<uint16_t>& words);

}  // namespace bookbuilder
