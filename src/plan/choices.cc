#include "plan/choices.h"

#include <iterator>

namespace trimbook {

// "-S" names: directory names of one to eight letters, digits, "_" or "-",
// separated by commas.
bool parse_subbook_list(const char* text, std::vector<std::string>* names) {
  names->clear();
  std::string name;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      // The end closes an item too, so "", "A,,B" and "A," all fail here.
      if (name.empty() || name.size() > 8) return false;
      names->push_back(name);
      name.clear();
      if (*p == '\0') return true;
      continue;
    }
    const char c = *p;
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
    name.push_back(c);
  }
}

// "-F" heights: 16, 24, 30 or 48, separated by commas.
bool parse_font_heights(const char* text, FontHeights* heights) {
  *heights = 0;
  std::string height;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      bool known = false;
      for (size_t i = 0; i < std::size(kFontHeights); ++i) {
        // Heights are compared as text, so "016" is not known; a repeated height sets the same bit
        // again.
        if (height == std::to_string(kFontHeights[i])) {
          *heights = static_cast<FontHeights>(*heights | (1u << i));
          known = true;
        }
      }
      if (!known) return false;
      height.clear();
      if (*p == '\0') return true;
      continue;
    }
    height.push_back(*p);
  }
}

namespace {

// A number of 1 to 8 decimal digits, not 0, at *p; advances past it.
bool scan_bound(const char** p, uint32_t* value) {
  uint32_t number = 0;
  int digits = 0;
  for (; **p >= '0' && **p <= '9'; ++*p) {
    if (++digits > 8) return false;
    number = number * 10 + static_cast<uint32_t>(**p - '0');
  }
  if (number == 0) return false;
  *value = number;
  return true;
}

}  // namespace

bool parse_graphics_choice(const char* text, GraphicsChoice* choice) {
  GraphicsChoice scanned;
  scanned.chosen = true;
  const char* p = text;
  for (;;) {
    if (*p == 'i' || *p == 'I') {
      scanned.in_line = true;
      ++p;
    } else {
      uint32_t first = 0;
      if (!scan_bound(&p, &first)) return false;
      if (*p == 'x' || *p == 'X') {
        ++p;
        scanned.max_width = first;
        if (!scan_bound(&p, &scanned.max_height)) return false;
      } else {
        scanned.max_bytes = first;
      }
    }
    if (*p == '\0') break;
    if (*p++ != ',') return false;
  }
  *choice = scanned;
  return true;
}

void leave_out_font_heights(FontHeights kept, RemovalSet* removal) {
  for (size_t i = 0; i < std::size(kFontHeights); ++i) {
    if ((kept & (1u << i)) != 0) continue;
    removal->remove(wide_font_id(i));
    removal->remove(narrow_font_id(i));
  }
}

}  // namespace trimbook
