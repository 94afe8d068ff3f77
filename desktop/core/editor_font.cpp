/*
 * Keeps one set of text editor font settings, built from a font name and three point sizes given
 * as text. Each size is parsed and scaled to whole units on its own, so one bad text falls back
 * without touching the others. The defaults are in place from static initialisation until a load
 * replaces the whole set.
 */
#include "desktop/core/editor_font.h"

#include <cmath>
#include <cstdlib>

#include "host/text/c_locale.h"
#include "host/text/messages.h"

namespace {

constexpr double kDefaultPoints = 12.0;
constexpr double kDefaultLinePoints = 14.4;

// Points in units of 1/`per_point`, or the default's when the text is no
// size a font could have (less than one unit, or 1000 points or more).
int32_t scaled(const char* text, double per_point, double fallback) {
  double points = fallback;
  if (text != nullptr && *text != '\0') {
    CLocaleScope c_locale;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    while (end && *end == ' ') ++end;
    // Only trailing spaces may follow the number, so "12pt" is refused. The last test refuses
    // sizes that round to nothing: 0.02 points at 16 units each gives 0.82, cut to 0.
    if (end && *end == '\0' && v > 0 && v < 1000 && static_cast<int32_t>(v * per_point + 0.5) >= 1) points = v;
  }
  return static_cast<int32_t>(points * per_point + 0.5);
}

EditorFont defaults() {
  return editor_font_from_texts(nullptr, nullptr, nullptr, nullptr);
}

EditorFont g_font = defaults();

}  // namespace

EditorFont editor_font_from_texts(const char* name, const char* x_points, const char* y_points,
                                  const char* line_points) {
  EditorFont f;
  f.name = name != nullptr && *name != '\0' ? name : "Homerton.Medium";
  f.x_size = scaled(x_points, 16, kDefaultPoints);
  f.y_size = scaled(y_points, 16, kDefaultPoints);
  f.line_spacing = scaled(line_points, 1000, kDefaultLinePoints);
  return f;
}

void editor_font_load() {
  g_font = editor_font_from_texts(msgs_lookup("EdFont:Homerton.Medium"), msgs_lookup("EdFontX:12"),
                                  msgs_lookup("EdFontY:12"), msgs_lookup("EdFontL:14.4"));
}

const EditorFont& editor_font() { return g_font; }
