// Names in a book, compared as the book's readers compare them; the same on
// every platform.
#include <string>

#include "book/book_tree.h"

namespace trimbook::book {

namespace {

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void cut(std::string* text, size_t n) { text->resize(text->size() - n); }

}  // namespace

NameMatch match_book_name(const std::string& entry, const std::string& wanted) {
  std::string name = lower(entry);
  NameMatch match;
  if (ends_with(name, ";1")) cut(&name, 2);
  if (ends_with(name, ".ebz")) {
    cut(&name, 4);
    match.compressed = true;
  } else if (ends_with(name, ".org")) {
    // A file that ebunzip wrote out decompressed.
    cut(&name, 4);
    match.original = true;
  }
  if (ends_with(name, ".")) cut(&name, 1);
  match.matches = name == lower(wanted);
  return match;
}

}  // namespace trimbook::book
