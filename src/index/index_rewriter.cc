#include "index/index_rewriter.h"

#include <cstring>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "driver/progress.h"
#include "driver/run_log.h"
#include "index/page_layout.h"
#include "messages.h"
#include "plan/relocation_plan.h"

namespace trimbook {

namespace {

struct IndexScan {
  uint32_t inconsistencies;
  uint32_t dead_entries;
  uint32_t dead_block;
  uint16_t dead_offset;
  uint8_t key[256];
};

IndexScan g_scan;

// What the page has left before its end; an entry that needs more would run
// into the following block and is taken as a damaged page.
uint32_t page_bytes_left() { return kBlockSize - input_offset(); }

void record_dead_entry() {
  ++g_scan.dead_entries;
  g_scan.dead_block = input_block();
  g_scan.dead_offset = input_offset();
}

// false when the page's entries must not be read any further.
bool rewrite_upper_entry(uint8_t key_length) {
  if (page_bytes_left() < uint32_t{key_length} + kChildBlockBytes) {
    ++g_scan.inconsistencies;
    return false;
  }
  const uint16_t size = static_cast<uint16_t>(key_length + kChildBlockBytes);
  uint16_t readable;
  uint16_t writable;
  const uint8_t* in = input_window(&readable);
  uint8_t* out = output_window(&writable);
  if (writable >= size) {
    // The entry lies inside the reader's block: rewritten in place.
    uint32_t child = translate_block(get_u32(in + key_length));
    skip_input(size);
    if (child == 0) record_dead_entry();
    std::memcpy(out, in, key_length);
    put_u32(out + key_length, child);
    commit_output(size);
    return true;
  }
  read_bytes(g_scan.key, key_length);
  uint32_t child = translate_block(read_u32());
  if (child == 0) record_dead_entry();
  write_bytes(g_scan.key, key_length);
  write_u32(child);
  return true;
}

bool rewrite_leaf_entry(const LeafLayout& layout) {
  uint8_t key_length = 0;
  if (layout.key_length) {
    if (page_bytes_left() < 1) {
      ++g_scan.inconsistencies;
      return false;
    }
    key_length = read_byte();
  }
  uint32_t rest = uint32_t{key_length} +
                  uint32_t{layout.group_fields} * kGroupFieldBytes +
                  uint32_t{layout.references} * kReferenceBytes;
  if (page_bytes_left() < rest) {
    ++g_scan.inconsistencies;
    return false;
  }
  const uint16_t length_bytes = layout.key_length ? 1 : 0;
  uint16_t readable;
  uint16_t writable;
  const uint8_t* in = input_window(&readable);
  uint8_t* out = output_window(&writable);
  if (writable >= length_bytes + rest) {
    // The entry lies inside the reader's block: its bytes are copied once
    // and its references rewritten in the writer's buffer.
    if (layout.key_length) *out++ = key_length;
    const uint32_t head =
        uint32_t{layout.group_fields} * kGroupFieldBytes + uint32_t{key_length};
    std::memcpy(out, in, head);
    bool dead = false;
    for (unsigned i = 0; i < layout.references; ++i) {
      const uint32_t at = head + i * kReferenceBytes;
      uint16_t offset = get_u16(in + at + 4);
      if (offset >= kBlockSize) ++g_scan.inconsistencies;
      uint32_t block = translate_block(get_u32(in + at));
      if (block == 0) {
        offset = 0;
        dead = true;
      }
      put_u32(out + at, block);
      put_u16(out + at + 4, offset);
    }
    skip_input(static_cast<uint16_t>(rest));
    if (dead) record_dead_entry();
    commit_output(static_cast<uint16_t>(length_bytes + rest));
    return true;
  }
  uint16_t group_fields[2] = {};
  for (unsigned i = 0; i < layout.group_fields; ++i) {
    group_fields[i] = read_u16();
  }
  read_bytes(g_scan.key, key_length);
  uint32_t blocks[2] = {};
  uint16_t offsets[2] = {};
  bool dead = false;
  for (unsigned i = 0; i < layout.references; ++i) {
    uint32_t block = read_u32();
    offsets[i] = read_u16();
    if (offsets[i] >= kBlockSize) ++g_scan.inconsistencies;
    blocks[i] = translate_block(block);
    if (blocks[i] == 0) {
      offsets[i] = 0;
      dead = true;
    }
  }
  if (dead) record_dead_entry();
  if (layout.key_length) write_byte(key_length);
  for (unsigned i = 0; i < layout.group_fields; ++i) {
    write_u16(group_fields[i]);
  }
  write_bytes(g_scan.key, key_length);
  for (unsigned i = 0; i < layout.references; ++i) {
    write_u32(blocks[i]);
    write_u16(offsets[i]);
  }
  return true;
}

void rewrite_page_entries(uint8_t flags, uint8_t key_length,
                          uint16_t entry_count, int16_t index_type) {
  if ((flags & kLeafPage) == 0) {
    for (unsigned i = 0; i < entry_count; ++i) {
      if (!rewrite_upper_entry(key_length)) return;
    }
    return;
  }
  if ((flags & kGroupMarkedPage) == 0) {
    const LeafLayout layout = plain_leaf_layout(index_type);
    for (unsigned i = 0; i < entry_count; ++i) {
      if (!rewrite_leaf_entry(layout)) return;
    }
    return;
  }
  for (unsigned i = 0; i < entry_count; ++i) {
    if (page_bytes_left() < 1) {
      ++g_scan.inconsistencies;
      return;
    }
    uint8_t marker = read_byte();
    write_byte(marker);
    LeafLayout layout;
    if (!group_layout(marker, index_type, &layout)) {
      ++g_scan.inconsistencies;
      return;
    }
    if (!rewrite_leaf_entry(layout)) return;
  }
}

}  // namespace

int16_t rewrite_index_component(unsigned id, uint32_t start, uint32_t count,
                                int16_t index_type) {
  Progress progress;
  progress_begin(progress);
  report(MSG_INDEX_START, id, static_cast<long>(static_cast<int32_t>(start)),
         static_cast<long>(static_cast<int32_t>(count)));
  clear_write_errors();
  uint32_t progress_block = output_block();
  g_scan.inconsistencies = 0;
  g_scan.dead_entries = 0;
  for (uint32_t page = 0; page < count; ++page) {
    // Each page starts at byte 0 of the block after the previous one,
    // whatever part of that page its entries used. No page is taken from
    // beyond the end of the input.
    if (page > 0 && load_next_block() != 0) {
      progress_break();
      report(MSG_READ_FAILED);
      return -1;
    }
    progress_update(progress, progress_block++);
    uint8_t flags = read_byte();
    uint8_t key_length = read_byte();
    uint16_t entry_count = read_u16();
    write_byte(flags);
    write_byte(key_length);
    write_u16(entry_count);
    rewrite_page_entries(flags, key_length, entry_count, index_type);
    if (g_scan.inconsistencies > 0) {
      progress_break();
      report(MSG_INDEX_BROKEN, static_cast<unsigned long>(input_block()));
      return -1;
    }
    if (write_errors() > 0 || flush_block() != 0) {
      progress_break();
      report(MSG_WRITE_ERROR);
      return -1;
    }
  }
  if (g_scan.dead_entries > 0) {
    progress_break();
    report(MSG_INDEX_DEAD,
           static_cast<long>(static_cast<int32_t>(g_scan.dead_entries)),
           static_cast<unsigned long>(g_scan.dead_block),
           static_cast<int>(g_scan.dead_offset));
  }
  return 0;
}

}  // namespace trimbook
