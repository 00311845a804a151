// The progress display that every component handler feeds: the percentage
// n = output block x 100 / total, shown only when it rises and only where
// standard error is a terminal. The display itself is the run's: a handler
// knows nothing about where the text goes.
#pragma once

#include <cstdint>

namespace trimbook {

// The percentage, without overflow or division by zero whatever block counts
// a damaged directory holds.
int16_t progress_percent(uint32_t output_block_number, uint32_t total);

class Progress {
 public:
  // Shows a percentage; called only when it rises, with the context the
  // display was given.
  using Display = void (*)(void* context, int percent);

  Progress() = default;
  // `total` is the last output block of the book; no display (nullptr)
  // shows nothing.
  Progress(uint32_t total, Display display, void* context = nullptr)
      : total_(total), display_(display), context_(context) {}

  bool shown() const { return display_ != nullptr; }
  // A new component: its first percentage is shown whatever came before.
  void restart() { last_shown_ = -1; }

  // Shows the percentage for the output block being written if it is
  // greater than the last one shown.
  void update(uint32_t output_block_number) {
    if (display_ == nullptr) return;
    int16_t percent = progress_percent(output_block_number, total_);
    if (percent > last_shown_) {
      display_(context_, percent);
      last_shown_ = percent;
    }
  }

 private:
  uint32_t total_ = 0;
  Display display_ = nullptr;
  void* context_ = nullptr;
  int16_t last_shown_ = -1;
};

}  // namespace trimbook
