// Build-time generator: reads the message table (UTF-8) and writes a header
// that defines every message twice, as a string literal of Shift_JIS (code
// page 932) bytes (MSG_NAME) and as one of UTF-8 bytes (MSG_UTF8_NAME), and
// lists the pairs in kMessageForms. Multibyte characters become octal
// escapes, byte by byte, so a trail byte such as 0x5C (the second byte of 表)
// never reads as a backslash, and no escape swallows a following digit. The
// program itself never converts.
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

bool utf8_char_length(unsigned char lead, size_t* length) {
  if (lead < 0x80)
    *length = 1;
  else if ((lead & 0xE0) == 0xC0)
    *length = 2;
  else if ((lead & 0xF0) == 0xE0)
    *length = 3;
  else if ((lead & 0xF8) == 0xF0)
    *length = 4;
  else
    return false;
  return true;
}

void append_octal(unsigned char byte, std::string* out) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned>(byte));
  *out += escape;
}

// Converts one UTF-8 character to code page 932 and appends it as octal
// escapes.
bool append_sjis(iconv_t converter, const std::string& utf8, std::string* out) {
  char in_buffer[8];
  char out_buffer[8];
  std::memcpy(in_buffer, utf8.data(), utf8.size());
  char* in = in_buffer;
  char* result = out_buffer;
  size_t in_left = utf8.size();
  size_t out_left = sizeof out_buffer;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &in, &in_left, &result, &out_left) == (size_t)-1) {
    return false;
  }
  for (char* p = out_buffer; p < result; ++p) {
    append_octal(static_cast<unsigned char>(*p), out);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sjis_messages MESSAGES.txt OUTPUT.h\n";
    return 1;
  }
  std::ifstream table(argv[1]);
  if (!table) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == (iconv_t)-1) {
    std::cerr << "no CP932 converter on this system\n";
    return 1;
  }
  std::ostringstream header;
  std::ostringstream forms;
  // Two messages with the same Shift_JIS bytes must have the same UTF-8
  // form too, or the writer could not tell which one it was handed.
  std::map<std::string, std::string> utf8_of_sjis;
  header << "// Generated from src/driver/messages.txt; do not edit.\n"
            "#pragma once\n\n";
  std::string line;
  int line_number = 0;
  while (std::getline(table, line)) {
    ++line_number;
    if (line.empty() || line[0] == '#') continue;
    size_t blank = line.find(' ');
    size_t open = line.find('"');
    size_t close = line.rfind('"');
    if (blank == std::string::npos || open == std::string::npos ||
        close <= open) {
      std::cerr << argv[1] << ":" << line_number << ": malformed line\n";
      return 1;
    }
    std::string name = line.substr(0, blank);
    std::string text = line.substr(open + 1, close - open - 1);
    std::string literal;
    std::string utf8_literal;
    for (size_t i = 0; i < text.size();) {
      size_t length = 0;
      if (!utf8_char_length(static_cast<unsigned char>(text[i]), &length) ||
          i + length > text.size()) {
        std::cerr << argv[1] << ":" << line_number << ": bad UTF-8\n";
        return 1;
      }
      if (length == 1) {
        literal += text[i];
        utf8_literal += text[i];
      } else if (!append_sjis(converter, text.substr(i, length), &literal)) {
        std::cerr << argv[1] << ":" << line_number
                  << ": character has no Shift_JIS form\n";
        return 1;
      } else {
        for (size_t b = 0; b < length; ++b) {
          append_octal(static_cast<unsigned char>(text[i + b]), &utf8_literal);
        }
      }
      i += length;
    }
    auto [known, fresh] = utf8_of_sjis.emplace(literal, utf8_literal);
    if (!fresh && known->second != utf8_literal) {
      std::cerr << argv[1] << ":" << line_number
                << ": same Shift_JIS bytes as an earlier, different message\n";
      return 1;
    }
    header << "// " << text << "\n#define MSG_" << name << " \"" << literal
           << "\"\n#define MSG_UTF8_" << name << " \"" << utf8_literal
           << "\"\n";
    forms << "    {MSG_" << name << ", MSG_UTF8_" << name << "},\n";
  }
  iconv_close(converter);
  header << "\n// Every message in both forms, for the writer of standard "
            "error.\nnamespace trimbook {\n\nstruct MessageForms {\n  const "
            "char* sjis;\n  const "
            "char* utf8;\n};\ninline constexpr MessageForms kMessageForms[] "
            "= {\n"
         << forms.str() << "};\n\n}  // namespace trimbook\n";
  std::ofstream out(argv[2], std::ios::binary);
  out << header.str();
  return out ? 0 : 1;
}
