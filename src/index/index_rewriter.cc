#include "index/index_rewriter.h"

#include <cstring>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "format/book_format.h"
#include "index/page_layout.h"
#include "plan/relocation_plan.h"
#include "progress/progress.h"

namespace trimbook {

namespace {

// A page held in memory, read as the block reader reads a block that the
// entries never cross.
class PageReader {
 public:
  PageReader(const uint8_t* page, uint32_t block)
      : page_(page), block_(block) {}
  uint32_t block() const { return block_; }
  uint16_t offset() const { return position_; }
  const uint8_t* window(uint16_t* n) const {
    *n = static_cast<uint16_t>(kBlockSize - position_);
    return page_ + position_;
  }
  void skip(uint16_t n) { position_ = static_cast<uint16_t>(position_ + n); }
  uint8_t read_byte() { return page_[position_++]; }
  uint16_t read_u16() {
    const uint16_t value = get_u16(page_ + position_);
    position_ = static_cast<uint16_t>(position_ + 2);
    return value;
  }

 private:
  const uint8_t* page_;
  uint32_t block_;
  uint16_t position_ = 0;
};

// The output page in memory, zeros where nothing is put.
class PageWriter {
 public:
  explicit PageWriter(uint8_t* page) : page_(page) {
    std::memset(page, 0, kBlockSize);
  }
  uint8_t* window(uint16_t* n) {
    *n = static_cast<uint16_t>(kBlockSize - position_);
    return page_ + position_;
  }
  void advance(uint16_t n) { position_ = static_cast<uint16_t>(position_ + n); }
  void write_byte(uint8_t byte) { page_[position_++] = byte; }
  void write_u16(uint16_t value) {
    put_u16(page_ + position_, value);
    position_ = static_cast<uint16_t>(position_ + 2);
  }

 private:
  uint8_t* page_;
  uint16_t position_ = 0;
};

// One page at a time. An entry is rewritten only when it lies wholly inside
// the page's block; the output page is filled at the same offsets as the
// input page, so the writer always has the room. Reader and Writer are the
// block reader and writer, or a page in memory and its output page.
template <class Reader, class Writer>
class IndexScan {
 public:
  IndexScan(Reader& reader, Writer& writer, BlockTranslator& translate,
            IndexResult& result)
      : reader_(reader),
        writer_(writer),
        translate_(translate),
        result_(result) {}

  // false when the page was found inconsistent.
  bool rewrite_page(uint8_t index_type);

 private:
  // What the page has left before its end; an entry that needs more would
  // run into the following block and is taken as a damaged page.
  uint32_t page_bytes_left() const { return kBlockSize - reader_.offset(); }

  void record_dead_entry() {
    ++result_.dead_entries;
    result_.dead_block = reader_.block();
    result_.dead_offset = reader_.offset();
  }

  bool rewrite_upper_entry(uint8_t key_length);
  bool rewrite_leaf_entry(const LeafLayout& layout);

  Reader& reader_;
  Writer& writer_;
  BlockTranslator& translate_;
  IndexResult& result_;
  uint32_t inconsistencies_ = 0;
};

// false when the page's entries must not be read any further.
template <class Reader, class Writer>
bool IndexScan<Reader, Writer>::rewrite_upper_entry(uint8_t key_length) {
  const uint32_t size = uint32_t{key_length} + kChildBlockBytes;
  if (page_bytes_left() < size) {
    ++inconsistencies_;
    return false;
  }
  uint16_t readable;
  uint16_t writable;
  const uint8_t* in = reader_.window(&readable);
  uint8_t* out = writer_.window(&writable);
  uint32_t child = translate_(get_u32(in + key_length));
  reader_.skip(static_cast<uint16_t>(size));
  if (child == 0) record_dead_entry();
  std::memcpy(out, in, key_length);
  put_u32(out + key_length, child);
  writer_.advance(static_cast<uint16_t>(size));
  return true;
}

template <class Reader, class Writer>
bool IndexScan<Reader, Writer>::rewrite_leaf_entry(const LeafLayout& layout) {
  uint8_t key_length = 0;
  if (layout.key_length) {
    if (page_bytes_left() < 1) {
      ++inconsistencies_;
      return false;
    }
    key_length = reader_.read_byte();
  }
  const uint32_t rest = uint32_t{key_length} +
                        uint32_t{layout.group_fields} * kGroupFieldBytes +
                        uint32_t{layout.references} * kReferenceBytes;
  if (page_bytes_left() < rest) {
    ++inconsistencies_;
    return false;
  }
  const uint16_t length_bytes = layout.key_length ? 1 : 0;
  uint16_t readable;
  uint16_t writable;
  const uint8_t* in = reader_.window(&readable);
  uint8_t* out = writer_.window(&writable);
  // The entry's bytes are copied once and its references rewritten in the
  // writer's buffer.
  if (layout.key_length) *out++ = key_length;
  const uint32_t head =
      uint32_t{layout.group_fields} * kGroupFieldBytes + uint32_t{key_length};
  std::memcpy(out, in, head);
  bool dead = false;
  for (unsigned i = 0; i < layout.references; ++i) {
    const uint32_t at = head + i * kReferenceBytes;
    uint16_t offset = get_u16(in + at + 4);
    if (offset >= kBlockSize) ++inconsistencies_;
    uint32_t block = translate_(get_u32(in + at));
    if (block == 0) {
      offset = 0;
      dead = true;
    }
    put_u32(out + at, block);
    put_u16(out + at + 4, offset);
  }
  reader_.skip(static_cast<uint16_t>(rest));
  if (dead) record_dead_entry();
  writer_.advance(static_cast<uint16_t>(length_bytes + rest));
  return true;
}

template <class Reader, class Writer>
bool IndexScan<Reader, Writer>::rewrite_page(uint8_t index_type) {
  inconsistencies_ = 0;
  const uint8_t flags = reader_.read_byte();
  const uint8_t key_length = reader_.read_byte();
  const uint16_t entry_count = reader_.read_u16();
  writer_.write_byte(flags);
  writer_.write_byte(key_length);
  writer_.write_u16(entry_count);
  if ((flags & kLeafPage) == 0) {
    for (unsigned i = 0; i < entry_count; ++i) {
      if (!rewrite_upper_entry(key_length)) break;
    }
  } else if ((flags & kGroupMarkedPage) == 0) {
    const LeafLayout layout = plain_leaf_layout(index_type);
    for (unsigned i = 0; i < entry_count; ++i) {
      if (!rewrite_leaf_entry(layout)) break;
    }
  } else {
    for (unsigned i = 0; i < entry_count; ++i) {
      if (page_bytes_left() < 1) {
        ++inconsistencies_;
        break;
      }
      uint8_t marker = reader_.read_byte();
      writer_.write_byte(marker);
      LeafLayout layout;
      if (!group_layout(marker, index_type, &layout)) {
        ++inconsistencies_;
        break;
      }
      if (!rewrite_leaf_entry(layout)) break;
    }
  }
  return inconsistencies_ == 0;
}

}  // namespace

IndexResult rewrite_index_component(BlockReader& reader, BlockWriter& writer,
                                    const RelocationPlan& plan,
                                    Progress& progress, uint32_t count,
                                    uint8_t index_type) {
  BlockTranslator translate(plan);
  IndexResult result;
  IndexScan<BlockReader, BlockWriter> scan(reader, writer, translate, result);
  uint32_t progress_block = writer.block();
  for (uint32_t page = 0; page < count; ++page) {
    // Each page starts at byte 0 of the block after the previous one,
    // whatever part of that page its entries used. No page is taken from
    // beyond the end of the input.
    if (page > 0 && !reader.load_next_block()) {
      result.status = IndexResult::Status::kReadFailed;
      return result;
    }
    progress.update(progress_block++);
    if (!scan.rewrite_page(index_type)) {
      result.status = IndexResult::Status::kInconsistent;
      result.inconsistent_block = reader.block();
      return result;
    }
    if (writer.write_errors() > 0 || !writer.flush_block()) {
      result.status = IndexResult::Status::kWriteFailed;
      return result;
    }
  }
  return result;
}

bool rewrite_index_pages(const uint8_t* in, uint8_t* out, size_t pages,
                         uint32_t first_block, const RelocationPlan& plan,
                         uint8_t index_type, IndexResult* result) {
  BlockTranslator translate(plan);
  for (size_t page = 0; page < pages; ++page) {
    PageReader reader(in + page * kBlockSize,
                      first_block + static_cast<uint32_t>(page));
    PageWriter writer(out + page * kBlockSize);
    IndexScan<PageReader, PageWriter> scan(reader, writer, translate, *result);
    if (!scan.rewrite_page(index_type)) {
      result->status = IndexResult::Status::kInconsistent;
      result->inconsistent_block = reader.block();
      return false;
    }
  }
  return true;
}

}  // namespace trimbook
