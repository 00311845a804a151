// The choices of a whole book beside the removal list: "-S" subbook names
// and "-F" font heights, as both programs read them.
#pragma once

#include <string>
#include <vector>

#include "plan/kind_table.h"
#include "plan/run_options.h"

namespace trimbook {

// "-S": directory names of one to eight letters, digits, "_" or "-",
// separated by commas; false for an empty list or name or any other
// character.
bool parse_subbook_list(const char* text, std::vector<std::string>* names);

// "-F": heights 16, 24, 30 or 48, separated by commas; false otherwise.
bool parse_font_heights(const char* text, FontHeights* heights);

// "-G": items separated by commas, at least one: "i" (the graphics drawn in
// line), a size in bytes, or a width and height in pixels as "<w>x<h>";
// each number from 1 to 99999999. false otherwise.
bool parse_graphics_choice(const char* text, GraphicsChoice* choice);

// Takes the font components of the heights not kept out of the removal set.
void leave_out_font_heights(FontHeights kept, RemovalSet* removal);

}  // namespace trimbook
