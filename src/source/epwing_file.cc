#include "source/epwing_file.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include "format/book_format.h"

namespace trimbook::epwing {

namespace {

constexpr size_t kLeaf8Count = 256;
constexpr uint64_t kLeaf8TableBytes = kLeaf8Count * 2;
constexpr uint64_t kLeaf16Bytes = 4;
constexpr uint64_t kLeaf32Bytes = 6;
// Frequencies are summed in a signed 32-bit number by the readers of the
// format; a table whose sums go past it has no tree they agree on.
constexpr int64_t kMaxFrequencySum = 0x7FFFFFFF;

// The compressed bytes of one page, fetched from the file in chunks as the
// bits are taken, and held in a 64-bit window with the next bit on top.
class BitSource {
 public:
  // `chunk` holds the fetched bytes: kBlockSize of room, the caller's own.
  BitSource(const Reader* reader, uint8_t* chunk, uint64_t from)
      : reader_(reader), chunk_(chunk), next_(from) {}

  // Tops the window up to more than 56 bits, as far as the file goes.
  void refill() {
    while (available_ <= 56) {
      if (at_ == length_ && !fetch()) return;
      window_ |= uint64_t{chunk_[at_++]} << (56 - available_);
      available_ += 8;
    }
  }
  // The next `n` bits (1 to 32), with zeros past the end of the file.
  uint32_t peek(unsigned n) const {
    return static_cast<uint32_t>(window_ >> (64 - n));
  }
  unsigned available() const { return available_; }
  void consume(unsigned n) {
    window_ <<= n;
    available_ -= n;
  }
  // 1 or 0, or -1 when the file ends first or cannot be read.
  int next_bit() {
    if (available_ == 0) refill();
    if (available_ == 0) return -1;
    int bit = static_cast<int>(window_ >> 63);
    consume(1);
    return bit;
  }

 private:
  bool fetch() {
    uint64_t rest = reader_->compressed_size - next_;
    size_t n = rest < kBlockSize ? static_cast<size_t>(rest) : kBlockSize;
    if (n == 0 || !reader_->read_at(reader_->context, next_, chunk_, n)) {
      return false;
    }
    next_ += n;
    length_ = n;
    at_ = 0;
    return true;
  }

  const Reader* reader_;
  uint8_t* chunk_;
  uint64_t next_;
  size_t length_ = 0;
  size_t at_ = 0;
  uint64_t window_ = 0;
  unsigned available_ = 0;
};

// The node that each value of the first kLookupBits bits leads to from the
// root, and how many of them it takes: a leaf, or the inner node where a
// longer code goes on bit by bit.
std::vector<Lookup> make_lookup(const std::vector<Node>& tree) {
  std::vector<Lookup> lookup(size_t{1} << kLookupBits);
  const uint32_t root = static_cast<uint32_t>(tree.size() - 1);
  for (uint32_t bits = 0; bits < lookup.size(); ++bits) {
    uint32_t node = root;
    uint8_t taken = 0;
    while (tree[node].type == NodeType::kInner && taken < kLookupBits) {
      bool one = (bits >> (kLookupBits - 1 - taken)) & 1;
      node = one ? tree[node].one : tree[node].zero;
      ++taken;
    }
    lookup[bits] = {node, taken};
  }
  return lookup;
}

// The leaf the next bits lead to, or none when the file ends first.
const Node* next_leaf(const Reader& reader, BitSource* bits) {
  if (bits->available() < kLookupBits) bits->refill();
  const Lookup& first = reader.lookup[bits->peek(kLookupBits)];
  // Bits past the end of the file were read as zeros: the code is cut off.
  if (first.bits > bits->available()) return nullptr;
  bits->consume(first.bits);
  const Node* node = &reader.tree[first.node];
  while (node->type == NodeType::kInner) {
    int bit = bits->next_bit();
    if (bit < 0) return nullptr;
    node = &reader.tree[bit == 1 ? node->one : node->zero];
  }
  return node;
}

// Writes the leaf's bytes, as many of them as the page still has room for.
size_t put_leaf(const Node& leaf, uint8_t* page, size_t out) {
  size_t width = leaf.type == NodeType::kLeaf32   ? 4
                 : leaf.type == NodeType::kLeaf16 ? 2
                                                  : 1;
  for (size_t i = 0; i < width && out < kBlockSize; ++i) {
    page[out++] = static_cast<uint8_t>(leaf.value >> (8 * (width - 1 - i)));
  }
  return out;
}

// Decodes the page whose bits start at `location`, fetching them through
// `chunk`; reads nothing of the reader but what its opening set.
bool decode_page(const Reader* reader, uint8_t* chunk, uint64_t location,
                 uint8_t* page) {
  if (location >= reader->compressed_size) return false;
  if (reader->version == Version::kEpwing6) {
    uint8_t stored = 0;
    if (!reader->read_at(reader->context, location, &stored, 1)) return false;
    ++location;
    if (stored != 0) {
      return reader->compressed_size - location >= kBlockSize &&
             reader->read_at(reader->context, location, page, kBlockSize);
    }
  }
  BitSource bits(reader, chunk, location);
  size_t out = 0;
  // The sixth version ends a full page without a mark; before it the end
  // mark must follow, and a leaf past 2048 bytes is damage.
  while (reader->version == Version::kEpwing || out < kBlockSize) {
    const Node* leaf = next_leaf(*reader, &bits);
    if (leaf == nullptr) return false;
    if (leaf->type == NodeType::kEndOfPage) {
      std::memset(page + out, 0, kBlockSize - out);
      return true;
    }
    if (out == kBlockSize) return false;
    out = put_leaf(*leaf, page, out);
  }
  return true;
}

}  // namespace

size_t header_size(Version version) {
  return version == Version::kEpwing6 ? 48 : 32;
}

bool table_shape(Version version, uint64_t table_length, TableShape* shape) {
  if (version == Version::kEpwing) {
    if (table_length < kLeaf8TableBytes) return false;
    shape->leaf32_count = 0;
    shape->leaf16_count =
        static_cast<size_t>((table_length - kLeaf8TableBytes) / kLeaf16Bytes);
  } else {
    uint64_t fixed = kLeaf16CountV6 * kLeaf16Bytes + kLeaf8TableBytes;
    if (table_length < fixed) return false;
    shape->leaf16_count = kLeaf16CountV6;
    shape->leaf32_count =
        static_cast<size_t>((table_length - fixed) / kLeaf32Bytes);
  }
  shape->bytes = shape->leaf32_count * kLeaf32Bytes +
                 shape->leaf16_count * kLeaf16Bytes + kLeaf8TableBytes;
  return true;
}

std::vector<Leaf> table_leaves(Version version, const uint8_t* bytes,
                               size_t leaf16_count, size_t leaf32_count) {
  std::vector<Leaf> leaves;
  leaves.reserve(leaf32_count + leaf16_count + kLeaf8Count + 1);
  const uint8_t* p = bytes;
  if (version == Version::kEpwing6) {
    for (size_t i = 0; i < leaf32_count; ++i, p += kLeaf32Bytes) {
      leaves.push_back({NodeType::kLeaf32, get_u32(p), get_u16(p + 4)});
    }
  }
  for (size_t i = 0; i < leaf16_count; ++i, p += kLeaf16Bytes) {
    leaves.push_back({NodeType::kLeaf16, get_u16(p), get_u16(p + 2)});
  }
  for (uint32_t i = 0; i < kLeaf8Count; ++i, p += 2) {
    leaves.push_back({NodeType::kLeaf8, i, get_u16(p)});
  }
  leaves.push_back({NodeType::kEndOfPage, 256, 1});
  return leaves;
}

std::vector<Node> build_tree(const std::vector<Leaf>& leaves) {
  const size_t n = leaves.size();
  if (n < 2) return {};
  for (const Leaf& leaf : leaves) {
    if (leaf.frequency == 0) return {};
  }
  // The selection sort by swaps: at each place the first of the largest
  // frequencies from there on changes places with what is there. A
  // tournament tree over the places finds it; settled places drop out.
  std::vector<uint32_t> order(n);
  std::vector<int64_t> frequency(n);
  for (size_t i = 0; i < n; ++i) {
    order[i] = static_cast<uint32_t>(i);
    frequency[i] = leaves[i].frequency;
  }
  size_t width = 1;
  while (width < n) width *= 2;
  const uint32_t none = static_cast<uint32_t>(n);
  std::vector<uint32_t> best(2 * width, none);
  auto better = [&frequency, none](uint32_t a, uint32_t b) {
    if (b == none) return a;
    if (a == none) return b;
    return frequency[b] > frequency[a] ? b : a;  // equal: the earlier place
  };
  for (size_t i = 0; i < n; ++i) best[width + i] = static_cast<uint32_t>(i);
  for (size_t k = width; k-- > 1;)
    best[k] = better(best[2 * k], best[2 * k + 1]);
  auto set_place = [&best, &better, width](size_t place, uint32_t value) {
    size_t k = width + place;
    best[k] = value;
    for (k /= 2; k >= 1; k /= 2) best[k] = better(best[2 * k], best[2 * k + 1]);
  };
  for (size_t i = 0; i + 1 < n; ++i) {
    size_t most = best[1];
    std::swap(order[i], order[most]);
    std::swap(frequency[i], frequency[most]);
    set_place(i, none);
    if (most != i) set_place(most, static_cast<uint32_t>(most));
  }

  // Joining: the two least frequent free nodes, the later place of equal
  // ones first. The free leaves are the first places, least frequent last;
  // the joined nodes come in order of frequency, as Huffman's sums never
  // fall, and are kept as runs of equal frequency, the latest of the first
  // run next. Of a leaf and a joined node of equal frequency the joined
  // node, at the later place, goes first.
  std::vector<Node> tree(2 * n - 1);
  for (size_t i = 0; i < n; ++i) {
    tree[i].type = leaves[order[i]].type;
    tree[i].value = leaves[order[i]].value;
  }
  struct Run {
    int64_t frequency;
    std::vector<uint32_t> places;
  };
  std::deque<Run> joined;
  size_t free_leaves = n;
  auto take = [&]() -> std::pair<int64_t, uint32_t> {
    bool leaf = free_leaves > 0 &&
                (joined.empty() ||
                 frequency[free_leaves - 1] < joined.front().frequency);
    if (leaf) {
      --free_leaves;
      return {frequency[free_leaves], static_cast<uint32_t>(free_leaves)};
    }
    Run& first = joined.front();
    std::pair<int64_t, uint32_t> taken{first.frequency, first.places.back()};
    first.places.pop_back();
    if (first.places.empty()) joined.pop_front();
    return taken;
  };
  for (size_t tail = n; tail < tree.size(); ++tail) {
    auto one = take();
    auto zero = take();
    int64_t sum = one.first + zero.first;
    if (sum > kMaxFrequencySum) return {};
    tree[tail].type = NodeType::kInner;
    tree[tail].one = one.second;
    tree[tail].zero = zero.second;
    if (joined.empty() || joined.back().frequency != sum) {
      joined.push_back({sum, {}});
    }
    joined.back().places.push_back(static_cast<uint32_t>(tail));
  }
  return tree;
}

bool open_reader(Reader* reader, Version version, ReadAt read_at,
                 const void* context, uint64_t compressed_size) {
  *reader = Reader{};
  reader->version = version;
  reader->read_at = read_at;
  reader->context = context;
  reader->compressed_size = compressed_size;
  uint8_t header[48];
  size_t header_bytes = header_size(version);
  if (compressed_size < header_bytes ||
      !read_at(context, 0, header, header_bytes)) {
    return false;
  }
  uint64_t index_at = get_u32(header);
  uint64_t index_length = get_u32(header + 4);
  uint64_t table_at = get_u32(header + 8);
  uint64_t table_length = get_u32(header + 12);
  TableShape shape;
  if (index_length < kIndexGroupSize ||
      !table_shape(version, table_length, &shape)) {
    return false;
  }
  uint64_t groups = index_length / kIndexGroupSize;
  // The whole index and the table inside the file.
  if (index_at > compressed_size ||
      compressed_size - index_at < groups * kIndexGroupSize ||
      table_at > compressed_size || compressed_size - table_at < shape.bytes) {
    return false;
  }
  uint8_t last[kIndexGroupSize];
  if (!read_at(context, index_at + (groups - 1) * kIndexGroupSize, last,
               kIndexGroupSize)) {
    return false;
  }
  // The pages of the last group end at its first offset of 0 after the
  // first page.
  uint64_t last_pages = 1;
  while (last_pages < kPagesPerGroup &&
         get_u16(last + 4 + 2 * last_pages) != 0) {
    ++last_pages;
  }
  std::vector<uint8_t> table(static_cast<size_t>(shape.bytes));
  if (!read_at(context, table_at, table.data(), table.size())) return false;
  reader->tree = build_tree(table_leaves(
      version, table.data(), shape.leaf16_count, shape.leaf32_count));
  if (reader->tree.empty()) return false;
  reader->lookup = make_lookup(reader->tree);
  reader->index_at = index_at;
  reader->group_count = groups;
  reader->file_size =
      ((groups - 1) * kPagesPerGroup + last_pages) * uint64_t{kBlockSize};
  reader->chunk.assign(kBlockSize, 0);
  return true;
}

bool read_block(Reader* reader, uint64_t offset, uint8_t* dest) {
  if (reader->tree.empty() || offset % kBlockSize != 0 ||
      offset >= reader->file_size) {
    return false;
  }
  uint64_t page = offset / kBlockSize;
  uint64_t group = page / kPagesPerGroup;
  if (!(reader->group_valid && reader->cached_group == group)) {
    reader->group_valid = false;
    if (!reader->read_at(reader->context,
                         reader->index_at + group * kIndexGroupSize,
                         reader->group, kIndexGroupSize)) {
      return false;
    }
    reader->cached_group = group;
    reader->group_valid = true;
  }
  uint64_t location = uint64_t{get_u32(reader->group)} +
                      get_u16(reader->group + 4 + 2 * (page % kPagesPerGroup));
  return decode_page(reader, reader->chunk.data(), location, dest);
}

namespace {

// The pages of one read_blocks call, for the pool's workers.
struct PageJob {
  const Reader* reader;
  const uint64_t* locations;
  uint8_t* dest;
  std::vector<uint8_t>* chunks;  // kBlockSize bytes a worker
  std::vector<uint8_t> ok;       // a page decoded whole
};

void decode_one_page(void* context, size_t piece, unsigned worker) {
  auto* job = static_cast<PageJob*>(context);
  job->ok[piece] =
      decode_page(job->reader, job->chunks[worker].data(),
                  job->locations[piece], job->dest + piece * kBlockSize);
}

}  // namespace

size_t read_blocks(Reader* reader, uint64_t offset, uint8_t* dest, size_t count,
                   WorkerPool& pool) {
  if (reader->tree.empty() || offset % kBlockSize != 0 ||
      offset >= reader->file_size || count == 0) {
    return 0;
  }
  const uint64_t first = offset / kBlockSize;
  const size_t pages = static_cast<size_t>(
      std::min<uint64_t>(count, (reader->file_size - offset) / kBlockSize));
  const uint64_t first_group = first / kPagesPerGroup;
  const uint64_t groups =
      (first + pages - 1) / kPagesPerGroup - first_group + 1;
  std::vector<uint8_t> index(static_cast<size_t>(groups) * kIndexGroupSize);
  if (!reader->read_at(reader->context,
                       reader->index_at + first_group * kIndexGroupSize,
                       index.data(), index.size())) {
    // The group that cannot be read fails its first page, as alone.
    size_t done = 0;
    while (done < pages && read_block(reader, offset + done * kBlockSize,
                                      dest + done * kBlockSize)) {
      ++done;
    }
    return done;
  }
  std::vector<uint64_t> locations(pages);
  for (size_t i = 0; i < pages; ++i) {
    const uint64_t page = first + i;
    const uint8_t* group =
        index.data() + (page / kPagesPerGroup - first_group) * kIndexGroupSize;
    locations[i] = uint64_t{get_u32(group)} +
                   get_u16(group + 4 + 2 * (page % kPagesPerGroup));
  }
  reader->worker_chunks.resize(pool.workers());
  for (std::vector<uint8_t>& chunk : reader->worker_chunks) {
    chunk.resize(kBlockSize);
  }
  PageJob job{reader, locations.data(), dest, reader->worker_chunks.data(),
              std::vector<uint8_t>(pages, 0)};
  pool.run(pages, decode_one_page, &job);
  size_t done = 0;
  while (done < pages && job.ok[done]) ++done;
  return done;
}

}  // namespace trimbook::epwing
