/*
 * Byte content is assembled with zero-filled gaps where block numbers are still unknown, and each
 * gap is noted as a fixup until the whole book can be laid out. Book only collects components in
 * the order they are added; layout() turns that list into start blocks and counts, and bytes()
 * uses those to write the directory, then the components, filling each gap as its content is
 * copied in. Because layout() is computed afresh on demand, components may be added or moved until
 * the book is written, and a position may name a component added later. An alias, by contrast,
 * must follow its target. BookView goes the other way, locating components through the directory
 * bytes it finds in the file.
 */
#include "book_builder.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace bookbuilder {

namespace {

// Fills from the last byte backwards, so the most significant byte ends up first; bits that do not
// fit in the given width are dropped.
void put_be(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

// Packs two decimal digits per byte, taking the lowest pair first and working backwards. With 4
// bytes, 1234567 becomes 01 23 45 67. Digits beyond twice the byte count are dropped.
void put_bcd(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    uint32_t low = value % 10;
    value /= 10;
    uint32_t high = value % 10;
    value /= 10;
    out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(high << 4 | low);
  }
}

}  // namespace

Bytes& Bytes::u8(uint8_t value) {
  data_.push_back(value);
  return *this;
}
Bytes& Bytes::u16(uint16_t value) {
  data_.push_back(static_cast<uint8_t>(value >> 8));
  data_.push_back(static_cast<uint8_t>(value));
  return *this;
}
Bytes& Bytes::u32(uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    data_.push_back(static_cast<uint8_t>(value >> shift));
  }
  return *this;
}
Bytes& Bytes::raw(const std::vector<uint8_t>& bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}
Bytes& Bytes::append(const Bytes& other) {
  for (const Fixup& fixup : other.fixups_) {
    // Positions are shifted by the size this stream has before the other's bytes arrive, so this
    // loop has to run ahead of the insert below.
    fixups_.push_back({data_.size() + fixup.at, fixup.kind, fixup.where});
  }
  data_.insert(data_.end(), other.data_.begin(), other.data_.end());
  return *this;
}

Bytes& Bytes::raw(const std::string& bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}
Bytes& Bytes::bcd(uint32_t value, int bytes) {
  size_t at = data_.size();
  data_.resize(at + static_cast<size_t>(bytes));
  put_bcd(data_, at, value, bytes);
  return *this;
}
Bytes& Bytes::words(std::initializer_list<uint16_t> values) {
  for (uint16_t value : values) u16(value);
  return *this;
}
// The high byte stays fixed while the low byte runs from 0x21 to 0x7E and wraps, so 0x247E is
// followed by 0x2421.
Bytes& Bytes::chars(size_t n, uint16_t first) {
  uint16_t row = first & 0xFF00;
  unsigned cell = first & 0xFF;
  for (size_t i = 0; i < n; ++i) {
    u16(static_cast<uint16_t>(row | cell));
    cell = cell >= 0x7E ? 0x21 : cell + 1;
  }
  return *this;
}
// Counts 16-bit words, not bytes: zero(3) appends six bytes.
Bytes& Bytes::zero(size_t n) {
  for (size_t i = 0; i < n; ++i) u16(0);
  return *this;
}
Bytes& Bytes::position(const Ref& where) {
  // The fixup is recorded before the stream grows, so its offset is that of the first of the six
  // placeholder bytes. reference() and child() depend on the same order.
  fixups_.push_back({data_.size(), FixupKind::kTextPosition, where});
  data_.resize(data_.size() + 6);
  return *this;
}
Bytes& Bytes::structure(uint16_t code, std::initializer_list<uint16_t> inner,
                        const Ref& where) {
  u16(code);
  words(inner);
  u16(static_cast<uint16_t>(code + 0x20));
  return position(where);
}
Bytes& Bytes::reference(const Ref& where) {
  fixups_.push_back({data_.size(), FixupKind::kIndexReference, where});
  data_.resize(data_.size() + 6);
  return *this;
}
Bytes& Bytes::child(const Ref& where) {
  fixups_.push_back({data_.size(), FixupKind::kChildBlock, where});
  data_.resize(data_.size() + 4);
  return *this;
}
Bytes& Bytes::key(const std::string& key) {
  u8(static_cast<uint8_t>(key.size()));
  return raw(key);
}

IndexPage IndexPage::Upper(uint8_t key_length) {
  IndexPage page;
  page.flags = 0x00;
  page.key_length = key_length;
  return page;
}
IndexPage IndexPage::Leaf(bool group_markers) {
  IndexPage page;
  page.flags = group_markers ? 0x90 : 0x80;
  return page;
}
// Only the raw bytes go into the page's stream; the positions are kept in `pending`, which is the
// list bytes() resolves for a page. Fields must therefore be added through this method for their
// positions to be filled in and the entry counted.
IndexPage& IndexPage::entry(const Bytes& fields) {
  size_t base = entries.size();
  entries.raw(fields.data());
  // Carry the fields' unresolved positions over at their new offsets.
  for (const Bytes::Fixup& fixup : fields.fixups()) {
    pending.push_back({base + fixup.at, fixup.kind, fixup.where});
  }
  ++entry_count;
  return *this;
}

// The sum is cut to its low byte. ID 0xD2, block 1, offset 2 gives 6510 + 7 + 26 + 1 = 6544, which
// is stored as 0x90.
uint8_t data_pattern(uint8_t id, uint32_t block, size_t offset) {
  return static_cast<uint8_t>(id * 31u + block * 7u + offset * 13u + 1u);
}

Book& Book::text(uint8_t id, const Bytes& content, uint32_t blocks) {
  Component component;
  component.id = id;
  component.kind = Component::kText;
  component.content = content;
  component.blocks = blocks;
  // Zero asks for the size to be worked out, rounding up: 2049 bytes take 2 blocks. A count given
  // by the caller is kept as it is, without comparing it to the content.
  if (component.blocks == 0) {
    component.blocks =
        static_cast<uint32_t>((content.size() + kBlockSize - 1) / kBlockSize);
  }
  components_.push_back(component);
  return *this;
}

Book& Book::index(uint8_t id, const std::vector<IndexPage>& pages) {
  Component component;
  component.id = id;
  component.kind = Component::kIndex;
  component.pages = pages;
  component.blocks = static_cast<uint32_t>(pages.size());
  components_.push_back(component);
  return *this;
}

Book& Book::data(uint8_t id, uint32_t blocks) {
  Component component;
  component.id = id;
  component.kind = Component::kData;
  component.blocks = blocks;
  components_.push_back(component);
  return *this;
}

Book& Book::multi_search(const std::vector<MultiSearchGroup>& groups,
                         uint32_t blocks) {
  Component component;
  component.id = 0xFF;
  component.kind = Component::kMultiSearch;
  component.groups = groups;
  component.blocks = blocks;
  components_.push_back(component);
  return *this;
}

// Only the target's ID is stored here; layout() looks up its place and throws if the target was
// not added earlier.
Book& Book::alias(uint8_t id, uint8_t same_as) {
  Component component;
  component.id = id;
  component.kind = Component::kAlias;
  component.same_as = same_as;
  components_.push_back(component);
  return *this;
}

// Replaces the whole set of fields, so a second call discards the first. The block overrides in it
// change only what the directory says, not where the content is written or where positions
// resolve. At least one component must have been added.
Book& Book::fields(const EntryFields& fields) {
  components_.back().fields = fields;
  return *this;
}

// Moves the content itself, and with it the directory entry and positions naming this component.
// Other components do not make room for it, so the caller has to pick blocks that suit.
Book& Book::at_block(uint32_t start_block) {
  components_.back().start = start_block;
  return *this;
}

const Book::Component* Book::find(uint8_t id) const {
  for (const Component& component : components_) {
    if (component.id == id) return &component;
  }
  return nullptr;
}

// Works out a start block and a block count for each component, in parallel with components_, plus
// the last block the book needs.
Book::Layout Book::layout() const {
  Layout result;
  // The directory may need more than block 1 when a test asks for many
  // entries; components start after it.
  size_t directory_bytes = 32 + 16 * components_.size();
  // The 32 bytes are the header and the trailing record, 16 each. Up to 126 components fit in
  // block 1 and the first one starts at block 2; with 127 the directory takes 2064 bytes and
  // components start at block 3.
  uint32_t next = static_cast<uint32_t>(1 + (directory_bytes + kBlockSize - 1) /
                                                kBlockSize);
  for (const Component& component : components_) {
    uint32_t start = 0;
    uint32_t blocks = component.blocks;
    if (component.kind == Component::kAlias) {
      size_t target = 0;
      // Searches only components whose place is already known, which is why an alias must come
      // after its target. An alias of another alias works too, since that one's resolved place is
      // in the result.
      for (; target < result.start.size(); ++target) {
        if (components_[target].id == component.same_as) break;
      }
      if (target == result.start.size()) {
        throw std::logic_error("alias of a component not yet added");
      }
      start = result.start[target];
      blocks = result.blocks[target];
    } else if (component.start) {
      start = *component.start;
    } else {
      // Only components placed here advance `next`; aliases and those with a start of their own
      // leave the running position alone.
      start = next;
      next += blocks;
    }
    result.start.push_back(start);
    result.blocks.push_back(blocks);
    // Compares one past the last block, which avoids subtracting from zero when both start and
    // count are 0. Start 2 with 3 blocks raises the total to 4.
    if (start + blocks > result.total_blocks + 1) {
      result.total_blocks = start + blocks - 1;
    }
  }
  // Keeps all directory blocks in the book even when no component follows them.
  if (next - 1 > result.total_blocks) result.total_blocks = next - 1;
  return result;
}

uint32_t Book::start_of(uint8_t id) const {
  Layout places = layout();
  for (size_t i = 0; i < components_.size(); ++i) {
    if (components_[i].id == id) return places.start[i];
  }
  throw std::logic_error("no such component");
}

uint32_t Book::blocks_of(uint8_t id) const {
  Layout places = layout();
  for (size_t i = 0; i < components_.size(); ++i) {
    if (components_[i].id == id) return places.blocks[i];
  }
  throw std::logic_error("no such component");
}

// Builds the complete image: directory first, then each component in the order added, so where two
// overlap the later one's bytes remain.
std::vector<uint8_t> Book::bytes() const {
  Layout places = layout();
  std::vector<uint8_t> book(places.total_blocks * kBlockSize, 0);
  // Absolute positions pass through unchanged. Others are counted from the component's laid-out
  // start, so block 2 of a component starting at block 5 is block 7.
  auto block_of = [&](const Ref& where) -> uint32_t {
    if (!where.component) return where.block;
    for (size_t i = 0; i < components_.size(); ++i) {
      if (components_[i].id == *where.component) {
        return places.start[i] + where.block;
      }
    }
    throw std::logic_error("position names a component not in the book");
  };
  auto place = [&](size_t at, const Bytes& content,
                   const std::vector<Bytes::Fixup>& fixups) {
    // Content may outgrow the blocks laid out for it, so the book is extended before copying.
    // Fixups come after the copy, which would otherwise overwrite them with the placeholder zeros.
    if (at + content.size() > book.size()) book.resize(at + content.size());
    std::copy(content.data().begin(), content.data().end(),
              book.begin() + static_cast<std::ptrdiff_t>(at));
    for (const Bytes::Fixup& fixup : fixups) {
      uint32_t block = block_of(fixup.where);
      size_t where = at + fixup.at;
      switch (fixup.kind) {
        case Bytes::FixupKind::kTextPosition:
          // Block 1234 at offset 56 is stored as 00 00 12 34 00 56.
          put_bcd(book, where, block, 4);
          put_bcd(book, where + 4, fixup.where.offset, 2);
          break;
        case Bytes::FixupKind::kIndexReference:
          put_be(book, where, block, 4);
          put_be(book, where + 4, fixup.where.offset, 2);
          break;
        case Bytes::FixupKind::kChildBlock:
          put_be(book, where, block, 4);
          break;
      }
    }
  };

  // Directory.
  std::vector<uint8_t>& b = book;
  // An override changes only the count in the header; an entry is still written for each
  // component.
  uint16_t count =
      component_count.value_or(static_cast<uint16_t>(components_.size()));
  put_be(b, 0, count, 2);
  std::copy(std::begin(header_carried), std::end(header_carried),
            b.begin() + 2);
  size_t at = 16;
  for (size_t i = 0; i < components_.size(); ++i) {
    const Component& component = components_[i];
    const EntryFields& f = component.fields;
    b[at] = component.id;
    b[at + 1] = f.carried_1;
    put_be(b, at + 2, f.start_block.value_or(places.start[i]), 4);
    put_be(b, at + 6, f.block_count.value_or(places.blocks[i]), 4);
    b[at + 10] = f.carried_10;
    put_be(b, at + 11, f.value24, 3);
    b[at + 14] = f.carried_14[0];
    b[at + 15] = f.carried_14[1];
    at += 16;
  }
  std::copy(std::begin(trailing), std::end(trailing),
            b.begin() + static_cast<std::ptrdiff_t>(at));
  at += 16;
  // The layout reserves no room for these bytes, so they must fit in the blocks it already gave
  // the book. Components are written afterwards and replace anything that reaches into their
  // blocks.
  std::copy(after_trailing.begin(), after_trailing.end(),
            b.begin() + static_cast<std::ptrdiff_t>(at));

  for (size_t i = 0; i < components_.size(); ++i) {
    const Component& component = components_[i];
    // Blocks are numbered from 1, so block 2 begins at byte 2048.
    size_t base = (places.start[i] - 1) * kBlockSize;
    switch (component.kind) {
      case Component::kText:
        place(base, component.content, component.content.fixups());
        break;
      case Component::kIndex:
        for (size_t p = 0; p < component.pages.size(); ++p) {
          const IndexPage& page = component.pages[p];
          Bytes page_bytes;
          page_bytes.u8(page.flags).u8(page.key_length).u16(page.entry_count);
          page_bytes.raw(page.entries.data()).raw(page.tail);
          // The 4 header bytes count too, leaving 2044 for entries and tail; a longer page would
          // run into the next page's block.
          if (page_bytes.size() > kBlockSize) {
            throw std::logic_error("index page larger than a block");
          }
          std::vector<Bytes::Fixup> fixups;
          for (const Bytes::Fixup& fixup : page.pending) {
            // Pending offsets count from the start of the entries, which sit behind the 4-byte
            // page header.
            fixups.push_back({fixup.at + 4, fixup.kind, fixup.where});
          }
          place(base + p * kBlockSize, page_bytes, fixups);
        }
        break;
      case Component::kData:
        for (uint32_t blk = 0; blk < component.blocks; ++blk) {
          for (size_t o = 0; o < kBlockSize; ++o) {
            b[base + blk * kBlockSize + o] = data_pattern(component.id, blk, o);
          }
        }
        break;
      case Component::kMultiSearch: {
        Bytes table;
        // The table opens with 16 bytes: the group count and 14 filler bytes, 0x40 to 0x4D. Each
        // group adds 32 bytes and each item 16, so one group of two items makes 80 bytes.
        table.u16(static_cast<uint16_t>(component.groups.size()));
        for (int k = 0; k < 14; ++k) table.u8(static_cast<uint8_t>(0x40 + k));
        for (const MultiSearchGroup& group : component.groups) {
          table.u8(group.item_count.value_or(
              static_cast<uint8_t>(group.items.size())));
          table.u8(group.carried_1);
          for (uint8_t byte : group.carried_2) table.u8(byte);
          for (const MultiSearchItem& item : group.items) {
            // The fallback passed to value_or is evaluated even when an override is set, and
            // start_of() throws for an unknown ID. Checking first lets an item name a component
            // the book lacks; its place is then 0 unless overridden.
            const Component* named = find(item.component_id);
            uint32_t start = item.start_block.value_or(
                named ? start_of(item.component_id) : 0);
            uint32_t blocks = item.block_count.value_or(
                named ? blocks_of(item.component_id) : 0);
            table.u8(item.component_id).u8(item.carried_1);
            table.u32(start).u32(blocks);
            for (uint8_t byte : item.carried_10) table.u8(byte);
          }
        }
        place(base, table, {});
        break;
      }
      case Component::kAlias:
        break;
    }
  }
  // Content that outgrew the layout may end mid-block, so the book is padded with zeros to a whole
  // number of blocks.
  size_t blocks = (book.size() + kBlockSize - 1) / kBlockSize;
  book.resize(blocks * kBlockSize, 0);
  return book;
}

void Book::write(const std::string& path) const {
  // Built before the file is opened, so an error in the description leaves an existing file
  // untouched.
  std::vector<uint8_t> content = bytes();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  // Also catches a failed open, since writing to an unopened stream sets its error state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

BookView BookView::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  return BookView(std::move(bytes));
}

// Reads entries from block 1 only, stopping at the header's count or after the 127 that fit,
// whichever comes first. A book shorter than one block yields none.
std::vector<BookView::Entry> BookView::directory() const {
  std::vector<Entry> entries;
  if (bytes_.size() < kBlockSize) return entries;
  auto be = [&](size_t at, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = value << 8 | bytes_[at + size_t(i)];
    return value;
  };
  uint32_t count = be(0, 2);
  for (uint32_t i = 0; i < count && 32 + 16 * i <= kBlockSize; ++i) {
    size_t at = 16 + 16 * i;
    Entry entry{bytes_[at], be(at + 2, 4), be(at + 6, 4), be(at + 11, 3),
                std::vector<uint8_t>(bytes_.begin() + std::ptrdiff_t(at),
                                     bytes_.begin() + std::ptrdiff_t(at + 16))};
    entries.push_back(entry);
  }
  return entries;
}

// When several entries share an ID, the first one is returned.
std::optional<BookView::Entry> BookView::entry(uint8_t id) const {
  for (const Entry& entry : directory()) {
    if (entry.id == id) return entry;
  }
  return std::nullopt;
}

std::vector<uint8_t> BookView::block(uint32_t b) const {
  // block_count() rounds down, so an incomplete block at the end of the file counts as absent.
  if (b == 0 || b > block_count()) return {};
  auto first = bytes_.begin() + std::ptrdiff_t((b - 1) * kBlockSize);
  return std::vector<uint8_t>(first, first + std::ptrdiff_t(kBlockSize));
}

// Follows the start and count in the directory, including any overrides written there, and throws
// if the entry is missing or runs past the end. An entry of zero blocks gives an empty result.
std::vector<uint8_t> BookView::component(uint8_t id) const {
  std::optional<Entry> found = entry(id);
  if (!found) throw std::logic_error("no such component in the book");
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < found->block_count; ++i) {
    std::vector<uint8_t> one = block(found->start_block + i);
    if (one.empty()) throw std::logic_error("component past the book's end");
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

std::vector<uint16_t> BookView::words(uint8_t id) const {
  std::vector<uint8_t> content = component(id);
  std::vector<uint16_t> out;
  // Testing i + 1 avoids subtracting from an unsigned size, so empty content simply gives no
  // words. The bytes 24 22 become 0x2422.
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    out.push_back(static_cast<uint16_t>(content[i] << 8 | content[i + 1]));
  }
  return out;
}

std::string hex_words(const std::vector<uint16_t>& words) {
  std::string text;
  // Room for a space, four hex digits and the terminating null.
  char one[8];
  for (uint16_t word : words) {
    std::snprintf(one, sizeof one, "%s%04X", text.empty() ? "" : " ", word);
    text += one;
  }
  return text;
}

}  // namespace bookbuilder
