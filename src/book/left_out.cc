#include "book/left_out.h"

#include <algorithm>
#include <cstdlib>

#include "book/file_system.h"

namespace trimbook::book {

namespace {

bool listed(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// The subbook number of a reader's file named "afonts_<n>" (n in decimal,
// as the reader writes it, any case), or -1.
long numbered_file(const std::string& name) {
  static const char kPrefix[] = "afonts_";
  const size_t prefix = sizeof kPrefix - 1;
  if (name.size() <= prefix || name.size() > prefix + 6) return -1;
  for (size_t i = 0; i < prefix; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return -1;
  }
  const std::string digits = name.substr(prefix);
  if (digits.size() > 1 && digits[0] == '0') return -1;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
  }
  return std::strtol(digits.c_str(), nullptr, 10);
}

}  // namespace

LeftOutFiles find_left_out(const OpenedBook& opened, bool keeps_graphics,
                           bool keeps_sound) {
  LeftOutFiles left;
  const std::vector<SubbookText>& texts = opened.texts;
  auto kept_anywhere = [&](const std::string& path) {
    for (const SubbookText& text : texts) {
      if (text.input_path == path) return true;
      if (text.graphic.input_path == path && keeps_graphics) {
        return true;
      }
      if (text.sound.input_path == path && keeps_sound) return true;
    }
    return false;
  };
  auto leave_out = [&](const MediaFileFound& media,
                       std::vector<std::string>* named) {
    if (media.input_path.empty() || kept_anywhere(media.input_path)) return;
    if (listed(*named, media.input_path)) return;
    named->push_back(media.input_path);
    left.paths.insert(left.paths.end(), media.forms.begin(), media.forms.end());
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    const SubbookEntry& entry = opened.catalog.subbooks[i];
    // Removed media: the text holds fillers for them, so the catalog sends
    // no reader to the file, whether or not it stays for another subbook.
    if (!entry.graphic_file.empty() && !keeps_graphics) {
      left.catalog_edit.cleared.push_back({i, CatalogFile::kGraphic});
      leave_out(texts[i].graphic, &left.graphic_files);
    }
    if (!entry.sound_file.empty() && !keeps_sound) {
      left.catalog_edit.cleared.push_back({i, CatalogFile::kSound});
      leave_out(texts[i].sound, &left.sound_files);
    }
    if (texts[i].hint_made_plain) left.catalog_edit.plain_text.push_back(i);
    for (const std::string& form : texts[i].shadowing) {
      left.shadowing.push_back(form);
      left.paths.push_back(form);
    }
    for (const std::string& form : texts[i].other_forms) {
      left.other_forms.push_back(form);
      left.paths.push_back(form);
    }
  }
  return left;
}

void leave_out_fonts(const OpenedBook& opened, unsigned font_heights,
                     const std::vector<bool>& kept, LeftOutFiles* left) {
  const std::vector<SubbookText>& texts = opened.texts;
  auto keeps_height = [font_heights](size_t h) {
    return (font_heights & (1u << h)) != 0;
  };
  auto font_kept = [&](const std::string& path) {
    for (size_t s = 0; s < texts.size(); ++s) {
      if (!kept[s]) continue;
      for (size_t h = 0; h < texts[s].wide_fonts.size(); ++h) {
        if (!keeps_height(h)) continue;
        if (texts[s].wide_fonts[h].input_path == path ||
            texts[s].narrow_fonts[h].input_path == path) {
          return true;
        }
      }
    }
    return false;
  };
  auto leave_out = [&](const MediaFileFound& font) {
    if (font.input_path.empty() || font_kept(font.input_path)) return;
    if (listed(left->font_files, font.input_path)) return;
    left->font_files.push_back(font.input_path);
    left->paths.insert(left->paths.end(), font.forms.begin(), font.forms.end());
  };
  for (size_t s = 0; s < texts.size(); ++s) {
    if (!kept[s]) continue;
    const SubbookEntry& entry = opened.catalog.subbooks[s];
    for (size_t h = 0; h < texts[s].wide_fonts.size(); ++h) {
      if (keeps_height(h)) continue;
      if (h < entry.wide_fonts.size() && !entry.wide_fonts[h].empty()) {
        left->catalog_edit.cleared.push_back({s, CatalogFile::kWideFont, h});
        leave_out(texts[s].wide_fonts[h]);
      }
      if (h < entry.narrow_fonts.size() && !entry.narrow_fonts[h].empty()) {
        left->catalog_edit.cleared.push_back({s, CatalogFile::kNarrowFont, h});
        leave_out(texts[s].narrow_fonts[h]);
      }
    }
  }
}

void leave_out_subbooks(const OpenedBook& opened,
                        const std::string& book_directory,
                        const std::vector<bool>& kept, LeftOutFiles* left) {
  std::vector<long> new_number(kept.size(), -1);
  long next = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i]) {
      new_number[i] = next++;
      continue;
    }
    left->catalog_edit.dropped.push_back(i);
    const std::string directory =
        subbook_directory(book_directory, opened.texts[i]);
    if (!directory.empty()) {
      left->paths.push_back(directory);
      left->subbook_directories.push_back(directory);
    }
  }
  if (next == static_cast<long>(kept.size())) return;  // numbers unchanged
  std::vector<std::string> names;
  if (!files::list_directory(book_directory, &names)) return;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const long number = numbered_file(name);
    const std::string path = files::join(book_directory, name);
    const files::Kind kind = files::kind_of(path, false);
    // A number past the catalog's subbooks names no subbook: it stays.
    if (number < 0 || static_cast<size_t>(number) >= kept.size() ||
        (kind != files::Kind::kFile && kind != files::Kind::kLink)) {
      continue;
    }
    const long renumbered = new_number[static_cast<size_t>(number)];
    if (renumbered < 0) {
      left->numbered_files.push_back(path);
      left->paths.push_back(path);
    } else if (renumbered != number) {
      left->renumbered_files.push_back(
          {path, name.substr(0, 7) + std::to_string(renumbered)});
    }
  }
}

TreeCopy plan_tree_copy(const OpenedBook& opened,
                        const std::string& book_directory,
                        const LeftOutFiles& left, bool ebzip_output,
                        bool catalog_edited) {
  TreeCopy how;
  how.skip = left.paths;
  how.gone = left.paths;
  for (const SubbookText& text : opened.texts) {
    how.skip.push_back(text.input_path);
    // A text file whose trimmed file takes another name ("honmon.ebz"
    // written as "honmon", or "-l" the other way) is gone at its own name.
    const std::string written = files::join(
        book_directory, text.output_path + (ebzip_output ? ".ebz" : ""));
    if (!text.input_path.empty() && written != text.input_path) {
      how.gone.push_back(text.input_path);
    }
  }
  for (const RenamedEntry& renamed : left.renumbered_files) {
    how.renamed.push_back(renamed);
    how.gone.push_back(renamed.from);
  }
  if (catalog_edited) {
    how.skip.push_back(files::join(book_directory, opened.catalog_name));
  }
  return how;
}

}  // namespace trimbook::book
