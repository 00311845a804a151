// What readers of a book need of it, against what a removal set takes out.
// EB Library runs the word and exact-word searches of a subbook
// (eb_search_word, eb_search_exactword) on the word indexes 0x90-0x92 only
// (kana, as is, alphabet), and the endword search on 0x70-0x72. Readers
// that look entries up by word, and converters that walk a book through
// those searches, find nothing once all of 0x90-0x92 are gone, although the
// book still opens. The menu (0x01) and the copyright text (0x02) are read
// through their own components (eb_menu, eb_copyright) and are simply
// missing without them.
#pragma once

#include "bookio/directory.h"
#include "plan/kind_table.h"

namespace trimbook {

struct ReaderLosses {
  bool word_search = false;  // the book had a word index and keeps none
  bool menu = false;         // the book had a menu and loses it
  bool copyright = false;    // the book had a copyright text and loses it
  bool any() const { return word_search || menu || copyright; }
};

ReaderLosses reader_losses(const BookDirectory& directory,
                           const RemovalSet& removal);

}  // namespace trimbook
