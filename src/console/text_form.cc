#include "console/text_form.h"

#include <cstring>
#include <string>

#include "messages.h"

namespace trimbook {

namespace {

// The form of standard error, chosen once by the program entry.
TextForm g_stderr_form = TextForm::kShiftJis;

bool same_letters(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

bool names_utf8(const char* codeset) {
  return same_letters(codeset, "UTF-8") || same_letters(codeset, "UTF8");
}

}  // namespace

TextForm text_form_for(const char* codeset, const char* locale_name) {
  if (codeset != nullptr) {
    return names_utf8(codeset) ? TextForm::kUtf8 : TextForm::kShiftJis;
  }
  if (locale_name == nullptr) return TextForm::kShiftJis;
  // language_TERRITORY.codeset@modifier
  const char* dot = std::strchr(locale_name, '.');
  if (dot == nullptr) return TextForm::kShiftJis;
  std::string name_codeset(dot + 1);
  name_codeset = name_codeset.substr(0, name_codeset.find('@'));
  return names_utf8(name_codeset.c_str()) ? TextForm::kUtf8
                                          : TextForm::kShiftJis;
}

const char* message_in(TextForm form, const char* format) {
  if (form == TextForm::kShiftJis) return format;
  for (const MessageForms& message : kMessageForms) {
    if (message.sjis == format || std::strcmp(message.sjis, format) == 0) {
      return message.utf8;
    }
  }
  return format;
}

void write_text(FILE* stream, TextForm form, const char* format,
                va_list values) {
  // Both forms have the same conversions in the same order: only the bytes
  // of the Japanese text differ.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vfprintf(stream, message_in(form, format), values);
#pragma GCC diagnostic pop
  std::fflush(stream);
}

TextForm stderr_form() { return g_stderr_form; }

void set_stderr_form(TextForm form) { g_stderr_form = form; }

const char* stderr_text(const char* shift_jis, const char* utf8) {
  return g_stderr_form == TextForm::kUtf8 ? utf8 : shift_jis;
}

}  // namespace trimbook
