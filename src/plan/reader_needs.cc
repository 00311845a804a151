/*
 * Walks the directory once, asks the removal set about each entry and reports what readers lose. A
 * loss needs an entry that was there, so a book without a menu never reports one.
 */
#include "plan/reader_needs.h"

namespace trimbook {

namespace {

constexpr unsigned kMenuId = 0x01;
constexpr unsigned kCopyrightId = 0x02;
constexpr unsigned kFirstWordIndexId = 0x90;
constexpr unsigned kLastWordIndexId = 0x92;

}  // namespace

ReaderLosses reader_losses(const BookDirectory& directory,
                           const RemovalSet& removal) {
  bool has_word_index = false;
  bool keeps_word_index = false;
  ReaderLosses losses;
  for (const ComponentEntry& entry : directory.entries) {
    const unsigned id = entry.component_id;
    const bool kept = removal.keeps(id);
    if (id >= kFirstWordIndexId && id <= kLastWordIndexId) {
      has_word_index = true;
      keeps_word_index = keeps_word_index || kept;
    }
    if (id == kMenuId && !kept) losses.menu = true;
    if (id == kCopyrightId && !kept) losses.copyright = true;
  }
  // One kept word index is enough: with 0x90 removed and 0x92 kept, this stays false.
  losses.word_search = has_word_index && !keeps_word_index;
  return losses;
}

}  // namespace trimbook
