#include "desktop/classes/colour_dialogue.h"

#include <cstring>
#include <string>

#include "desktop/classes/modal_idle.h"
#include "desktop/core/coroutine.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_calls.h"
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

}  // namespace

Err colour_picker_target(WindowHandle window, int32_t, uint32_t initial, int32_t, ColourCallback callback,
                         void* argument) {
  g_picker = {window, initial, callback, argument};
  return Err();
}

WindowHandle colour_picker_window() { return g_picker.window; }

Err colour_picker_run() {
  if (!g_custom_filled) {
    const uint32_t* palette = render().desktop_palette();
    for (int i = 0; i < 16; ++i) g_custom[i] = palette_to_host_colour(palette[i]);
    g_custom_filled = true;
  }
  const char* title = wimp_window_title_text(g_picker.window);
  const std::string text(title ? title : "", icon_text_length(title, 256));
  uint32_t chosen = 0;
  hourglass_on();
  const bool ok = colour_dialogue_run(text, palette_to_host_colour(g_picker.initial), g_custom, &chosen,
                                      desktop_modal_idle());
  hourglass_off();
  if (!ok) return Err::status(1);
  const Registration picker = g_picker;
  return picker.callback ? picker.callback(picker.argument, host_colour_to_palette(chosen)) : Err();
}

const uint32_t* colour_picker_custom_colours() { return g_custom; }

void colour_picker_reset() {
  g_picker = Registration();
  g_custom_filled = false;
  std::memset(g_custom, 0, sizeof g_custom);
}
