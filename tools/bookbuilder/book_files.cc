#include "bookbuilder/book_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>

namespace bookbuilder {

namespace {

// Writes the low n bytes of value, most significant first, over bytes that must already exist: 300
// in two bytes becomes 01 2C.
void put(std::vector<uint8_t>* out, size_t at, uint64_t value, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    (*out)[at + i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
  }
}

bool is_sjis_lead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
}

// ASCII as full-width JIS X 0208: letters and digits in row 3, the blank
// as 0x2121. A Shift_JIS pair goes back to its JIS row and cell.
void put_title(std::vector<uint8_t>* out, size_t at, const std::string& title,
               size_t size) {
  size_t put_at = at;
  // Only whole two-byte characters go in, so a long title is cut after 40 characters in an 80-byte
  // field and after 15 in a 30-byte one.
  for (size_t i = 0; i < title.size() && put_at + 1 < at + size; ++i) {
    unsigned c = static_cast<unsigned char>(title[i]);
    unsigned j1 = c == ' ' ? 0x21 : 0x23;
    unsigned j2 = c == ' ' ? 0x21 : c;
    if (is_sjis_lead(static_cast<unsigned char>(c)) && i + 1 < title.size()) {
      unsigned trail = static_cast<unsigned char>(title[++i]);
      // A lead byte covers two JIS rows and the trail byte picks one: 0x88 0x9F gives row_pair
      // 0x18, then j1 0x30 and j2 0x21. Trails below 0x9F belong to the lower row and leave out
      // 0x7F, hence the two offsets 0x1F and 0x20.
      unsigned row_pair = c <= 0x9F ? c - 0x70 : c - 0xB0;
      j1 = 2 * row_pair - (trail < 0x9F ? 1 : 0);
      j2 = trail < 0x9F ? trail - (trail >= 0x80 ? 0x20 : 0x1F) : trail - 0x7E;
    }
    (*out)[put_at++] = static_cast<uint8_t>(j1);
    (*out)[put_at++] = static_cast<uint8_t>(j2);
  }
}

void put_name(std::vector<uint8_t>* out, size_t at, const std::string& name) {
  for (size_t i = 0; i < 8; ++i) {
    (*out)[at + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : ' ';
  }
}

}  // namespace

std::vector<uint8_t> Catalog::bytes() const {
  bool epwing = kind == CatalogKind::kEpwing;
  size_t entry = epwing ? 164 : 40;
  size_t title_size = epwing ? 80 : 30;
  bool second = epwing && version >= 2;
  size_t n = subbooks.size();
  // The second table repeats the entry size of the first and follows it: two subbooks at version 2
  // take 16 + 2 * 164 * 2 = 672 bytes.
  std::vector<uint8_t> out(16 + n * entry * (second ? 2 : 1), 0);
  put(&out, 0, n, 2);
  if (epwing) put(&out, 2, version, 2);
  for (size_t i = 0; i < n; ++i) {
    size_t at = 16 + i * entry;
    put_title(&out, at + 2, subbooks[i].title, title_size);
    put_name(&out, at + 2 + title_size, subbooks[i].directory);
    const CatalogSubbook& subbook = subbooks[i];
    if (epwing) {
      put(&out, at + 94, 1, 2);  // index page
      // Four names of 8 bytes fill 100 to 131, and the narrow ones 132 to 163, the end of the
      // entry; a fifth would run into what follows.
      for (size_t f = 0; f < subbook.wide_fonts.size() && f < 4; ++f) {
        put_name(&out, at + 100 + 8 * f, subbook.wide_fonts[f]);
      }
      for (size_t f = 0; f < subbook.narrow_fonts.size() && f < 4; ++f) {
        put_name(&out, at + 132 + 8 * f, subbook.narrow_fonts[f]);
      }
    }
    if (second && !subbook.text_file.empty()) {
      size_t extra = 16 + n * entry + i * entry;
      put_name(&out, extra + 4, subbook.text_file);
      out[extra + 55] = subbook.storage;
      // Field 1: name at 44, hint at 54, low byte of data_types; field 2:
      // name at 56, hint at 53, high byte.
      unsigned data_types = 0;
      auto media = [&](const std::string& name, uint8_t hint, unsigned bits,
                       bool first) {
        if (name.empty()) return;
        put_name(&out, extra + (first ? 44 : 56), name);
        out[extra + (first ? 54 : 53)] = hint;
        data_types |= first ? bits : bits << 8;
      };
      media(subbook.graphic_file, subbook.graphic_storage, 2,
            !subbook.swap_media_fields);
      media(subbook.sound_file, subbook.sound_storage, 1,
            subbook.swap_media_fields);
      // Written only after both media calls have added their bits: graphic and sound give 0x0102,
      // or 0x0201 with the fields swapped.
      put(&out, extra + 41, data_types, 2);
    }
  }
  return out;
}

std::vector<uint8_t> font_file(uint8_t width, uint8_t height, uint16_t start,
                               uint16_t count, uint8_t fill) {
  const size_t glyph_bytes = size_t{width} / 8 * height;
  const size_t glyphs = glyph_bytes * count;
  std::vector<uint8_t> out(2048 + (glyphs + 2047) / 2048 * 2048);
  out[0] = 1;
  out[8] = width;
  out[9] = height;
  out[10] = static_cast<uint8_t>(start >> 8);
  out[11] = static_cast<uint8_t>(start);
  out[12] = static_cast<uint8_t>(count >> 8);
  out[13] = static_cast<uint8_t>(count);
  std::fill_n(out.begin() + 2048, glyphs, fill);
  return out;
}

std::vector<uint8_t> character_substitutes(
    const std::vector<CharacterSubstitute>& substitutes) {
  std::string text;
  for (const CharacterSubstitute& substitute : substitutes) {
    char code[8];
    std::snprintf(code, sizeof code, "%c%x", substitute.wide ? 'w' : 'n',
                  static_cast<unsigned>(substitute.code));
    text += std::string(code) + " " + substitute.text + "\n";
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> media_file(uint32_t blocks,
                                const std::vector<MediaPiece>& pieces) {
  std::vector<uint8_t> out(size_t{blocks} * 2048);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>((i / 2048) * 7 + i % 251);
  }
  for (const MediaPiece& piece : pieces) {
    size_t at = size_t{piece.block - 1} * 2048 + piece.offset;
    if (at + piece.bytes.size() > out.size()) {
      out.resize(at + piece.bytes.size());
    }
    std::copy(piece.bytes.begin(), piece.bytes.end(),
              out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

std::vector<uint8_t> ebzip(const std::vector<uint8_t>& file, int level) {
  size_t slice = size_t{2048} << level;
  uint64_t size = file.size();
  size_t slices = (file.size() + slice - 1) / slice;
  size_t width = size < (1u << 16) ? 2 : size < (1u << 24) ? 3 : 4;
  std::vector<uint8_t> out(22 + (slices + 1) * width, 0);
  const char magic[] = "EBZip";
  for (int i = 0; i < 5; ++i)
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(magic[i]);
  out[5] = static_cast<uint8_t>(0x10 | level);
  put(&out, 9, size, 5);
  put(&out, 14,
      adler32(adler32(0, nullptr, 0), file.data(),
              static_cast<uInt>(file.size())),
      4);
  for (size_t s = 0; s < slices; ++s) {
    // The slice is not appended yet, so the current size is where it will start.
    put(&out, 22 + s * width, out.size(), width);
    std::vector<uint8_t> plain(slice, 0);
    size_t from = s * slice;
    size_t n = std::min(slice, file.size() - from);
    std::copy(file.begin() + static_cast<std::ptrdiff_t>(from),
              file.begin() + static_cast<std::ptrdiff_t>(from + n),
              plain.begin());
    uLongf packed_size = compressBound(static_cast<uLong>(slice));
    std::vector<uint8_t> packed(packed_size);
    compress2(packed.data(), &packed_size, plain.data(),
              static_cast<uLong>(slice), Z_BEST_COMPRESSION);
    // A stored slice takes exactly `slice` bytes and a compressed one always fewer, so the
    // distance between two index entries tells them apart.
    if (packed_size >= slice) {
      out.insert(out.end(), plain.begin(), plain.end());
    } else {
      out.insert(out.end(), packed.begin(),
                 packed.begin() + static_cast<std::ptrdiff_t>(packed_size));
    }
  }
  // One entry more than there are slices: it marks the end of the last one, and is the whole index
  // of an empty file.
  put(&out, 22 + slices * width, out.size(), width);
  return out;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace bookbuilder
