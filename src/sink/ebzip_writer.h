// Writing a book file ebzip-compressed as its bytes arrive: a 22-byte
// header, an index of slice offsets and the slices, each 2048 << level bytes
// of the original file (the last one padded with zeros) compressed on its
// own, or stored as it is where compressing does not make it smaller. The
// header holds the original file's size, its Adler-32 and a modification
// time.
//
// The original file's size is given when the writer opens, so the index's
// room is known and the slices go straight after it: nothing is kept but
// the slices in flight and the last 2 MiB given. Bytes arrive at rising
// offsets (a gap reads back as zeros, as a hole in a plain file does), or
// write over bytes given before within those 2 MiB, as in a plain file.
//
// Slices are compressed by a pool of worker threads, a few of them ahead of
// the one being filled, and written strictly in slice order by the caller's
// thread, so the file's bytes are the same whatever the number of threads.
// With one thread no worker is started and each slice is compressed where
// it fills.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fileio/thread_crew.h"
#include "fileio/thread_start.h"
#include "sink/slice_compressor.h"

namespace trimbook::sink {

inline constexpr uint32_t kMaxEbzipLevel = 5;

struct EbzipSettings {
  uint32_t level = 0;      // 0 to 5: slices of 2048 << level bytes
  unsigned threads = 1;    // compressing threads, 1 for none of its own
                           // (at most 128, and no more than slices)
  uint64_t file_size = 0;  // bytes of the original file, known beforehand
  uint32_t mtime = 0;      // seconds since 1970, for the header
  // How the compressing threads are started; those that cannot be are done
  // without, down to none.
  ThreadStart start_thread = start_system_thread;
  // Threads the run keeps for all its files, which the writer borrows
  // until finish(); without them it starts and ends its own.
  ThreadCrew* crew = nullptr;
};

// The bytes of the header of an ebzip file of the given settings and sum.
void make_ebzip_header(const EbzipSettings& settings, uint32_t adler,
                       uint8_t header[22]);
// Bytes of one index entry for an original file of that size.
uint32_t ebzip_index_width(uint64_t file_size);

class EbzipWriter {
 public:
  EbzipWriter() = default;
  ~EbzipWriter();
  EbzipWriter(const EbzipWriter&) = delete;
  EbzipWriter& operator=(const EbzipWriter&) = delete;

  // Starts writing into the open handle, which the writer does not close.
  // false on settings it cannot write (a level above 5, a size of 0 or of
  // more than the index can address) or when memory cannot be had.
  bool open(int handle, const EbzipSettings& settings);
  // n bytes of the original file from the offset on. false, and every
  // later call false, on an offset more than 2 MiB (at least one slice)
  // below the furthest byte given, on bytes past the original file's size,
  // or when an earlier slice could not be written.
  bool write(uint64_t offset, const uint8_t* bytes, size_t n);
  // Compresses and writes what is left (zeros up to the size given at the
  // open), then the header and the index; stops the workers. false when
  // anything failed since the open.
  bool finish();

  // Bytes of the compressed file so far.
  uint64_t compressed_bytes() const { return write_at_; }
  // Bytes of the original file, as given at the open.
  uint64_t file_size() const { return settings_.file_size; }

 private:
  struct Slot {
    std::vector<uint8_t> plain;   // slice_size bytes
    std::vector<uint8_t> packed;  // slice_size - 1 bytes of room
    size_t packed_size = 0;       // 0: stored as it is
    uint32_t adler = 0;           // of the original file's bytes in it
    bool done = false;
  };

  uint64_t slice_count() const;
  size_t bytes_of_slice(uint64_t slice) const;
  void compress_slot(SliceCompressor& compressor, Slot& slot, uint64_t slice);
  // Hands the filled slice on: to a worker, or compressed here.
  bool hand_on_filled_slice();
  // Hands on the full slices that lie more than the open ones behind.
  bool hand_on_slices_behind();
  // Waits for the oldest slice in flight and writes it.
  bool write_oldest();
  static void run_worker(void* writer);
  void work();
  void stop_workers();

  EbzipSettings settings_{};
  int handle_ = -1;
  bool failed_ = true;
  size_t slice_size_ = 0;
  uint64_t cursor_ = 0;          // bytes of the original file given so far
  uint64_t filled_ = 0;          // slices handed on
  uint64_t written_ = 0;         // slices written to the file
  uint64_t write_at_ = 0;        // where the next slice goes in the file
  uint32_t adler_ = 1;           // Adler-32 of the slices written
  std::vector<uint64_t> index_;  // where each slice starts, and the end
  std::vector<Slot> slots_;      // slice s in slots_[s % slots_.size()]
  size_t in_flight_ = 1;         // slots of slices handed on, not written
  size_t open_slices_ = 1;       // slices that may still be written over
  SliceCompressor compressor_;   // the caller's thread, with one thread

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable slice_done_;
  uint64_t taken_ = 0;  // slices taken by workers
  bool stopping_ = false;
  ThreadCrew own_crew_;
  ThreadCrew* crew_ = &own_crew_;
  unsigned workers_ = 0;  // threads of the crew compressing for this file
};

}  // namespace trimbook::sink
