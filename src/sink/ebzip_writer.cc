#include "sink/ebzip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "fileio/file_access.h"
#include "fileio/worker_pool.h"
#include "format/book_format.h"
#include "source/ebzip_file.h"

namespace trimbook::sink {

namespace {

constexpr size_t kHeaderSize = 22;
// Slices in flight per worker: enough that a worker never waits for the
// filling thread, few enough that memory stays at a few slices each.
constexpr size_t kSlotsPerWorker = 3;
constexpr uint64_t kMaxWorkers = kMaxPoolThreads;
// Bytes behind the furthest one given that may still be written again: a
// text that ran past its component's last block has its blocks there
// written over by the next component, as in a plain file.
constexpr uint64_t kRewritableBytes = uint64_t{2} << 20;
// The original size the five bytes of the header and of an index entry
// can hold.
constexpr uint64_t kMaxFileSize = (uint64_t{1} << 40) - 1;

void put_bytes(uint8_t* at, uint64_t value, unsigned n) {
  for (unsigned i = n; i-- > 0;) {
    at[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

}  // namespace

uint32_t ebzip_index_width(uint64_t file_size) {
  if (file_size < (uint64_t{1} << 16)) return 2;
  if (file_size < (uint64_t{1} << 24)) return 3;
  if (file_size < (uint64_t{1} << 32)) return 4;
  return 5;
}

void make_ebzip_header(const EbzipSettings& settings, uint32_t adler,
                       uint8_t header[22]) {
  std::memset(header, 0, kHeaderSize);
  std::memcpy(header, "EBZip", 5);
  // Mode 1 keeps the size in four bytes, mode 2 in five.
  const unsigned mode = settings.file_size < (uint64_t{1} << 32) ? 1 : 2;
  header[5] = static_cast<uint8_t>(mode << 4 | settings.level);
  put_bytes(header + 9, settings.file_size, 5);
  put_bytes(header + 14, adler, 4);
  put_bytes(header + 18, settings.mtime, 4);
}

EbzipWriter::~EbzipWriter() { stop_workers(); }

uint64_t EbzipWriter::slice_count() const {
  return (settings_.file_size + slice_size_ - 1) / slice_size_;
}

size_t EbzipWriter::bytes_of_slice(uint64_t slice) const {
  const uint64_t start = slice * slice_size_;
  return static_cast<size_t>(
      std::min<uint64_t>(slice_size_, settings_.file_size - start));
}

bool EbzipWriter::open(int handle, const EbzipSettings& settings) {
  stop_workers();
  failed_ = true;
  if (settings.level > kMaxEbzipLevel || settings.file_size == 0 ||
      settings.file_size > kMaxFileSize || handle < 0) {
    return false;
  }
  settings_ = settings;
  settings_.threads = std::max(1u, settings.threads);
  handle_ = handle;
  slice_size_ = kBlockSize << settings.level;
  cursor_ = filled_ = written_ = taken_ = 0;
  adler_ = static_cast<uint32_t>(adler32(0, nullptr, 0));
  const uint64_t slices = slice_count();
  const uint32_t width = ebzip_index_width(settings.file_size);
  index_.assign(static_cast<size_t>(slices) + 1, 0);
  write_at_ = kHeaderSize + (slices + 1) * width;
  index_[0] = write_at_;
  // More workers than slices, or than kMaxWorkers, would only take memory.
  const uint64_t wanted =
      std::min<uint64_t>({settings_.threads, slices, kMaxWorkers});
  const unsigned workers = wanted > 1 ? static_cast<unsigned>(wanted) : 0;
  in_flight_ = workers > 0 ? kSlotsPerWorker * workers : 1;
  // A small book keeps every slice open: room for one more than it has.
  open_slices_ = static_cast<size_t>(std::min<uint64_t>(
      std::max<uint64_t>(1, kRewritableBytes / slice_size_), slices + 1));
  slots_.assign(in_flight_ + open_slices_, Slot{});
  for (Slot& slot : slots_) {
    slot.plain.assign(slice_size_, 0);
    slot.packed.assign(slice_size_ - 1, 0);
  }
  stopping_ = false;
  crew_ = settings.crew != nullptr ? settings.crew : &own_crew_;
  if (workers > 0) crew_->grow(workers, settings.start_thread);
  workers_ = std::min(workers, crew_->size());
  // Fewer workers than asked keep fewer slices in flight; none, and each
  // slice is compressed where it fills.
  if (workers_ < workers) {
    in_flight_ = workers_ == 0 ? 1 : kSlotsPerWorker * workers_;
  }
  crew_->launch(workers_, run_worker, this);
  if (workers_ == 0 && !compressor_.ready()) return false;
  failed_ = false;
  return true;
}

void EbzipWriter::run_worker(void* writer) {
  static_cast<EbzipWriter*>(writer)->work();
}

void EbzipWriter::compress_slot(SliceCompressor& compressor, Slot& slot,
                                uint64_t slice) {
  slot.packed_size =
      compressor.compress(slot.plain.data(), slice_size_, slot.packed.data());
  slot.adler = ebzip::adler32_of(slot.plain.data(), bytes_of_slice(slice));
}

void EbzipWriter::work() {
  SliceCompressor compressor;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || taken_ < filled_; });
    if (taken_ == filled_) return;  // stopping, and nothing left to take
    const uint64_t slice = taken_++;
    Slot& slot = slots_[static_cast<size_t>(slice % slots_.size())];
    lock.unlock();
    if (compressor.ready()) {
      compress_slot(compressor, slot, slice);
    } else {
      // No state for this worker: stored as it is, still a sound file.
      slot.packed_size = 0;
      slot.adler = ebzip::adler32_of(slot.plain.data(), bytes_of_slice(slice));
    }
    lock.lock();
    slot.done = true;
    slice_done_.notify_all();
  }
}

bool EbzipWriter::write_oldest() {
  Slot& slot = slots_[static_cast<size_t>(written_ % slots_.size())];
  if (workers_ > 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    slice_done_.wait(lock, [&slot] { return slot.done; });
  }
  const size_t length = slot.packed_size > 0 ? slot.packed_size : slice_size_;
  const uint8_t* bytes =
      slot.packed_size > 0 ? slot.packed.data() : slot.plain.data();
  if (!write_exactly_at(handle_, write_at_, bytes, length)) return false;
  adler_ = static_cast<uint32_t>(adler32_combine(
      adler_, slot.adler, static_cast<z_off_t>(bytes_of_slice(written_))));
  write_at_ += length;
  ++written_;
  index_[static_cast<size_t>(written_)] = write_at_;
  std::lock_guard<std::mutex> lock(mutex_);
  slot.done = false;
  return true;
}

bool EbzipWriter::hand_on_filled_slice() {
  const uint64_t slice = filled_;
  Slot& slot = slots_[static_cast<size_t>(slice % slots_.size())];
  if (workers_ == 0) {
    compress_slot(compressor_, slot, slice);
    ++filled_;
    return write_oldest();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++filled_;
  }
  work_ready_.notify_one();
  // No more slices in flight than their slots: the others are open.
  if (filled_ - written_ == in_flight_) return write_oldest();
  return true;
}

bool EbzipWriter::hand_on_slices_behind() {
  while (cursor_ / slice_size_ - filled_ >= open_slices_) {
    if (!hand_on_filled_slice()) return false;
  }
  return true;
}

bool EbzipWriter::write(uint64_t offset, const uint8_t* bytes, size_t n) {
  if (failed_ || offset < filled_ * slice_size_ ||
      offset > settings_.file_size || settings_.file_size - offset < n) {
    failed_ = true;
    return false;
  }
  // Bytes given before, in slices not yet handed on, are written over.
  for (uint64_t at = offset; at < cursor_ && at < offset + n;) {
    Slot& slot = slots_[static_cast<size_t>(at / slice_size_ % slots_.size())];
    const size_t in_slice = static_cast<size_t>(at % slice_size_);
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(
        {slice_size_ - in_slice, cursor_ - at, offset + n - at}));
    std::memcpy(slot.plain.data() + in_slice, bytes + (at - offset), chunk);
    at += chunk;
  }
  while (cursor_ < offset + n) {
    const uint64_t slice = cursor_ / slice_size_;
    Slot& slot = slots_[static_cast<size_t>(slice % slots_.size())];
    const size_t at = static_cast<size_t>(cursor_ % slice_size_);
    if (at == 0) std::memset(slot.plain.data(), 0, slice_size_);
    size_t room = slice_size_ - at;
    if (cursor_ < offset) {
      // A gap: zeros, which the slot already holds.
      const uint64_t gap = std::min<uint64_t>(room, offset - cursor_);
      cursor_ += gap;
    } else {
      const size_t from = static_cast<size_t>(cursor_ - offset);
      const size_t chunk = std::min(room, n - from);
      std::memcpy(slot.plain.data() + at, bytes + from, chunk);
      cursor_ += chunk;
    }
    if (cursor_ % slice_size_ == 0 && !hand_on_slices_behind()) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

bool EbzipWriter::finish() {
  bool ok = !failed_;
  if (ok && cursor_ < settings_.file_size) {
    // Zeros up to the size the index was made for: the gap before the last
    // byte reads as zeros.
    const uint8_t zero = 0;
    ok = write(settings_.file_size - 1, &zero, 1);
  }
  // The open slices, a partial last one among them, are still in their slots.
  while (ok && filled_ < cursor_ / slice_size_) ok = hand_on_filled_slice();
  if (ok && cursor_ % slice_size_ != 0) ok = hand_on_filled_slice();
  while (ok && written_ < filled_) ok = write_oldest();
  stop_workers();
  if (ok) {
    uint8_t header[kHeaderSize];
    make_ebzip_header(settings_, adler_, header);
    const uint32_t width = ebzip_index_width(settings_.file_size);
    std::vector<uint8_t> bytes(kHeaderSize + index_.size() * width);
    std::memcpy(bytes.data(), header, kHeaderSize);
    for (size_t i = 0; i < index_.size(); ++i) {
      put_bytes(bytes.data() + kHeaderSize + i * width, index_[i], width);
    }
    ok = write_exactly_at(handle_, 0, bytes.data(), bytes.size());
  }
  failed_ = true;
  return ok;
}

void EbzipWriter::stop_workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  if (workers_ > 0) crew_->join();
  workers_ = 0;
  // Threads of its own end with the file; a run's crew waits for the next.
  own_crew_.stop();
}

}  // namespace trimbook::sink
