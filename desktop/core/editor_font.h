// The text editor's font, read from the message table by the start-up load
// of the templates so that a translated message file can change it.
#pragma once

#include <cstdint>
#include <string>

struct EditorFont {
  std::string name;         // "EdFont", a font name such as "Homerton.Medium"
  int32_t x_size = 0;       // "EdFontX", in sixteenths of a point
  int32_t y_size = 0;       // "EdFontY", in sixteenths of a point
  int32_t line_spacing = 0;  // "EdFontL", in millipoints
};

// The settings from these texts: the sizes are point values in C-locale
// number text, rounded to the nearest unit (halves up).  A text that is not
// a number, or rounds to less than one unit, or is 1000 points or more,
// gives its default (12, 12 and 14.4 points), so that a bad message file
// never makes an unusable font.
EditorFont editor_font_from_texts(const char* name, const char* x_points, const char* y_points,
                                  const char* line_points);

// Reads "EdFont", "EdFontX", "EdFontY" and "EdFontL" (with their defaults)
// and keeps the result for editor_font().
void editor_font_load();
// The settings of the last editor_font_load(); the defaults before it.
const EditorFont& editor_font();
