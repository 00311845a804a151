#include "compare/subbook_compare.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "bookio/block_reader.h"
#include "compare/index_walk.h"
#include "format/book_format.h"
#include "plan/kind_table.h"
#include "plan/run_options.h"
#include "text/control_codes.h"
#include "text/filler.h"

namespace trimbook::compare {

uint64_t SubbookComparison::difference_count() const {
  uint64_t total = 0;
  for (uint64_t count : differences) total += count;
  return total;
}

namespace {

// Longest structure read as one: the start code and 1023 more words, as
// much as the trim keeps of one in its buffer; a line removed with its
// reference may be longer.
constexpr size_t kMaxStructureWords = 1024;
constexpr size_t kMaxLineWords = 8192;
// Entry texts are compared up to the start of the next entry, at most this
// far; the walk of the whole component compares the rest.
constexpr size_t kMaxHeadingWords = 256;
constexpr size_t kMaxEntryTextWords = 4096;
// A graphic's size as its "data" header gives it is believed up to this.
constexpr uint32_t kMaxMediaBytes = 64u << 20;
constexpr uint16_t kTextStart = 0x1F02;
constexpr uint16_t kTextEnd = 0x1F03;
constexpr uint16_t kKeywordStart = 0x1F41;
// The words of a colour graphic between its start code and its position:
// the picture's type and dimensions.
constexpr size_t kGraphicHeadWords = 6;

uint64_t relative(uint32_t block, uint16_t offset, uint32_t start) {
  return uint64_t{block - start} * kBlockSize + offset;
}

// Reads n bytes at block:offset; false when they cannot be read whole.
bool read_at(BlockReader& reader, uint32_t block, uint16_t offset, uint8_t* out,
             size_t n) {
  if (offset > kBlockSize || !reader.seek_block(block)) return false;
  reader.skip(offset);
  while (n > 0) {
    const uint16_t chunk = static_cast<uint16_t>(std::min<size_t>(n, 4096));
    reader.read_bytes(out, chunk);
    if (reader.read_failed()) return false;
    out += chunk;
    n -= chunk;
  }
  return true;
}

// Up to 8 bytes at block:offset, fewer where the file ends.
std::vector<uint8_t> bytes_at(BlockReader* reader, uint32_t block,
                              uint16_t offset) {
  std::vector<uint8_t> bytes;
  if (reader == nullptr) return bytes;
  uint8_t buffer[8];
  for (size_t n = 8; n > 0; --n) {
    if (read_at(*reader, block, offset, buffer, n)) {
      bytes.assign(buffer, buffer + n);
      break;
    }
  }
  return bytes;
}

// The blocks of a book file from the first Text or Index component to the
// end of the last, read once in file order: the entries of a search lead
// back and forth between texts, headings and pages, which would otherwise
// make the reader fetch a window for nearly every reference.
// One allocation for the held blocks. Where the system has them, large
// pages back it: the blocks are written once, front to back, and a page
// fault for every 4 KiB would cost more than the copy.
class HeldBytes {
 public:
  HeldBytes() = default;
  ~HeldBytes() { std::free(data_); }
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
  HeldBytes(HeldBytes&& other) noexcept { *this = std::move(other); }
  HeldBytes& operator=(HeldBytes&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }

  // false, holding nothing, when the memory cannot be had.
  bool reserve(size_t capacity) {
#if defined(__linux__)
    constexpr size_t kLargePage = size_t{2} << 20;
    void* memory = nullptr;
    if (capacity >= kLargePage &&
        posix_memalign(&memory, kLargePage, capacity) == 0) {
      madvise(memory, capacity, MADV_HUGEPAGE);
      data_ = static_cast<uint8_t*>(memory);
    }
#endif
    if (data_ == nullptr) data_ = static_cast<uint8_t*>(std::malloc(capacity));
    capacity_ = data_ != nullptr ? capacity : 0;
    return data_ != nullptr;
  }
  void append(const uint8_t* bytes, size_t n) {
    if (n > capacity_ - size_) return;
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
  }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

struct Image {
  uint32_t first_block = 0;
  HeldBytes bytes;

  // The two bytes at block:offset, when the image holds them.
  const uint8_t* at(uint32_t block, uint16_t offset) const {
    if (block < first_block) return nullptr;
    const uint64_t byte = relative(block, offset, first_block);
    return byte + 2 <= bytes.size() ? bytes.data() + byte : nullptr;
  }
};

Image read_image(BlockReader& reader, const BookDirectory& directory) {
  Image image;
  uint32_t first = 0;
  uint32_t last = 0;
  for (const ComponentEntry& entry : directory.entries) {
    const ComponentKind kind = component_kind(entry.component_id);
    if (entry.block_count == 0 ||
        (kind != ComponentKind::kText && kind != ComponentKind::kIndex) ||
        !is_reachable_block(entry.start_block)) {
      continue;
    }
    const uint32_t end = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{entry.start_block} + entry.block_count - 1,
                           kLastReachableBlock));
    if (first == 0 || entry.start_block < first) first = entry.start_block;
    if (end > last) last = end;
  }
  if (first == 0 || !reader.seek_block(first)) return image;
  // Without the memory the blocks are read where they lie, as without an
  // image.
  if (!image.bytes.reserve(size_t{last - first + 1} * kBlockSize)) {
    return image;
  }
  image.first_block = first;
  uint8_t staging[kBlockSize];
  for (uint32_t block = first; block <= last; ++block) {
    const uint8_t* data = reader.read_whole_block(staging);
    if (reader.read_failed()) break;
    image.bytes.append(data, kBlockSize);
  }
  return image;
}

// A place in one book's text, read word by word. Several cursors share one
// reader: each moves the reader back to its own place when another has
// moved it.
class Cursor {
 public:
  Cursor(BlockReader& reader, const Image* image, uint32_t block,
         uint16_t offset)
      : reader_(&reader), image_(image), block_(block), offset_(offset) {}
  // The words of a structure already read: offset_ counts them.
  Cursor(const uint16_t* words, size_t n) : memory_(words), size_(n) {}

  uint16_t word() {
    if (failed_) return 0;
    if (memory_ != nullptr) {
      if (index_ >= size_) {
        failed_ = true;
        return 0;
      }
      return memory_[index_++];
    }
    if (image_ != nullptr) {
      if (offset_ >= kBlockSize) {
        block_ += static_cast<uint32_t>(offset_ / kBlockSize);
        offset_ = static_cast<uint16_t>(offset_ % kBlockSize);
      }
      if (const uint8_t* bytes = image_->at(block_, offset_)) {
        offset_ = static_cast<uint16_t>(offset_ + 2);
        return get_u16(bytes);
      }
    }
    BlockReader& reader = *reader_;
    if (reader.block() != block_ || reader.offset() != offset_ ||
        reader.read_failed()) {
      if (offset_ > kBlockSize || !reader.seek_block(block_)) {
        failed_ = true;
        return 0;
      }
      reader.skip(offset_);
    }
    const uint16_t value = reader.read_u16();
    if (reader.read_failed()) {
      failed_ = true;
      return 0;
    }
    block_ = reader.block();
    offset_ = reader.offset();
    return value;
  }
  // The next word, without moving past it.
  uint16_t peek() {
    const uint32_t block = block_;
    const uint16_t offset = offset_;
    const size_t index = index_;
    const uint16_t value = word();
    block_ = block;
    offset_ = offset;
    index_ = index;
    return value;
  }
  void move_to(uint64_t at, uint32_t start) {
    block_ = static_cast<uint32_t>(start + at / kBlockSize);
    offset_ = static_cast<uint16_t>(at % kBlockSize);
    failed_ = false;
  }
  bool failed() const { return failed_; }
  uint32_t block() const { return block_; }
  uint16_t offset() const { return offset_; }
  size_t index() const { return index_; }
  // The bytes from here to the end of the image, none where the image does
  // not hold this place; skip(n) moves past n of them (an even count).
  const uint8_t* span(size_t* n) {
    *n = 0;
    if (image_ == nullptr || failed_ || memory_ != nullptr) return nullptr;
    if (offset_ >= kBlockSize) {
      block_ += static_cast<uint32_t>(offset_ / kBlockSize);
      offset_ = static_cast<uint16_t>(offset_ % kBlockSize);
    }
    const uint8_t* bytes = image_->at(block_, offset_);
    if (bytes == nullptr) return nullptr;
    *n = static_cast<size_t>(image_->bytes.data() + image_->bytes.size() -
                             bytes);
    return bytes;
  }
  void skip(size_t n) {
    const uint64_t at = uint64_t{offset_} + n;
    block_ += static_cast<uint32_t>(at / kBlockSize);
    offset_ = static_cast<uint16_t>(at % kBlockSize);
  }

 private:
  BlockReader* reader_ = nullptr;
  const Image* image_ = nullptr;
  uint32_t block_ = 0;
  uint16_t offset_ = 0;
  const uint16_t* memory_ = nullptr;
  size_t size_ = 0;
  size_t index_ = 0;
  bool failed_ = false;
};

// A book position of the text as its three words hold it (4 bytes of BCD
// block, 2 of BCD offset).
struct Position {
  uint32_t block = 0;
  uint32_t offset = 0;
};
Position position_of(const uint16_t* words) {
  uint8_t bytes[6];
  for (int i = 0; i < 3; ++i) put_u16(bytes + 2 * i, words[i]);
  return {decode_bcd(bytes, 4), decode_bcd(bytes + 4, 2)};
}

// The words of one unit of the text: a word, or a display control code with
// everything that belongs to it.
struct Unit {
  std::vector<uint16_t> words;
  CodeAction action = CodeAction::kCopy;
  bool control = false;
  // Where the positions of the unit stand among its words.
  int positions[2] = {-1, -1};
  // The inner words (of a positional structure, the caption of a sound or
  // a colour graphic): text of their own, [inner_from, inner_to).
  size_t inner_from = 0;
  size_t inner_to = 0;
  // The end code was not found within the words a structure may have.
  bool cut = false;
};

// What the new book holds for one unit of the old one.
struct Verdict {
  bool same = false;
  bool removed = false;
  bool filled_kept = false;  // a filler though the target is kept
  bool removed_media = false;
  bool media = false;  // a kept graphic or sound, compared by its bytes
};

enum class Bound : uint8_t { kComponent, kHeading, kEntryText };

class Comparer {
 public:
  Comparer(const BookSide& old_book, const BookSide& new_book,
           const RemovalSet* list, ProgressSink progress)
      : old_(old_book), new_(new_book), list_(list), progress_(progress) {}

  SubbookComparison run();

 private:
  // --- places in each book -------------------------------------------
  static bool holds(const ComponentEntry& entry, uint32_t block) {
    return entry.block_count > 0 && block >= entry.start_block &&
           block - entry.start_block < entry.block_count;
  }
  // The first component in directory order that holds the block; the one
  // found last is tried first, as most references of an index lead into
  // one component.
  const ComponentEntry* component_at(const BookDirectory& directory,
                                     uint32_t block) {
    if (&directory == old_.directory && last_found_ != nullptr &&
        holds(*last_found_, block)) {
      return last_found_;
    }
    for (const ComponentEntry& entry : directory.entries) {
      if (holds(entry, block)) {
        if (&directory == old_.directory) last_found_ = &entry;
        return &entry;
      }
    }
    return nullptr;
  }
  // Whether a component `id` of the directory holds the n bytes from
  // block:offset whole.
  static bool lies_in(const BookDirectory& directory, uint8_t id,
                      uint32_t block, uint32_t offset, uint64_t n) {
    const uint64_t from = relative(block, 0, 0) + offset;
    for (const ComponentEntry& entry : directory.entries) {
      if (entry.component_id != id || entry.block_count == 0) continue;
      const uint64_t start = relative(entry.start_block, 0, 0);
      const uint64_t end = start + uint64_t{entry.block_count} * kBlockSize;
      if (from >= start && n <= end - from) return true;
    }
    return false;
  }
  const ComponentEntry* new_entry_of(uint8_t id, int occurrence = 0) const {
    if (occurrence == 0) return new_entries_[id];
    for (const ComponentEntry& entry : new_.directory->entries) {
      if (entry.component_id == id && occurrence-- == 0) return &entry;
    }
    return nullptr;
  }
  bool new_has(uint8_t id) const { return new_entry_of(id) != nullptr; }

  enum class Place : uint8_t { kEmpty, kGone, kFound };
  // Where the old position must be in the new book: the same offset of
  // the same block of the component with the same ID.
  Place expected_place(uint32_t block, uint32_t offset, uint32_t* new_block,
                       uint8_t* id) {
    if (block == 0) return Place::kEmpty;
    const ComponentEntry* old_entry = component_at(*old_.directory, block);
    if (old_entry == nullptr || offset >= kBlockSize) return Place::kGone;
    *id = old_entry->component_id;
    const ComponentEntry* new_entry = new_entry_of(old_entry->component_id);
    if (new_entry == nullptr) return Place::kGone;
    *new_block = new_entry->start_block + (block - old_entry->start_block);
    return Place::kFound;
  }

  void old_failed(uint32_t block, uint16_t offset) {
    if (result_.old_unreadable) return;
    result_.old_unreadable = true;
    result_.old_block = block;
    result_.old_offset = offset;
  }
  bool stopped() const { return result_.old_unreadable; }

  void add(Difference difference) {
    const size_t kind = static_cast<size_t>(difference.kind);
    if (result_.differences[kind]++ < kShownPerKind) {
      result_.shown.push_back(std::move(difference));
    }
  }
  void step(uint64_t blocks) {
    done_ += blocks;
    if (progress_.step != nullptr)
      progress_.step(progress_.context, done_, total_);
  }

  // --- text read in step --------------------------------------------
  // Reads the next unit into *unit, whose buffer is reused.
  void read_unit(Cursor& cursor, Unit* unit);
  void read_through(Cursor& cursor, uint16_t end, Unit* unit, size_t limit);
  static bool is_filler(const uint16_t* words, size_t n);
  bool removal_allowed(const Unit& unit);
  bool positions_same(const Unit& unit, const std::vector<uint16_t>& other,
                      MediaTally** media_tally, bool* media_same);
  bool media_same(const Unit& unit, const std::vector<uint16_t>& other);
  bool same_bytes(BlockReader* old_reader, uint32_t old_block,
                  uint16_t old_offset, BlockReader* new_reader,
                  uint32_t new_block, uint16_t new_offset, uint64_t n);

  // The unit of the old text against the same words of the new one. Kept
  // graphics and sound are counted when count_media is set.
  Verdict judge(const Unit& unit, const std::vector<uint16_t>& other,
                bool after_removed_media, bool count_media);
  // The inner words of a kept structure, compared as text of their own.
  bool same_inner(const uint16_t* old_words, const uint16_t* new_words,
                  size_t n, bool count_media);

  struct RunTally {
    uint64_t words = 0;
    uint64_t same_words = 0;
    uint64_t removed = 0;
    uint64_t differing = 0;
    bool new_failed = false;
  };
  // Reads the old text from (old_start + at) and the new one from
  // (new_start + at) in step. With kComponent, every difference is added
  // (as `kind`) and the walk goes on to `end`; otherwise the first one is
  // handed back in *first and the run stops.
  RunTally compare_run(uint32_t old_start, uint32_t new_start, uint64_t at,
                       uint64_t end, Bound bound, const SearchName& name,
                       DifferenceKind kind, Difference* first);

  // --- the parts ------------------------------------------------------
  void compare_search(const SearchName& name, uint32_t old_start,
                      uint32_t old_count, uint32_t new_start,
                      uint32_t new_count, uint8_t index_type, PartTally* tally);
  bool compare_reference(const SearchName& name, const IndexEntry& old_entry,
                         const IndexEntry& new_entry, int i, bool* removed);
  // The blocks both books have of a kept component; another block count
  // is a difference.
  uint32_t common_blocks(const ComponentEntry& old_entry,
                         const ComponentEntry& new_entry,
                         const SearchName& name);
  void compare_text_component(const ComponentEntry& old_entry,
                              const ComponentEntry& new_entry,
                              PartTally* tally);
  void compare_data_component(const ComponentEntry& old_entry,
                              const ComponentEntry& new_entry,
                              PartTally* tally);
  PartTally* part(PartKind kind, const SearchName& name) {
    PartTally tally;
    tally.kind = kind;
    tally.name = name;
    result_.parts.push_back(tally);
    return &result_.parts.back();
  }
  // A component of the old book that the new one lacks: removed, or a
  // difference when the list keeps it.
  bool present_or_removed(uint8_t id, PartTally* tally) {
    if (new_has(id)) return true;
    tally->in_new = false;
    if (list_ != nullptr && list_->keeps(id)) {
      tally->missing = true;
      Difference difference;
      difference.kind = DifferenceKind::kMissingComponent;
      difference.search = tally->name;
      add(difference);
    }
    return false;
  }

  const BookSide& old_;
  const BookSide& new_;
  const RemovalSet* list_;
  ProgressSink progress_;
  uint64_t done_ = 0;
  uint64_t total_ = 0;
  SubbookComparison result_;
  Image old_image_;
  Image new_image_;
  // Index pages: from the image, else read and kept.
  struct Pages {
    const Image* image;
    ReaderPages read;
    PageSource source() { return {fetch, this}; }
    static const uint8_t* fetch(void* context, uint32_t block) {
      auto* pages = static_cast<Pages*>(context);
      const uint8_t* page = pages->image->at(block, 0);
      if (page != nullptr &&
          pages->image->at(block, kBlockSize - 2) != nullptr) {
        return page;
      }
      return pages->read.page(block);
    }
  };
  Pages old_pages_{&old_image_, ReaderPages(*old_.text)};
  Pages new_pages_{&new_image_, ReaderPages(*new_.text)};
  // The text components walked, by their old start block.
  struct WalkedText {
    uint32_t start_block = 0;
    uint32_t block_count = 0;
    bool whole = false;  // both books have all its blocks
    uint64_t differing = 0;
  };
  std::vector<WalkedText> walked_;
  // The new book's first component of each ID.
  std::array<const ComponentEntry*, 256> new_entries_ = {};
  const ComponentEntry* last_found_ = nullptr;
  // Old positions whose heading or text was found the same.
  std::unordered_set<uint64_t> same_places_;
  // Set by the unit before: a graphic or sound structure the new book
  // filled, after which a trim may write its newline as a padding code.
  bool after_removed_media_ = false;
};

void Comparer::read_through(Cursor& cursor, uint16_t end, Unit* unit,
                            size_t limit) {
  // Where the image holds the words, they are taken from it at once.
  size_t bytes = 0;
  if (const uint8_t* run = cursor.span(&bytes)) {
    size_t i = 0;
    while (i + 2 <= bytes && unit->words.size() < limit) {
      const uint16_t value = get_u16(run + i);
      i += 2;
      unit->words.push_back(value);
      if (value == end) {
        cursor.skip(i);
        return;
      }
    }
    cursor.skip(i);
  }
  while (unit->words.size() < limit && !cursor.failed()) {
    const uint16_t value = cursor.word();
    if (cursor.failed()) return;
    unit->words.push_back(value);
    if (value == end) return;
  }
  unit->cut = true;
}

void Comparer::read_unit(Cursor& cursor, Unit* out) {
  Unit& unit = *out;
  unit.words.clear();
  unit.action = CodeAction::kCopy;
  unit.control = false;
  unit.positions[0] = unit.positions[1] = -1;
  unit.inner_from = unit.inner_to = 0;
  unit.cut = false;
  const uint16_t code = cursor.word();
  unit.words.push_back(code);
  if (cursor.failed() || !is_control_code(code)) return;
  // A unit that the end of the words cuts off is compared as it stands.
  unit.control = true;
  unit.action = kCodeTable[code & 0xFF];
  const uint16_t end = static_cast<uint16_t>(code + kEndCodeDistance);
  auto take = [&cursor, &unit](size_t n) {
    for (size_t i = 0; i < n && !cursor.failed(); ++i) {
      unit.words.push_back(cursor.word());
    }
  };
  switch (unit.action) {
    case CodeAction::kCopy:
      break;
    case CodeAction::kOperand:
      take(1);
      break;
    case CodeAction::kParagraphSwap:
      take(1);
      if (unit.words.back() == 0x1F10) take(1);
      break;
    case CodeAction::kHighByte1ERun:
      while (!cursor.failed() && (cursor.peek() & 0xFF00) == 0x1E00 &&
             unit.words.size() < kMaxStructureWords) {
        take(1);
      }
      break;
    case CodeAction::kOptionalOperand:
      if (!is_control_code(cursor.peek())) take(1);
      break;
    case CodeAction::kPositional:
    case CodeAction::kReference:
      read_through(cursor, end, &unit, kMaxStructureWords);
      unit.inner_from = 1;
      unit.inner_to = unit.words.size() - 1;
      unit.positions[0] = static_cast<int>(unit.words.size());
      take(3);
      break;
    case CodeAction::kAlwaysRemoved33:
      read_through(cursor, 0x1F53, &unit, kMaxStructureWords);
      take(4);
      break;
    case CodeAction::kAlwaysRemoved3C:
      read_through(cursor, 0x1F5C, &unit, kMaxStructureWords);
      // A colour graphic drawn in line has the words of 0x1F4D: six words,
      // the position, what it draws in place of the picture. A trim that
      // compacts the graphics keeps it with its picture; one that does not
      // fills it through the same end code.
      if (!unit.cut && unit.words.size() >= 1 + kGraphicHeadWords + 3 + 1) {
        unit.action = CodeAction::kColourGraphic;
        unit.positions[0] = 1 + kGraphicHeadWords;
        unit.inner_from = 1 + kGraphicHeadWords + 3;
        unit.inner_to = unit.words.size() - 1;
      }
      break;
    case CodeAction::kAlwaysRemoved48:
      read_through(cursor, 0x1F68, &unit, kMaxStructureWords);
      break;
    case CodeAction::kSound:
      take(2);
      unit.positions[0] = static_cast<int>(unit.words.size());
      take(3);
      unit.positions[1] = static_cast<int>(unit.words.size());
      take(3);
      unit.inner_from = unit.words.size();
      read_through(cursor, end, &unit, kMaxStructureWords);
      unit.inner_to = unit.words.size() - 1;
      break;
    case CodeAction::kColourGraphic:
      take(kGraphicHeadWords);
      unit.positions[0] = static_cast<int>(unit.words.size());
      take(3);
      unit.inner_from = unit.words.size();
      read_through(cursor, end, &unit, kMaxStructureWords);
      unit.inner_to = unit.words.size() - 1;
      break;
    case CodeAction::kPositionEnd:
      unit.positions[0] = 1;
      take(3);
      break;
  }
}

bool Comparer::is_filler(const uint16_t* words, size_t n) {
  std::vector<uint8_t> expected(2 * n);
  for (bool line_removal : {true, false}) {
    for (bool marked : {false, true}) {
      put_filler(expected.data(), static_cast<uint32_t>(n), marked,
                 line_removal);
      bool same = true;
      for (size_t i = 0; i < n && same; ++i) {
        same = get_u16(expected.data() + 2 * i) == words[i];
      }
      if (same) return true;
    }
  }
  return false;
}

// A structure the new book holds as a filler: removed when the trim had a
// reason to take it out, a difference otherwise.
bool Comparer::removal_allowed(const Unit& unit) {
  switch (unit.action) {
    case CodeAction::kAlwaysRemoved33:
    case CodeAction::kAlwaysRemoved3C:
    case CodeAction::kAlwaysRemoved48:
      return true;
    case CodeAction::kSound:
    case CodeAction::kColourGraphic:
      // Graphics and sound go with their component or file, and a trim
      // may also leave out single pictures.
      return true;
    case CodeAction::kPositional:
    case CodeAction::kReference: {
      if (unit.words[0] == kMonochromeGraphicCode) return true;
      const Position at =
          position_of(&unit.words[static_cast<size_t>(unit.positions[0])]);
      uint32_t new_block = 0;
      uint8_t id = 0;
      return expected_place(at.block, at.offset, &new_block, &id) !=
             Place::kFound;
    }
    default:
      return false;
  }
}

bool Comparer::same_bytes(BlockReader* old_reader, uint32_t old_block,
                          uint16_t old_offset, BlockReader* new_reader,
                          uint32_t new_block, uint16_t new_offset, uint64_t n) {
  uint8_t old_bytes[kBlockSize];
  uint8_t new_bytes[kBlockSize];
  uint64_t old_at = relative(old_block, old_offset, old_block);
  uint64_t new_at = relative(new_block, new_offset, new_block);
  for (uint64_t done = 0; done < n;) {
    const size_t chunk =
        static_cast<size_t>(std::min<uint64_t>(n - done, kBlockSize));
    const uint64_t o = old_at + done;
    const uint64_t w = new_at + done;
    if (!read_at(*old_reader, static_cast<uint32_t>(old_block + o / kBlockSize),
                 static_cast<uint16_t>(o % kBlockSize), old_bytes, chunk)) {
      old_failed(old_block, old_offset);
      return false;
    }
    if (new_reader == nullptr ||
        !read_at(*new_reader, static_cast<uint32_t>(new_block + w / kBlockSize),
                 static_cast<uint16_t>(w % kBlockSize), new_bytes, chunk) ||
        std::memcmp(old_bytes, new_bytes, chunk) != 0) {
      return false;
    }
    done += chunk;
  }
  return true;
}

// A kept colour graphic: its "data" header and the picture it sizes; a kept
// sound: the bytes from its start to its end position. EB Library reads
// them from the graphic or sound file of the subbook's own where the
// catalog gives one, else from the text file.
bool Comparer::media_same(const Unit& unit,
                          const std::vector<uint16_t>& other) {
  const bool sound = unit.action == CodeAction::kSound;
  BlockReader* old_reader =
      sound ? (old_.sound_in_own_file ? old_.sound : old_.text)
            : (old_.graphics_in_own_file ? old_.graphic : old_.text);
  BlockReader* new_reader =
      sound ? (new_.sound_in_own_file ? new_.sound : new_.text)
            : (new_.graphics_in_own_file ? new_.graphic : new_.text);
  const size_t first = static_cast<size_t>(unit.positions[0]);
  const Position old_at = position_of(&unit.words[first]);
  const Position new_at = position_of(&other[first]);
  if (old_reader == nullptr) {
    old_failed(old_at.block, static_cast<uint16_t>(old_at.offset));
    return false;
  }
  if (old_at.offset >= kBlockSize || new_at.offset >= kBlockSize) return false;
  uint64_t bytes = 0;
  if (sound) {
    const size_t second = static_cast<size_t>(unit.positions[1]);
    const Position old_end = position_of(&unit.words[second]);
    const Position new_end = position_of(&other[second]);
    const uint64_t old_from = relative(old_at.block, 0, 0) + old_at.offset;
    const uint64_t old_to = relative(old_end.block, 0, 0) + old_end.offset;
    const uint64_t new_from = relative(new_at.block, 0, 0) + new_at.offset;
    const uint64_t new_to = relative(new_end.block, 0, 0) + new_end.offset;
    if (old_to < old_from || old_to - old_from > kMaxMediaBytes) {
      bytes = 0;
    } else {
      bytes = old_to - old_from;
    }
    if (new_to < new_from || new_to - new_from != bytes) return false;
  } else {
    uint8_t header[8];
    if (!read_at(*old_reader, old_at.block,
                 static_cast<uint16_t>(old_at.offset), header, 8)) {
      old_failed(old_at.block, static_cast<uint16_t>(old_at.offset));
      return false;
    }
    bytes = 8;
    if (std::memcmp(header, "data", 4) == 0) {
      const uint32_t size = static_cast<uint32_t>(header[4]) |
                            static_cast<uint32_t>(header[5]) << 8 |
                            static_cast<uint32_t>(header[6]) << 16 |
                            static_cast<uint32_t>(header[7]) << 24;
      if (size <= kMaxMediaBytes) bytes += size;
    }
  }
  // In the text file each book's directory says where its graphics or
  // sound lie: a picture the old book holds in its component must lie whole
  // in the new book's, not merely read the same somewhere else.
  const uint8_t id = sound ? kSoundId : kColourGraphicId;
  if (old_reader == old_.text && new_reader == new_.text &&
      lies_in(*old_.directory, id, old_at.block, old_at.offset, bytes) &&
      !lies_in(*new_.directory, id, new_at.block, new_at.offset, bytes)) {
    return false;
  }
  return same_bytes(old_reader, old_at.block,
                    static_cast<uint16_t>(old_at.offset), new_reader,
                    new_at.block, static_cast<uint16_t>(new_at.offset), bytes);
}

// The positions of a unit whose other words are the same in both books.
bool Comparer::positions_same(const Unit& unit,
                              const std::vector<uint16_t>& other,
                              MediaTally** media_tally, bool* media) {
  if (unit.action == CodeAction::kSound ||
      unit.action == CodeAction::kColourGraphic) {
    *media_tally =
        unit.action == CodeAction::kSound ? &result_.sound : &result_.graphics;
    *media = true;
    return media_same(unit, other);
  }
  for (int p : unit.positions) {
    if (p < 0) continue;
    const size_t at = static_cast<size_t>(p);
    const Position old_at = position_of(&unit.words[at]);
    const Position new_at = position_of(&other[at]);
    uint32_t expected = 0;
    uint8_t id = 0;
    switch (expected_place(old_at.block, old_at.offset, &expected, &id)) {
      case Place::kEmpty:
      case Place::kGone:
        // The trim leaves an empty position where it keeps the structure
        // (0x1F62, 0x1F63 are never removed).
        if (!(new_at.block == old_at.block && new_at.offset == old_at.offset) &&
            new_at.block != 0) {
          return false;
        }
        break;
      case Place::kFound:
        if (new_at.block != expected || new_at.offset != old_at.offset) {
          return false;
        }
        break;
    }
  }
  return true;
}

Verdict Comparer::judge(const Unit& unit, const std::vector<uint16_t>& other,
                        bool after_removed_media, bool count_media) {
  Verdict verdict;
  verdict.same = unit.words == other;
  // Positions are followed even where the words are the same: the new
  // book's directory decides where they must lead.
  if (!unit.control || unit.cut || (verdict.same && unit.positions[0] < 0)) {
    return verdict;
  }
  auto in_position = [&unit](size_t i) {
    for (int p : unit.positions) {
      if (p >= 0 && i >= static_cast<size_t>(p) &&
          i < static_cast<size_t>(p) + 3) {
        return true;
      }
    }
    return false;
  };
  auto in_inner = [&unit](size_t i) {
    return i >= unit.inner_from && i < unit.inner_to;
  };
  bool head_same = true;
  bool inner_same = true;
  for (size_t i = 0; i < unit.words.size() && head_same; ++i) {
    if (in_position(i)) continue;
    if (in_inner(i)) {
      inner_same = inner_same && unit.words[i] == other[i];
      continue;
    }
    head_same = unit.words[i] == other[i];
  }
  MediaTally* media_tally = nullptr;
  if (unit.action == CodeAction::kSound) media_tally = &result_.sound;
  if (unit.action == CodeAction::kColourGraphic) {
    media_tally = &result_.graphics;
  }
  if (head_same && unit.positions[0] >= 0 && media_tally != nullptr &&
      !count_media) {
    // Graphics and sound are read where the walk of the whole text meets
    // them; an entry's text takes them as they are.
    verdict.same =
        inner_same || same_inner(unit.words.data() + unit.inner_from,
                                 other.data() + unit.inner_from,
                                 unit.inner_to - unit.inner_from, count_media);
    return verdict;
  }
  if (head_same && unit.positions[0] >= 0) {
    bool media = false;
    MediaTally* unused = nullptr;
    verdict.same = positions_same(unit, other, &unused, &media);
    verdict.media = media;
    if (!inner_same && verdict.same && !stopped()) {
      verdict.same = same_inner(unit.words.data() + unit.inner_from,
                                other.data() + unit.inner_from,
                                unit.inner_to - unit.inner_from, count_media);
    }
  } else if (unit.words[0] == kNewline && other[0] == kPaddingCode &&
             after_removed_media) {
    // With LINE_REMOVAL on, the newline between two removed media
    // structures goes with them.
    verdict.removed = true;
    media_tally = nullptr;
  } else if (is_filler(other.data(), other.size())) {
    verdict.removed = removal_allowed(unit);
    verdict.filled_kept = !verdict.removed;
    verdict.removed_media = verdict.removed && is_media_start(unit.words[0]);
  } else if (unit.action == CodeAction::kParagraphSwap &&
             unit.words.size() == 3) {
    verdict.same = other[1] == unit.words[2] && other[2] == unit.words[1];
  }
  // Each picture and sound is counted where the walk of its text meets it,
  // not again for every entry that leads there.
  if (media_tally != nullptr && count_media) {
    ++media_tally->compared;
    if (verdict.removed) {
      ++media_tally->removed;
    } else if (verdict.same) {
      ++media_tally->same;
    } else {
      ++media_tally->differing;
    }
  }
  return verdict;
}

bool Comparer::same_inner(const uint16_t* old_words, const uint16_t* new_words,
                          size_t n, bool count_media) {
  Cursor old_cursor(old_words, n);
  bool after_media = false;
  while (old_cursor.index() < n && !stopped()) {
    const size_t at = old_cursor.index();
    Unit unit;
    read_unit(old_cursor, &unit);
    if (old_cursor.failed()) {
      // A structure that the end of the words cuts off stays as it stands.
      return std::equal(old_words + at, old_words + n, new_words + at);
    }
    const std::vector<uint16_t> other(new_words + at,
                                      new_words + at + unit.words.size());
    const Verdict verdict = judge(unit, other, after_media, count_media);
    if (!verdict.same && !verdict.removed) return false;
    after_media = verdict.removed_media;
  }
  return true;
}

Comparer::RunTally Comparer::compare_run(uint32_t old_start, uint32_t new_start,
                                         uint64_t at, uint64_t end, Bound bound,
                                         const SearchName& name,
                                         DifferenceKind kind,
                                         Difference* first) {
  RunTally tally;
  Cursor old_cursor(*old_.text, &old_image_, old_start, 0);
  Cursor new_cursor(*new_.text, &new_image_, new_start, 0);
  old_cursor.move_to(at, old_start);
  new_cursor.move_to(at, new_start);
  after_removed_media_ = false;
  const size_t limit = bound == Bound::kHeading     ? kMaxHeadingWords
                       : bound == Bound::kEntryText ? kMaxEntryTextWords
                                                    : SIZE_MAX;
  uint32_t last_step_block = old_cursor.block();
  uint16_t last_word = 0;
  Unit unit;
  std::vector<uint16_t> other;
  while (!stopped()) {
    uint64_t here =
        relative(old_cursor.block(), old_cursor.offset(), old_start);
    if (here >= end || tally.words >= limit) break;
    if (bound != Bound::kComponent && tally.words > 0) {
      const uint16_t next = old_cursor.peek();
      if (old_cursor.failed()) break;
      if (next == kTextEnd || next == kTextStart) break;
      if (bound == Bound::kEntryText && next == kKeywordStart &&
          tally.words >= 4) {
        break;
      }
    }
    const uint32_t unit_block = old_cursor.block();
    const uint16_t unit_offset = old_cursor.offset();
    const uint32_t new_unit_block = new_cursor.block();
    const uint16_t new_unit_offset = new_cursor.offset();
    if (bound == Bound::kHeading && last_word == kNewline) break;
    {
      // Characters and other words outside the display control codes, the
      // bulk of a text, are compared where they stand: a run at once where
      // both books hold it in memory.
      size_t old_bytes = 0;
      size_t new_bytes = 0;
      const uint8_t* old_run = old_cursor.span(&old_bytes);
      const uint8_t* new_run = new_cursor.span(&new_bytes);
      if (old_run != nullptr && new_run != nullptr) {
        uint64_t room =
            std::min<uint64_t>(std::min(old_bytes, new_bytes), end - here);
        if (limit != SIZE_MAX) {
          room = std::min<uint64_t>(room, 2 * (limit - tally.words));
        }
        size_t i = 0;
        if (bound == Bound::kComponent) {
          // In the walk of a whole component, equal words that need no
          // judging pass at once too: codes without operands, and codes
          // with one operand word.
          while (i + 2 <= room) {
            const uint16_t word = get_u16(old_run + i);
            if (word != get_u16(new_run + i)) break;
            if (!is_control_code(word)) {
              i += 2;
              continue;
            }
            const CodeAction action = kCodeTable[word & 0xFF];
            if (action == CodeAction::kCopy) {
              i += 2;
            } else if ((action == CodeAction::kOperand ||
                        (action == CodeAction::kParagraphSwap &&
                         get_u16(old_run + i + 2) != 0x1F10)) &&
                       i + 4 <= room &&
                       get_u16(old_run + i + 2) == get_u16(new_run + i + 2)) {
              i += 4;
            } else {
              break;
            }
          }
        } else {
          while (i + 2 <= room && old_run[i] != 0x1F &&
                 old_run[i] == new_run[i] && old_run[i + 1] == new_run[i + 1]) {
            i += 2;
          }
        }
        if (i > 0) {
          old_cursor.skip(i);
          new_cursor.skip(i);
          tally.words += i / 2;
          tally.same_words += i / 2;
          after_removed_media_ = false;
          last_word = get_u16(old_run + i - 2);
          continue;
        }
      }
      const uint16_t next = old_cursor.peek();
      if (!old_cursor.failed() && !is_control_code(next)) {
        const uint16_t new_next = new_cursor.peek();
        if (!new_cursor.failed() && new_next == next) {
          old_cursor.word();
          new_cursor.word();
          ++tally.words;
          ++tally.same_words;
          after_removed_media_ = false;
          last_word = next;
          continue;
        }
      }
    }
    read_unit(old_cursor, &unit);
    if (old_cursor.failed()) {
      // A text that reads on past its last block into the end of the file
      // is whole; the file ending inside the component is not, nor a
      // reference to where the file cannot be read.
      const bool inside = bound == Bound::kComponent
                              ? relative(old_cursor.block(),
                                         old_cursor.offset(), old_start) < end
                              : tally.words == 0;
      if (inside) old_failed(unit_block, unit_offset);
      break;
    }
    other.resize(unit.words.size());
    for (uint16_t& value : other) value = new_cursor.word();
    if (new_cursor.failed()) {
      tally.new_failed = true;
      Difference difference;
      difference.kind = DifferenceKind::kUnreadable;
      difference.search = name;
      difference.old_block = unit_block;
      difference.old_offset = unit_offset;
      difference.new_block = new_unit_block;
      difference.new_offset = new_unit_offset;
      if (first != nullptr) {
        *first = difference;
      } else {
        add(difference);
      }
      ++tally.differing;
      break;
    }
    tally.words += unit.words.size();
    last_word = unit.words.back();
    const bool was_after_media = after_removed_media_;
    Verdict verdict =
        judge(unit, other, was_after_media, bound == Bound::kComponent);
    if (stopped()) break;
    if (!verdict.same && !verdict.removed &&
        unit.action == CodeAction::kReference && other[0] != unit.words[0]) {
      // A line removed with its reference (LINE_REMOVAL's "-r"), through
      // the newline that ends it.
      Unit line = unit;
      read_through(old_cursor, kNewline, &line, kMaxLineWords);
      std::vector<uint16_t> rest(line.words.size() - unit.words.size());
      for (uint16_t& value : rest) value = new_cursor.word();
      other.insert(other.end(), rest.begin(), rest.end());
      if (!old_cursor.failed() && !new_cursor.failed() &&
          is_filler(other.data(), other.size())) {
        verdict.removed = true;
        verdict.filled_kept = false;
        tally.words += rest.size();
      }
    }
    after_removed_media_ = verdict.removed_media;
    const bool same = verdict.same;
    const bool removed = verdict.removed;
    const bool filled_kept = verdict.filled_kept;
    if (same) tally.same_words += unit.words.size();
    if (removed) ++tally.removed;
    if (!same && !removed) {
      ++tally.differing;
      Difference difference;
      difference.kind = filled_kept ? DifferenceKind::kFilled : kind;
      if (unit.action == CodeAction::kSound ||
          unit.action == CodeAction::kColourGraphic) {
        if (!filled_kept) difference.kind = DifferenceKind::kMedia;
      }
      difference.search = name;
      difference.old_block = unit_block;
      difference.old_offset = unit_offset;
      difference.new_block = new_unit_block;
      difference.new_offset = new_unit_offset;
      // From the first word that differs.
      size_t i = 0;
      while (i + 1 < unit.words.size() && unit.words[i] == other[i]) ++i;
      for (size_t k = i; k < unit.words.size() && k < i + 4; ++k) {
        difference.old_bytes.push_back(
            static_cast<uint8_t>(unit.words[k] >> 8));
        difference.old_bytes.push_back(static_cast<uint8_t>(unit.words[k]));
        difference.new_bytes.push_back(static_cast<uint8_t>(other[k] >> 8));
        difference.new_bytes.push_back(static_cast<uint8_t>(other[k]));
      }
      if (first != nullptr) {
        *first = difference;
        break;
      }
      add(difference);
    }
    // Both texts keep their lengths: the new one is read on from the same
    // offset as the old one, whatever the unit held.
    new_cursor.move_to(
        relative(old_cursor.block(), old_cursor.offset(), old_start),
        new_start);
    if (bound == Bound::kComponent && old_cursor.block() != last_step_block) {
      step(std::min<uint64_t>(old_cursor.block() - last_step_block,
                              end / kBlockSize));
      last_step_block = old_cursor.block();
    }
  }
  return tally;
}

// One reference of an entry: the empty position stays empty, a target
// removed from the new book becomes the empty position, any other leads
// to the same place of the same component, where the heading or text read
// in both books is the same.
bool Comparer::compare_reference(const SearchName& name,
                                 const IndexEntry& old_entry,
                                 const IndexEntry& new_entry, int i,
                                 bool* removed) {
  const size_t r = static_cast<size_t>(i);
  const uint32_t old_block = old_entry.blocks[r];
  const uint16_t old_offset = old_entry.offsets[r];
  const uint32_t new_block = new_entry.blocks[r];
  const uint16_t new_offset = new_entry.offsets[r];
  uint32_t expected = 0;
  uint8_t id = 0;
  const Place place = expected_place(old_block, old_offset, &expected, &id);
  if (place == Place::kEmpty || place == Place::kGone) {
    if (new_block == 0) {
      *removed = *removed || place == Place::kGone;
      return true;
    }
  } else if (new_block == expected && new_offset == old_offset) {
    // Several keys lead to most entries: a text found the same once is
    // the same for every key that leads there.
    const ComponentEntry* old_component =
        component_at(*old_.directory, old_block);
    // The walk of the whole component read every word of it in step: where
    // it found nothing but what was removed, the text at the same place of
    // the same component is the same.
    for (const WalkedText& walked : walked_) {
      if (walked.start_block == old_component->start_block && walked.whole &&
          walked.differing == 0 &&
          old_block - walked.start_block < walked.block_count) {
        return true;
      }
    }
    const uint64_t old_place = uint64_t{old_block} << 16 | old_offset;
    if (same_places_.count(old_place) != 0) return true;
    const ComponentEntry* new_component = new_entry_of(id);
    const Bound bound =
        (id == 0x05 || id == 0x07) ? Bound::kHeading : Bound::kEntryText;
    Difference first;
    first.kind = DifferenceKind::kText;
    const uint64_t end = uint64_t{old_component->block_count} * kBlockSize;
    const RunTally tally =
        compare_run(old_component->start_block, new_component->start_block,
                    relative(old_block, old_offset, old_component->start_block),
                    end + kMaxEntryTextWords * 2, bound, name,
                    DifferenceKind::kContent, &first);
    if (stopped()) return false;
    if (tally.differing == 0) {
      same_places_.insert(old_place);
      return true;
    }
    first.key = key_of(old_entry);
    add(first);
    return false;
  }
  Difference difference;
  difference.search = name;
  difference.key = key_of(old_entry);
  difference.old_block = old_block;
  difference.old_offset = old_offset;
  difference.new_block = new_block;
  difference.new_offset = new_offset;
  difference.kind = DifferenceKind::kPosition;
  difference.old_bytes = bytes_at(old_.text, old_block, old_offset);
  difference.new_bytes = bytes_at(new_.text, new_block, new_offset);
  add(difference);
  return false;
}

void Comparer::compare_search(const SearchName& name, uint32_t old_start,
                              uint32_t old_count, uint32_t new_start,
                              uint32_t new_count, uint8_t index_type,
                              PartTally* tally) {
  IndexWalk old_walk =
      walk_index(old_pages_.source(), old_start, old_count, index_type);
  step(old_count);
  if (!old_walk.whole) {
    old_failed(old_walk.bad_block, old_walk.bad_offset);
    return;
  }
  IndexWalk new_walk =
      walk_index(new_pages_.source(), new_start, new_count, index_type);
  if (!new_walk.whole) {
    Difference difference;
    difference.kind = DifferenceKind::kUnreadable;
    difference.search = name;
    difference.new_block = new_walk.bad_block;
    difference.new_offset = new_walk.bad_offset;
    add(difference);
  }
  const std::deque<IndexEntry>& olds = old_walk.entries;
  const std::deque<IndexEntry>& news = new_walk.entries;
  auto next_new = news.begin();
  for (auto old_it = olds.begin(); old_it != olds.end() && !stopped();
       ++old_it) {
    ++tally->compared;
    const IndexEntry& old_entry = *old_it;
    const IndexEntry* new_entry =
        next_new != news.end() ? &*next_new++ : nullptr;
    if (new_entry == nullptr || !same_entry_fields(old_entry, *new_entry)) {
      Difference difference;
      difference.kind = DifferenceKind::kKey;
      difference.search = name;
      difference.key = key_of(old_entry);
      difference.old_block = old_entry.page;
      difference.old_offset = old_entry.at;
      if (new_entry != nullptr) {
        difference.new_block = new_entry->page;
        difference.new_offset = new_entry->at;
        difference.new_bytes = key_of(*new_entry, 8);
      }
      difference.old_bytes = key_of(old_entry, 8);
      add(difference);
      ++tally->differing;
      continue;
    }
    bool removed = false;
    bool same = true;
    for (int r = 0; r < old_entry.references && !stopped(); ++r) {
      same =
          compare_reference(name, old_entry, *new_entry, r, &removed) && same;
    }
    if (stopped()) return;
    if (!same) {
      ++tally->differing;
    } else if (removed) {
      ++tally->removed;
    } else {
      ++tally->same;
    }
  }
  for (; next_new != news.end(); ++next_new) {
    Difference difference;
    difference.kind = DifferenceKind::kKey;
    difference.search = name;
    difference.key = key_of(*next_new);
    difference.new_block = next_new->page;
    difference.new_offset = next_new->at;
    add(difference);
  }
}

uint32_t Comparer::common_blocks(const ComponentEntry& old_entry,
                                 const ComponentEntry& new_entry,
                                 const SearchName& name) {
  if (old_entry.block_count != new_entry.block_count) {
    Difference difference;
    difference.kind = DifferenceKind::kComponentSize;
    difference.search = name;
    difference.old_block = old_entry.start_block;
    difference.new_block = new_entry.start_block;
    add(difference);
  }
  return std::min(old_entry.block_count, new_entry.block_count);
}

void Comparer::compare_text_component(const ComponentEntry& old_entry,
                                      const ComponentEntry& new_entry,
                                      PartTally* tally) {
  const uint32_t count = common_blocks(old_entry, new_entry, tally->name);
  if (count == 0) return;
  const RunTally run =
      compare_run(old_entry.start_block, new_entry.start_block, 0,
                  uint64_t{count} * kBlockSize, Bound::kComponent, tally->name,
                  DifferenceKind::kText, nullptr);
  walked_.push_back(
      {old_entry.start_block, count,
       old_entry.block_count == new_entry.block_count && !run.new_failed,
       run.differing});
  tally->compared = run.words;
  tally->removed = run.removed;
  tally->differing = run.differing;
  tally->same = run.same_words;
}

void Comparer::compare_data_component(const ComponentEntry& old_entry,
                                      const ComponentEntry& new_entry,
                                      PartTally* tally) {
  const uint32_t count = common_blocks(old_entry, new_entry, tally->name);
  uint8_t old_block[kBlockSize];
  uint8_t new_block[kBlockSize];
  for (uint32_t b = 0; b < count; ++b) {
    const uint32_t old_at = old_entry.start_block + b;
    const uint32_t new_at = new_entry.start_block + b;
    ++tally->compared;
    if (!read_at(*old_.text, old_at, 0, old_block, kBlockSize)) {
      old_failed(old_at, 0);
      return;
    }
    const bool readable = read_at(*new_.text, new_at, 0, new_block, kBlockSize);
    size_t i = 0;
    while (readable && i < kBlockSize && old_block[i] == new_block[i]) ++i;
    if (readable && i == kBlockSize) {
      ++tally->same;
      continue;
    }
    ++tally->differing;
    Difference difference;
    difference.kind =
        readable ? DifferenceKind::kData : DifferenceKind::kUnreadable;
    difference.search = tally->name;
    difference.old_block = old_at;
    difference.old_offset = static_cast<uint16_t>(readable ? i : 0);
    difference.new_block = new_at;
    difference.new_offset = difference.old_offset;
    if (readable) {
      const size_t n = std::min<size_t>(8, kBlockSize - i);
      difference.old_bytes.assign(old_block + i, old_block + i + n);
      difference.new_bytes.assign(new_block + i, new_block + i + n);
    }
    add(difference);
    if (!readable) return;
  }
  step(count);
}

SubbookComparison Comparer::run() {
  const BookDirectory& old_directory = *old_.directory;
  for (auto entry = new_.directory->entries.rbegin();
       entry != new_.directory->entries.rend(); ++entry) {
    new_entries_[entry->component_id] = &*entry;
  }
  old_image_ = read_image(*old_.text, old_directory);
  new_image_ = read_image(*new_.text, *new_.directory);
  for (const ComponentEntry& entry : old_directory.entries) {
    total_ += entry.block_count;
  }
  for (const ComponentEntry& entry : old_directory.entries) {
    if (!new_has(entry.component_id) &&
        std::find(result_.removed_ids.begin(), result_.removed_ids.end(),
                  entry.component_id) == result_.removed_ids.end()) {
      result_.removed_ids.push_back(entry.component_id);
    }
  }
  // Every text component from its first word to its last, then the kept
  // data; the searches after them. Components read alike that share a start
  // block are walked once.
  std::vector<uint32_t> walked;
  for (const ComponentEntry& entry : old_directory.entries) {
    if (stopped()) break;
    const ComponentKind kind = component_kind(entry.component_id);
    if (kind != ComponentKind::kText && kind != ComponentKind::kData) continue;
    if (kind == ComponentKind::kText &&
        std::find(walked.begin(), walked.end(), entry.start_block) !=
            walked.end()) {
      continue;
    }
    // Graphics and sound are compared where the text uses them: a trim may
    // lay out the pictures it keeps anew.
    if (entry.component_id == kColourGraphicId ||
        entry.component_id == kSoundId) {
      continue;
    }
    SearchName name;
    name.component_id = entry.component_id;
    PartTally* tally = part(
        kind == ComponentKind::kText ? PartKind::kText : PartKind::kData, name);
    if (!present_or_removed(entry.component_id, tally)) continue;
    const ComponentEntry* other = new_entry_of(entry.component_id);
    if (kind == ComponentKind::kText) {
      walked.push_back(entry.start_block);
      compare_text_component(entry, *other, tally);
    } else {
      compare_data_component(entry, *other, tally);
    }
  }
  // The searches: every Index component, then every item of every
  // multi-search table.
  std::vector<int> occurrences(256, 0);
  for (const ComponentEntry& entry : old_directory.entries) {
    if (stopped()) break;
    const int occurrence = occurrences[entry.component_id]++;
    if (component_kind(entry.component_id) != ComponentKind::kIndex) continue;
    const uint8_t index_type = component_index_type(entry.component_id);
    if (index_type == 0) continue;
    SearchName name;
    name.component_id = entry.component_id;
    PartTally* tally = part(PartKind::kSearch, name);
    if (!present_or_removed(entry.component_id, tally)) continue;
    const ComponentEntry* other = new_entry_of(entry.component_id, occurrence);
    if (other == nullptr) other = new_entry_of(entry.component_id);
    compare_search(name, entry.start_block, entry.block_count,
                   other->start_block, other->block_count, index_type, tally);
  }
  int table = 0;
  for (const ComponentEntry& entry : old_directory.entries) {
    if (stopped() || !entry.multi_search) continue;
    const ComponentEntry* other = new_entry_of(kMultiSearchId, table);
    const int this_table = table++;
    const MultiSearchTable& tables = *entry.multi_search;
    for (size_t g = 0; g < tables.groups.size() && !stopped(); ++g) {
      for (size_t i = 0; i < tables.groups[g].items.size() && !stopped(); ++i) {
        const MultiSearchItem& item = tables.groups[g].items[i];
        SearchName name;
        name.component_id = item.component_id;
        name.table = this_table;
        name.group = static_cast<int>(g);
        name.item = static_cast<int>(i);
        const uint8_t index_type = component_index_type(item.component_id);
        if (index_type == 0) continue;
        PartTally* tally = part(PartKind::kSearch, name);
        const MultiSearchItem* new_item = nullptr;
        if (other != nullptr && other->multi_search &&
            g < other->multi_search->groups.size() &&
            i < other->multi_search->groups[g].items.size()) {
          new_item = &other->multi_search->groups[g].items[i];
        }
        if (new_item == nullptr) {
          if (!present_or_removed(kMultiSearchId, tally)) continue;
          tally->in_new = false;
          Difference difference;
          difference.kind = DifferenceKind::kMissingComponent;
          difference.search = name;
          add(difference);
          continue;
        }
        compare_search(name, item.start_block, item.block_count,
                       new_item->start_block, new_item->block_count, index_type,
                       tally);
      }
    }
  }
  if (done_ < total_) step(total_ - done_);
  if (stopped()) {
    result_.shown.clear();
    result_.differences = {};
  }
  return result_;
}

}  // namespace

SubbookComparison compare_subbook(const BookSide& old_book,
                                  const BookSide& new_book,
                                  const RemovalSet* list,
                                  ProgressSink progress) {
  Comparer comparer(old_book, new_book, list, progress);
  return comparer.run();
}

}  // namespace trimbook::compare
