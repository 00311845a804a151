// ebcheck: reads an EPWING book through EB Library and prints what a reader
// sees, deterministically and without block numbers, so that the output for
// a book and for a trimmed copy of it can be compared line by line.
//
//   ebcheck [--no-walk] [--subbook N] BOOKDIR QUERIES
//
// --subbook picks the subbook, counted from 0 in catalog order (default 0).
//
// QUERIES is a UTF-8 file with one search a line.  A line with one term is
// looked up with every single-word search the subbook has (word, endword,
// exactword, keyword); a line with several TAB-separated terms is a keyword
// search for all of them (and a cross search where the book has one).
//
// Output (UTF-8):
//   book/subbook lines, "methods:" (the search methods and texts the subbook
//   offers), "fonts:", then the "menu:" text with every "menu page <n>:"
//   its references lead to, the "copyright:" text, then per query
//   the hits of every method, each hit as its heading and a text number,
//   then "text T<n>:" for every distinct hit text in order of first
//   appearance, then (unless --no-walk) "walk W<n>:" for every entry met by
//   stepping through the body text from its start, and a "summary:" line.
//
// Texts are read with eb_read_text and headings with eb_read_heading; every
// hook EB Library calls is rendered as a tag such as <em>, <key>, <nl>,
// <indent 2>, <gaiji-h a121>.  A reference is shown with the first line of
// the text it leads to, a colour graphic (a figure or one drawn in line) or
// a sound with the size and a checksum of the data EB Library reads for it,
// so that the output does not depend on where the components lie in the
// book file.

#include <eb/binary.h>
#include <eb/eb.h>
#include <eb/error.h>
#include <eb/font.h>
#include <eb/text.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr size_t kMaxText = 1 << 16;  // longer texts are cut and marked
constexpr size_t kMaxPages = 200;     // menu pages followed at most

struct PositionLess {
  bool operator()(const EB_Position& a, const EB_Position& b) const {
    return a.page != b.page ? a.page < b.page : a.offset < b.offset;
  }
};

// Converts between character sets with iconv; bytes that do not convert are
// kept visible as \xNN.
std::string Convert(const std::string& in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::perror("iconv_open");
    std::exit(2);
  }
  std::string out;
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buffer[4096];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X",
                    static_cast<unsigned char>(*src));
      out += escaped;
      ++src;
      --left;
    }
  }
  iconv_close(cd);
  return out;
}

std::string ToUtf8(const std::string& euc) {
  return Convert(euc, "EUC-JP", "UTF-8");
}
std::string ToEuc(const std::string& utf8) {
  return Convert(utf8, "UTF-8", "EUC-JP");
}

std::string Hex(unsigned int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

// What a text reader met that needs the book again once the text is read:
// the target of a reference, or the data of a graphic or a sound.
struct Pending {
  enum Kind { kReference, kColorGraphic, kWave } kind;
  EB_Position first;
  EB_Position second;  // end of a sound
};

// Marker written into the text for the n-th pending item; replaced after
// the text has been read completely.
std::string Marker(size_t n) { return "\x01" + std::to_string(n) + "\x01"; }

struct HookContext {
  std::vector<Pending> pending;
};

void Write(EB_Book* book, const std::string& s) {
  eb_write_text_string(book, s.c_str());
}

EB_Position Pos(unsigned int page, unsigned int offset) {
  EB_Position p;
  p.page = static_cast<int>(page);
  p.offset = static_cast<int>(offset);
  return p;
}

std::string PendingMarker(void* container, Pending item) {
  auto* ctx = static_cast<HookContext*>(container);
  ctx->pending.push_back(item);
  return Marker(ctx->pending.size() - 1);
}

EB_Error_Code RenderHook(EB_Book* book, EB_Appendix*, void* container,
                         EB_Hook_Code code, int argc,
                         const unsigned int* argv) {
  auto arg = [&](int i) -> unsigned int { return i < argc ? argv[i] : 0; };
  std::string tag;
  switch (code) {
    case EB_HOOK_BEGIN_NARROW:
      tag = "<narrow>";
      break;
    case EB_HOOK_END_NARROW:
      tag = "</narrow>";
      break;
    case EB_HOOK_BEGIN_SUBSCRIPT:
      tag = "<sub>";
      break;
    case EB_HOOK_END_SUBSCRIPT:
      tag = "</sub>";
      break;
    case EB_HOOK_SET_INDENT:
      tag = "<indent " + Hex(arg(1)) + ">";
      break;
    case EB_HOOK_NEWLINE:
      tag = "<nl>";
      break;
    case EB_HOOK_BEGIN_SUPERSCRIPT:
      tag = "<sup>";
      break;
    case EB_HOOK_END_SUPERSCRIPT:
      tag = "</sup>";
      break;
    case EB_HOOK_BEGIN_NO_NEWLINE:
      tag = "<nobr>";
      break;
    case EB_HOOK_END_NO_NEWLINE:
      tag = "</nobr>";
      break;
    case EB_HOOK_BEGIN_EMPHASIS:
      tag = "<em>";
      break;
    case EB_HOOK_END_EMPHASIS:
      tag = "</em>";
      break;
    case EB_HOOK_BEGIN_CANDIDATE:
      tag = "<candidate>";
      break;
    case EB_HOOK_END_CANDIDATE_GROUP:
      tag = "</candidate-group>";
      break;
    case EB_HOOK_END_CANDIDATE_LEAF:
      tag = "</candidate-leaf>";
      break;
    case EB_HOOK_BEGIN_REFERENCE:
      tag = "<ref>";
      break;
    case EB_HOOK_END_REFERENCE:
      tag = "</ref " +
            PendingMarker(container, {Pending::kReference, Pos(arg(1), arg(2)),
                                      Pos(0, 0)}) +
            ">";
      break;
    case EB_HOOK_BEGIN_KEYWORD:
      tag = "<key " + Hex(arg(1)) + ">";
      break;
    case EB_HOOK_END_KEYWORD:
      tag = "</key>";
      break;
    case EB_HOOK_NARROW_FONT:
      tag = "<gaiji-h " + Hex(arg(0)) + ">";
      break;
    case EB_HOOK_WIDE_FONT:
      tag = "<gaiji-w " + Hex(arg(0)) + ">";
      break;
    case EB_HOOK_BEGIN_COLOR_BMP:
    case EB_HOOK_BEGIN_COLOR_JPEG:
    case EB_HOOK_BEGIN_IN_COLOR_BMP:
    case EB_HOOK_BEGIN_IN_COLOR_JPEG: {
      const bool bmp =
          code == EB_HOOK_BEGIN_COLOR_BMP || code == EB_HOOK_BEGIN_IN_COLOR_BMP;
      const bool in_line = code == EB_HOOK_BEGIN_IN_COLOR_BMP ||
                           code == EB_HOOK_BEGIN_IN_COLOR_JPEG;
      tag = std::string(in_line ? "<inline-" : "<color-") +
            (bmp ? "bmp " : "jpeg ") +
            PendingMarker(container, {Pending::kColorGraphic,
                                      Pos(arg(2), arg(3)), Pos(0, 0)}) +
            ">";
      break;
    }
    case EB_HOOK_END_COLOR_GRAPHIC:
      tag = "</color-graphic>";
      break;
    case EB_HOOK_END_IN_COLOR_GRAPHIC:
      tag = "</inline-graphic>";
      break;
    case EB_HOOK_BEGIN_WAVE:
      tag = "<wave " +
            PendingMarker(container, {Pending::kWave, Pos(arg(2), arg(3)),
                                      Pos(arg(4), arg(5))}) +
            ">";
      break;
    case EB_HOOK_END_WAVE:
      tag = "</wave>";
      break;
    case EB_HOOK_BEGIN_DECORATION:
      tag = "<decoration " + Hex(arg(1)) + ">";
      break;
    case EB_HOOK_END_DECORATION:
      tag = "</decoration>";
      break;
    default: {
      // Codes the sample books do not use: shown with their code and their
      // arguments, which may hold block numbers.
      tag = "<hook " + std::to_string(code);
      for (int i = 0; i < argc; ++i) tag += " " + Hex(argv[i]);
      tag += ">";
      break;
    }
  }
  Write(book, tag);
  return EB_SUCCESS;
}

const EB_Hook_Code kRenderedHooks[] = {
    EB_HOOK_BEGIN_NARROW,
    EB_HOOK_END_NARROW,
    EB_HOOK_BEGIN_SUBSCRIPT,
    EB_HOOK_END_SUBSCRIPT,
    EB_HOOK_SET_INDENT,
    EB_HOOK_NEWLINE,
    EB_HOOK_BEGIN_SUPERSCRIPT,
    EB_HOOK_END_SUPERSCRIPT,
    EB_HOOK_BEGIN_NO_NEWLINE,
    EB_HOOK_END_NO_NEWLINE,
    EB_HOOK_BEGIN_EMPHASIS,
    EB_HOOK_END_EMPHASIS,
    EB_HOOK_BEGIN_CANDIDATE,
    EB_HOOK_END_CANDIDATE_GROUP,
    EB_HOOK_END_CANDIDATE_LEAF,
    EB_HOOK_BEGIN_REFERENCE,
    EB_HOOK_END_REFERENCE,
    EB_HOOK_BEGIN_KEYWORD,
    EB_HOOK_END_KEYWORD,
    EB_HOOK_NARROW_FONT,
    EB_HOOK_WIDE_FONT,
    EB_HOOK_ISO8859_1,
    EB_HOOK_GB2312,
    EB_HOOK_BEGIN_MONO_GRAPHIC,
    EB_HOOK_END_MONO_GRAPHIC,
    EB_HOOK_BEGIN_GRAY_GRAPHIC,
    EB_HOOK_END_GRAY_GRAPHIC,
    EB_HOOK_BEGIN_COLOR_BMP,
    EB_HOOK_BEGIN_COLOR_JPEG,
    EB_HOOK_BEGIN_IN_COLOR_BMP,
    EB_HOOK_BEGIN_IN_COLOR_JPEG,
    EB_HOOK_END_COLOR_GRAPHIC,
    EB_HOOK_END_IN_COLOR_GRAPHIC,
    EB_HOOK_BEGIN_WAVE,
    EB_HOOK_END_WAVE,
    EB_HOOK_BEGIN_MPEG,
    EB_HOOK_END_MPEG,
    EB_HOOK_BEGIN_GRAPHIC_REFERENCE,
    EB_HOOK_END_GRAPHIC_REFERENCE,
    EB_HOOK_GRAPHIC_REFERENCE,
    EB_HOOK_BEGIN_DECORATION,
    EB_HOOK_END_DECORATION,
    EB_HOOK_BEGIN_IMAGE_PAGE,
    EB_HOOK_END_IMAGE_PAGE,
    EB_HOOK_BEGIN_CLICKABLE_AREA,
    EB_HOOK_END_CLICKABLE_AREA,
    EB_HOOK_BEGIN_UNICODE,
    EB_HOOK_END_UNICODE,
    EB_HOOK_BEGIN_EBXAC_GAIJI,
    EB_HOOK_END_EBXAC_GAIJI,
    EB_HOOK_EBXAC_GAIJI,
};

uint64_t Fnv1a(const std::string& data) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : data) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

std::string ErrorText(EB_Error_Code code) {
  return std::string("error ") + eb_error_string(code);
}

struct Reader {
  EB_Book book;
  EB_Hookset hookset;
  std::map<EB_Position, std::string, PositionLess> reference_cache;
  long references = 0;
  long graphics = 0;
  long sounds = 0;

  Reader() {
    eb_initialize_book(&book);
    eb_initialize_hookset(&hookset);
    for (EB_Hook_Code code : kRenderedHooks) {
      EB_Hook hook = {code, RenderHook};
      eb_set_hook(&hookset, &hook);
    }
  }
  ~Reader() {
    eb_finalize_hookset(&hookset);
    eb_finalize_book(&book);
  }

  // Reads the text (or heading) at `position` in EUC-JP, with the markers
  // of pending items in it.  Returns false with `out` holding the error.
  bool ReadRaw(const EB_Position& position, bool heading, HookContext* ctx,
               std::string* out) {
    out->clear();
    EB_Error_Code ec = eb_seek_text(&book, &position);
    if (ec != EB_SUCCESS) {
      *out = ErrorText(ec);
      return false;
    }
    char buffer[4096];
    for (;;) {
      ssize_t length = 0;
      ec = heading ? eb_read_heading(&book, nullptr, &hookset, ctx,
                                     sizeof buffer - 1, buffer, &length)
                   : eb_read_text(&book, nullptr, &hookset, ctx,
                                  sizeof buffer - 1, buffer, &length);
      if (ec != EB_SUCCESS) {
        *out += "<" + ErrorText(ec) + ">";
        return true;
      }
      out->append(buffer, static_cast<size_t>(length));
      if (length == 0 || eb_is_text_stopped(&book)) return true;
      if (out->size() > kMaxText) {
        *out += "<cut>";
        return true;
      }
    }
  }

  // The first line of the text a reference leads to.
  std::string ReferenceTarget(const EB_Position& position) {
    auto it = reference_cache.find(position);
    if (it != reference_cache.end()) return it->second;
    HookContext ctx;
    std::string raw;
    std::string result;
    if (!ReadRaw(position, false, &ctx, &raw)) {
      result = "<" + raw + ">";
    } else {
      size_t nl = raw.find("<nl>");
      if (nl != std::string::npos) raw.resize(nl);
      // Items inside the target line are named, not followed.
      result = Substitute(raw, ctx, false);
    }
    reference_cache.emplace(position, result);
    return result;
  }

  std::string Binary(const Pending& item) {
    EB_Error_Code ec =
        item.kind == Pending::kWave
            ? eb_set_binary_wave(&book, &item.first, &item.second)
            : eb_set_binary_color_graphic(&book, &item.first);
    if (ec != EB_SUCCESS) return ErrorText(ec);
    std::string data;
    char buffer[8192];
    for (;;) {
      ssize_t length = 0;
      ec = eb_read_binary(&book, sizeof buffer, buffer, &length);
      if (ec != EB_SUCCESS) return ErrorText(ec);
      if (length <= 0) break;
      data.append(buffer, static_cast<size_t>(length));
      if (data.size() > (16u << 20)) return "error too large";
    }
    char b[64];
    std::snprintf(b, sizeof b, "%zu bytes fnv %016llx", data.size(),
                  static_cast<unsigned long long>(Fnv1a(data)));
    return b;
  }

  // Replaces the markers by what they stand for.
  std::string Substitute(const std::string& raw, const HookContext& ctx,
                         bool follow) {
    std::string out;
    size_t i = 0;
    while (i < raw.size()) {
      size_t start = raw.find('\x01', i);
      size_t end =
          start == std::string::npos ? start : raw.find('\x01', start + 1);
      if (end == std::string::npos) {
        out.append(raw, i, std::string::npos);
        break;
      }
      out.append(raw, i, start - i);
      size_t n = std::strtoul(raw.c_str() + start + 1, nullptr, 10);
      const Pending& item = ctx.pending.at(n);
      if (!follow) {
        out += "...";
      } else if (item.kind == Pending::kReference) {
        ++references;
        out += "-> \"" + ReferenceTarget(item.first) + "\"";
      } else {
        ++(item.kind == Pending::kWave ? sounds : graphics);
        out += Binary(item);
      }
      i = end + 1;
    }
    return out;
  }

  // The text (or heading) at `position` in UTF-8.  The positions its
  // references lead to are appended to `targets` when it is given.
  std::string Read(const EB_Position& position, bool heading,
                   std::vector<EB_Position>* targets = nullptr) {
    HookContext ctx;
    std::string raw;
    if (!ReadRaw(position, heading, &ctx, &raw)) return "<" + raw + ">";
    if (targets != nullptr) {
      for (const Pending& item : ctx.pending) {
        if (item.kind == Pending::kReference) targets->push_back(item.first);
      }
    }
    return ToUtf8(Substitute(raw, ctx, true));
  }
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> terms;
  size_t i = 0;
  for (;;) {
    size_t tab = line.find('\t', i);
    terms.push_back(line.substr(i, tab == std::string::npos ? tab : tab - i));
    if (tab == std::string::npos) break;
    i = tab + 1;
  }
  return terms;
}

struct Checker {
  Reader reader;
  std::map<EB_Position, int, PositionLess> text_ids;
  std::vector<EB_Position> texts;
  long searches = 0;
  long hits = 0;

  int TextId(const EB_Position& p) {
    auto [it, inserted] = text_ids.emplace(p, texts.size() + 1);
    if (inserted) texts.push_back(p);
    return it->second;
  }

  void PrintHits(const char* method) {
    EB_Hit list[64];
    std::vector<EB_Hit> all;
    for (;;) {
      int count = 0;
      EB_Error_Code ec = eb_hit_list(&reader.book, 64, list, &count);
      if (ec != EB_SUCCESS) {
        std::printf("  %s: %s\n", method, ErrorText(ec).c_str());
        return;
      }
      if (count <= 0) break;
      all.insert(all.end(), list, list + count);
    }
    std::printf("  %s: %zu hit(s)\n", method, all.size());
    for (const EB_Hit& hit : all) {
      ++hits;
      std::string heading = reader.Read(hit.heading, true);
      std::printf("    %s => T%d\n", heading.c_str(), TextId(hit.text));
    }
  }

  void Search(const char* method, int available, EB_Error_Code ec) {
    if (!available) {
      std::printf("  %s: unavailable\n", method);
      return;
    }
    ++searches;
    if (ec != EB_SUCCESS) {
      std::printf("  %s: %s\n", method, ErrorText(ec).c_str());
      return;
    }
    PrintHits(method);
  }

  void Query(const std::string& line) {
    std::vector<std::string> terms = SplitTabs(line);
    std::vector<std::string> euc;
    for (const std::string& t : terms) euc.push_back(ToEuc(t));
    std::printf("query \"%s\"\n", line.c_str());
    EB_Book* book = &reader.book;
    if (terms.size() == 1) {
      const char* w = euc[0].c_str();
      int have = eb_have_word_search(book);
      Search("word", have, have ? eb_search_word(book, w) : 0);
      have = eb_have_endword_search(book);
      Search("endword", have, have ? eb_search_endword(book, w) : 0);
      have = eb_have_exactword_search(book);
      Search("exactword", have, have ? eb_search_exactword(book, w) : 0);
    }
    std::vector<const char*> words;
    for (const std::string& e : euc) words.push_back(e.c_str());
    words.push_back(nullptr);
    int have = eb_have_keyword_search(book);
    Search("keyword", have, have ? eb_search_keyword(book, words.data()) : 0);
    if (terms.size() > 1) {
      have = eb_have_cross_search(book);
      Search("cross", have, have ? eb_search_cross(book, words.data()) : 0);
    }
  }

  // Prints the menu or the copyright notice; with `follow`, also every
  // text its references lead to.
  void PrintSpecial(const char* name, int available,
                    EB_Error_Code (*locate)(EB_Book*, EB_Position*),
                    bool follow) {
    if (!available) {
      std::printf("%s: unavailable\n", name);
      return;
    }
    EB_Position p;
    EB_Error_Code ec = locate(&reader.book, &p);
    if (ec != EB_SUCCESS) {
      std::printf("%s: %s\n", name, ErrorText(ec).c_str());
      return;
    }
    std::vector<EB_Position> targets;
    std::printf("%s: %s\n", name, reader.Read(p, false, &targets).c_str());
    if (!follow) return;
    // The pages the menu leads to, breadth first, each once.  Body entries
    // (texts with a keyword) are shown but not followed further: the walk
    // covers the body.
    std::map<EB_Position, int, PositionLess> seen = {{p, 0}};
    for (size_t i = 0; i < targets.size() && seen.size() <= kMaxPages; ++i) {
      if (!seen.emplace(targets[i], 0).second) continue;
      std::vector<EB_Position> more;
      std::string page = reader.Read(targets[i], false, &more);
      std::printf("%s page %zu: %s\n", name, seen.size() - 1, page.c_str());
      if (page.find("<key ") == std::string::npos) {
        targets.insert(targets.end(), more.begin(), more.end());
      }
    }
  }

  // Steps through the body text from its start, entry by entry.
  long Walk() {
    EB_Position p;
    EB_Error_Code ec = eb_text(&reader.book, &p);
    if (ec != EB_SUCCESS) {
      std::printf("walk: %s\n", ErrorText(ec).c_str());
      return 0;
    }
    long n = 0;
    for (;;) {
      std::string text = reader.Read(p, false);
      // Showing the text followed its references elsewhere: read it again
      // without following them, so that the step starts from its end.
      HookContext ctx;
      std::string raw;
      ec = reader.ReadRaw(p, false, &ctx, &raw)
               ? eb_forward_text(&reader.book, nullptr)
               : EB_ERR_FAIL_SEEK_TEXT;
      std::printf("walk W%ld: %s\n", ++n, text.c_str());
      if (ec == EB_ERR_END_OF_CONTENT) break;
      if (ec != EB_SUCCESS) {
        std::printf("walk: %s\n", ErrorText(ec).c_str());
        break;
      }
      ec = eb_tell_text(&reader.book, &p);
      if (ec != EB_SUCCESS) break;
    }
    return n;
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool walk = true;
  int first = 1;
  int wanted_subbook = 0;
  for (;;) {
    if (argc > first && std::strcmp(argv[first], "--no-walk") == 0) {
      walk = false;
      ++first;
    } else if (argc > first + 1 && std::strcmp(argv[first], "--subbook") == 0) {
      wanted_subbook = std::atoi(argv[first + 1]);
      first += 2;
    } else {
      break;
    }
  }
  if (argc - first != 2) {
    std::fprintf(stderr,
                 "usage: ebcheck [--no-walk] [--subbook N] BOOKDIR QUERIES\n");
    return 2;
  }
  std::ifstream queries(argv[first + 1]);
  if (!queries) {
    std::fprintf(stderr, "ebcheck: cannot read %s\n", argv[first + 1]);
    return 2;
  }
  EB_Error_Code ec = eb_initialize_library();
  if (ec != EB_SUCCESS) {
    std::fprintf(stderr, "ebcheck: %s\n", eb_error_message(ec));
    return 2;
  }
  int status = 0;
  {
    Checker checker;
    EB_Book* book = &checker.reader.book;
    ec = eb_bind(book, argv[first]);
    EB_Subbook_Code subbooks[EB_MAX_SUBBOOKS];
    int subbook_count = 0;
    if (ec == EB_SUCCESS) ec = eb_subbook_list(book, subbooks, &subbook_count);
    if (ec == EB_SUCCESS &&
        (wanted_subbook < 0 || subbook_count <= wanted_subbook)) {
      ec = EB_ERR_NO_SUCH_SUB;
    }
    if (ec == EB_SUCCESS) ec = eb_set_subbook(book, subbooks[wanted_subbook]);
    if (ec != EB_SUCCESS) {
      std::printf("book: %s\n", ErrorText(ec).c_str());
      std::fprintf(stderr, "ebcheck: %s: %s\n", argv[first],
                   eb_error_message(ec));
      status = 1;
    } else {
      EB_Disc_Code disc;
      eb_disc_type(book, &disc);
      char title[EB_MAX_TITLE_LENGTH + 1];
      eb_subbook_title(book, title);
      char directory[EB_MAX_DIRECTORY_NAME_LENGTH + 1];
      eb_subbook_directory(book, directory);
      std::printf("book: %s, %d subbook(s)\n",
                  disc == EB_DISC_EPWING ? "EPWING" : "EB", subbook_count);
      std::printf("subbook: \"%s\" in %s\n", ToUtf8(title).c_str(), directory);
      std::printf("methods:%s%s%s%s%s%s%s%s%s\n",
                  eb_have_text(book) ? " text" : "",
                  eb_have_word_search(book) ? " word" : "",
                  eb_have_endword_search(book) ? " endword" : "",
                  eb_have_exactword_search(book) ? " exactword" : "",
                  eb_have_keyword_search(book) ? " keyword" : "",
                  eb_have_cross_search(book) ? " cross" : "",
                  eb_have_multi_search(book) ? " multi" : "",
                  eb_have_menu(book) ? " menu" : "",
                  eb_have_copyright(book) ? " copyright" : "");
      EB_Font_Code fonts[EB_MAX_FONTS];
      int font_count = 0;
      std::printf("fonts:");
      if (eb_font_list(book, fonts, &font_count) == EB_SUCCESS) {
        for (int i = 0; i < font_count; ++i) {
          int height = 0;
          eb_font_height2(fonts[i], &height);
          std::printf(" %d", height);
        }
      }
      std::printf("\n");
      checker.PrintSpecial("menu", eb_have_menu(book), eb_menu, true);
      checker.PrintSpecial("copyright", eb_have_copyright(book), eb_copyright,
                           false);
      std::string line;
      long query_count = 0;
      while (std::getline(queries, line)) {
        if (line.empty()) continue;
        ++query_count;
        checker.Query(line);
      }
      for (size_t i = 0; i < checker.texts.size(); ++i) {
        std::printf("text T%zu: %s\n", i + 1,
                    checker.reader.Read(checker.texts[i], false).c_str());
      }
      long walked = walk ? checker.Walk() : 0;
      std::printf(
          "summary: queries=%ld searches=%ld hits=%ld texts=%zu walked=%ld "
          "references=%ld graphics=%ld sounds=%ld\n",
          query_count, checker.searches, checker.hits, checker.texts.size(),
          walked, checker.reader.references, checker.reader.graphics,
          checker.reader.sounds);
    }
  }
  eb_finalize_library();
  return status;
}
