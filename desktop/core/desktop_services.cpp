/*
 * Helpers over the window manager calls, the mode variables and the resource loader. The shading
 * functions read an icon's flags before they decide whether to write. Two values last between
 * calls: the busy count, raised by busy_begin and lowered by busy_end, and the sprite choice, made
 * by resources_load and reported by resources_three_d.
 */
#include "desktop/core/desktop_services.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/core/caret.h"
#include "desktop/core/progress.h"
#include "desktop/core/redraw.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "host/text/c_locale.h"
#include "host/text/messages.h"
#include "host/files/resources.h"
#include "storage/records/record_compress.h"

namespace {

constexpr uint32_t kButtonTypeMask = 0xFu << wimp::kIconButtonShift;
constexpr uint32_t kButtonWritable = 15u << wimp::kIconButtonShift;

int g_busy = 0;
bool g_three_d = false;

Err icon_flags(WindowHandle window, int32_t icon, uint32_t* flags) {
  uint8_t block[wimp::kIconSize] = {};
  QB_TRY(wimp_get_icon_state(window, icon, block));
  *flags = wimp::uword(block, wimp::kIconFlags);
  return Err();
}

}  // namespace

void screen_info_read(ScreenInfo* info, int32_t mode) {
  *info = ScreenInfo();
  const RenderHooks& r = render();
  info->mode = 27;
  info->x_eig = r.bbc_modevar(mode, 4);
  info->y_eig = r.bbc_modevar(mode, 5);
  // The mask keeps the shift count within 0 to 31, as a negative or larger count is undefined for
  // an int.
  info->x_os_per_pixel = 1 << (info->x_eig & 31);
  info->y_os_per_pixel = 1 << (info->y_eig & 31);
  info->log2_bpp = r.bbc_modevar(mode, 9);
  info->log2_bpc = r.bbc_modevar(mode, 10);
  // The variable holds the highest pixel coordinate, hence the + 1: 1279 with x_eig 1 gives 1280
  // pixels and 2560 OS units.
  info->width_pixels = r.bbc_modevar(mode, 11) + 1;
  info->height_pixels = r.bbc_modevar(mode, 12) + 1;
  info->width_os = info->width_pixels << (info->x_eig & 31);
  info->height_os = info->height_pixels << (info->y_eig & 31);
  info->reserved = 0;
}

Err wimp_force_redraw_all(WindowHandle window) {
  if (window == 0) return Err();
  const int32_t box[4] = {-0x10000000, -0x10000000, 0x10000000, 0x10000000};
  return wimp_force_redraw(window, box);
}

Err icon_set_shaded(WindowHandle window, int32_t icon, bool shaded) {
  uint32_t flags = 0;
  QB_TRY(icon_flags(window, icon, &flags));
  if (((flags & wimp::kIconShaded) != 0) == shaded) return Err();
  return wimp_set_icon_state(window, icon, shaded ? wimp::kIconShaded : 0, wimp::kIconShaded);
}

Err icon_set_writable_shaded(WindowHandle window, int32_t icon, bool shaded) {
  uint32_t flags = 0;
  QB_TRY(icon_flags(window, icon, &flags));
  if (((flags & wimp::kIconShaded) != 0) == shaded) return Err();
  int32_t caret[6] = {};
  QB_TRY(wimp_get_caret_position(caret));
  // The caret goes to icon -1 of the same window, so that it does not stay in an icon whose button
  // type is about to change.
  if (caret[0] == window && caret[1] == icon)
    QB_TRY(wimp_set_caret_position(window, -1, 0, 0, 0x3000000, 0));
  if (shaded) return wimp_set_icon_state(window, icon, wimp::kIconShaded, wimp::kIconShaded | kButtonTypeMask);
  // The former button type is not remembered: 15 is written whatever it was, so this suits
  // writable icons only.
  return wimp_set_icon_state(window, icon, kButtonWritable, wimp::kIconShaded | kButtonTypeMask);
}

Err icon_step_number(WindowHandle window, int32_t icon, double* value, double step, bool up) {
  *value = up ? *value + step : *value - step;
  char text[64];
  {
    // The C locale makes "%g" write a point as the decimal sign, as icon_read_number expects. Six
    // significant digits are shown, so 1234567 appears as 1.23457e+06 while *value keeps the full
    // number.
    CLocaleScope c;
    std::snprintf(text, sizeof text, "%g", *value);
  }
  return window_set_icon_text(window, icon, text);
}

Err icon_read_number(WindowHandle window, int32_t icon, double* value) {
  const char* text = wimp_get_icon_text(window, icon);
  CLocaleScope c;
  *value = text ? std::strtod(text, nullptr) : 0.0;
  return Err();
}

void busy_begin() {
  if (g_busy++ == 0) hourglass_percentage_full();
}

void busy_end() {
  // An unmatched end must not take the count below 0, or the next busy_begin would not see 0 and
  // would leave the display off.
  if (g_busy <= 0) return;
  if (--g_busy == 0) hourglass_percentage_off();
}

int busy_level() { return g_busy; }

void buffer_trim_idle(const Err& pending) {
  compress_scratch_trim();
  // Reported before busy_end, so this operation's busy level still counts while the error is
  // shown.
  if (pending.is_error()) err_report(pending).ignore();
  busy_end();
}

const char* resource_dir() { return msgs_has("MainDir") ? msgs_lookup("MainDir") : "OxelTemp$Dir"; }

Err resources_load(int32_t wimp_version, uint8_t** area_out) {
  *area_out = nullptr;
  // Set before anything is loaded, so the choice stands even when the load fails.
  g_three_d = wimp_version >= 300;
  const char* const old_names[] = {"Sprites2", "Sprites3D"};
  const char* const new_names[] = {"Sprites3D"};
  const char* const* names = g_three_d ? new_names : old_names;
  const size_t count = g_three_d ? 1 : 2;
  Err last;
  // Stops at the first name that loads; if none does, the error of the last one tried is returned.
  // An older version that falls back to "Sprites3D" still has g_three_d false.
  for (size_t i = 0; i < count; ++i) {
    char path[256];
    std::snprintf(path, sizeof path, "<%s>.%s", resource_dir(), names[i]);
    last = sprite_load_resource(path, nullptr, area_out);
    if (!last) break;
  }
  QB_TRY(std::move(last));
  Err e = template_resource_open("Template3D");
  if (e) {
    // Without templates the sprites are given back too, so the caller has no area to free after
    // this error.
    resource_release(*area_out, Err()).ignore();
    *area_out = nullptr;
  }
  return e;
}

bool resources_three_d() { return g_three_d; }
