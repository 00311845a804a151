// index_agree: the reading code that trimbook-info --compare shares with
// the trim (the directory of block 1, the index page layout) against EB
// Library, on its own. Every entry that walking the word and end-word
// indexes finds must be a hit of EB Library's search for its key, with the
// same text and heading positions; and every index the directory names must
// be one EB Library searches by.
//
//   index_agree BOOKDIR SUBBOOK TEXTFILE
//
// Prints one line of counts and exits 0, or prints each disagreement and
// exits 1.

#include <eb/eb.h>
#include <eb/error.h>
#include <eb/text.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bookio/block_reader.h"
#include "bookio/directory.h"
#include "compare/index_walk.h"

namespace {

// The key as EB Library takes a search word: JIS X 0208 pairs as EUC-JP.
// An end-word index holds its keys reversed, character by character.
std::string search_word(const std::vector<uint8_t>& key, bool reversed) {
  std::string word;
  for (size_t i = 0; i + 1 < key.size(); i += 2) {
    const size_t at = reversed ? key.size() - 2 - i : i;
    word += static_cast<char>(key[at] | 0x80);
    word += static_cast<char>(key[at + 1] | 0x80);
  }
  return word;
}

bool hit_found(EB_Book* book, const trimbook::compare::IndexEntry& entry) {
  EB_Hit hits[64];
  int count = 0;
  do {
    if (eb_hit_list(book, 64, hits, &count) != EB_SUCCESS) return false;
    for (int i = 0; i < count; ++i) {
      if (static_cast<uint32_t>(hits[i].text.page) == entry.blocks[0] &&
          hits[i].text.offset == entry.offsets[0] &&
          static_cast<uint32_t>(hits[i].heading.page) == entry.blocks[1] &&
          hits[i].heading.offset == entry.offsets[1]) {
        return true;
      }
    }
  } while (count > 0);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: index_agree BOOKDIR SUBBOOK TEXTFILE\n");
    return 2;
  }
  eb_initialize_library();
  EB_Book book;
  eb_initialize_book(&book);
  EB_Subbook_Code codes[EB_MAX_SUBBOOKS];
  int subbooks = 0;
  if (eb_bind(&book, argv[1]) != EB_SUCCESS ||
      eb_subbook_list(&book, codes, &subbooks) != EB_SUCCESS ||
      std::atoi(argv[2]) >= subbooks ||
      eb_set_subbook(&book, codes[std::atoi(argv[2])]) != EB_SUCCESS) {
    std::fprintf(stderr, "EB Library cannot open %s\n", argv[1]);
    return 1;
  }
  trimbook::BlockReader reader;
  std::optional<trimbook::BookDirectory> directory;
  if (reader.open(argv[3])) directory = trimbook::read_directory(reader, 1);
  if (!directory) {
    std::fprintf(stderr, "no directory in %s\n", argv[3]);
    return 1;
  }
  int failures = 0;
  size_t checked = 0;
  bool word = false;
  bool endword = false;
  for (const trimbook::ComponentEntry& entry : directory->entries) {
    const bool reversed = entry.component_id == 0x71;
    if (entry.component_id != 0x91 && !reversed) continue;
    (reversed ? endword : word) = true;
    trimbook::compare::ReaderPages pages(reader);
    const trimbook::compare::IndexWalk walk = trimbook::compare::walk_index(
        pages.source(), entry.start_block, entry.block_count, 2);
    if (!walk.whole || walk.entries.empty()) {
      std::printf("index %02X: not read whole\n", entry.component_id);
      ++failures;
      continue;
    }
    for (const trimbook::compare::IndexEntry& found : walk.entries) {
      const std::string input =
          search_word(trimbook::compare::key_of(found), reversed);
      const EB_Error_Code searched =
          reversed ? eb_search_endword(&book, input.c_str())
                   : eb_search_exactword(&book, input.c_str());
      ++checked;
      if (searched != EB_SUCCESS || !hit_found(&book, found)) {
        if (failures++ < 20) {
          std::printf(
              "index %02X, entry at %u:%u: EB Library finds no hit "
              "at %u:%u with heading %u:%u\n",
              entry.component_id, found.page, found.at, found.blocks[0],
              found.offsets[0], found.blocks[1], found.offsets[1]);
        }
      }
    }
  }
  if (word != (eb_have_word_search(&book) != 0) ||
      endword != (eb_have_endword_search(&book) != 0)) {
    std::printf(
        "the directory's indexes are not the searches EB Library "
        "offers\n");
    ++failures;
  }
  std::printf(
      "%zu entries found by EB Library where the walk found them, "
      "%d disagreements\n",
      checked, failures);
  eb_finalize_book(&book);
  eb_finalize_library();
  return failures == 0 ? 0 : 1;
}
