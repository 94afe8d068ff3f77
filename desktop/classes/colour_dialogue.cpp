/*
 * Runs a modal colour choice for whichever window was registered last, and hands the result to
 * that registration's callback. Registering only stores the target; the run reads it later, so it
 * has to come first. Sixteen custom colours are shared by all runs: they are loaded from the
 * profile on the first run and written back when a run changes them. Colours are converted from
 * palette to host form on the way into the dialogue and back on the way out.
 */
#include "desktop/classes/colour_dialogue.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/classes/modal_idle.h"
#include "desktop/core/coroutine.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "host/services/profile.h"
#include "platform/common_dialogs.h"

namespace {

struct Registration {
  WindowHandle window = 0;
  uint32_t initial = 0;
  ColourCallback callback = nullptr;
  void* argument = nullptr;
};
Registration g_picker;
uint32_t g_custom[16] = {};
bool g_custom_filled = false;

// The profile keeps them as "Custom1" to "Custom16" of section "Colours",
// each "RRGGBB" in hexadecimal; a key absent or not six hex digits keeps the
// palette's colour.
constexpr const char* kSection = "Colours";

std::string key_of(int i) { return "Custom" + std::to_string(i + 1); }

// Leaves *colour untouched on failure. The first pair of digits ends up in the low byte: "FF8000"
// becomes 0x0080FF.
bool parse_rgb(const std::string& text, uint32_t* colour) {
  if (text.size() != 6) return false;
  uint32_t rgb = 0;
  for (char c : text) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    rgb = rgb << 4 | static_cast<uint32_t>(d);
  }
  // 0x00BBGGRR from RRGGBB.
  *colour = (rgb >> 16 & 0xFFu) | (rgb & 0xFF00u) | (rgb & 0xFFu) << 16;
  return true;
}

void fill_custom() {
  const uint32_t* palette = render().desktop_palette();
  for (int i = 0; i < 16; ++i) {
    uint32_t kept = 0;
    g_custom[i] = parse_rgb(profile_read_string(kSection, key_of(i).c_str(), ""), &kept)
                      ? kept
                      : palette_to_host_colour(palette[i]);
  }
  g_custom_filled = true;
}

void keep_custom() {
  for (int i = 0; i < 16; ++i) {
    const uint32_t c = g_custom[i];
    char text[8];
    // Low byte first, the reverse of parse_rgb: 0x0080FF is written as "FF8000".
    std::snprintf(text, sizeof text, "%02X%02X%02X", static_cast<unsigned>(c & 0xFFu),
                  static_cast<unsigned>(c >> 8 & 0xFFu), static_cast<unsigned>(c >> 16 & 0xFFu));
    profile_write_string(kSection, key_of(i).c_str(), text);
  }
}

}  // namespace

Err colour_picker_target(WindowHandle window, int32_t, uint32_t initial, int32_t, ColourCallback callback,
                         void* argument) {
  g_picker = {window, initial, callback, argument};
  return Err();
}

WindowHandle colour_picker_window() { return g_picker.window; }

Err colour_picker_run() {
  if (!g_custom_filled) fill_custom();
  uint32_t before[16];
  // Copied after the fill, so colours merely loaded or defaulted do not count as changes.
  std::memcpy(before, g_custom, sizeof before);
  const char* title = wimp_window_title_text(g_picker.window);
  const std::string text(title ? title : "", icon_text_length(title, 256));
  uint32_t chosen = 0;
  hourglass_on();
  const bool ok = colour_dialogue_run(text, palette_to_host_colour(g_picker.initial), g_custom, &chosen,
                                      desktop_modal_idle());
  hourglass_off();
  // Custom colours the user changed are kept for the next run, chosen or
  // cancelled alike.
  for (uint32_t& c : g_custom) c &= 0xFFFFFFu;
  if (std::memcmp(before, g_custom, sizeof before) != 0) keep_custom();
  // A cancelled dialogue returns status 1 and the callback is not called.
  if (!ok) return Err::status(1);
  // A local copy, since the callback may register a new target while it runs.
  const Registration picker = g_picker;
  return picker.callback ? picker.callback(picker.argument, host_colour_to_palette(chosen)) : Err();
}

const uint32_t* colour_picker_custom_colours() { return g_custom; }

void colour_picker_reset() {
  g_picker = Registration();
  // Makes the next run load the custom colours from the profile again.
  g_custom_filled = false;
  std::memset(g_custom, 0, sizeof g_custom);
}
