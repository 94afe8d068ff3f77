#include "platform/window_system_calls.h"

#include <cstdio>
#include <utility>

#include "platform/popup_menu.h"

namespace {

// Filled once at start-up, before any window opens; read by every call.
WindowSystemCalls g_calls;

MessageBoxScript& message_box_script() {
  static MessageBoxScript s;
  return s;
}

}  // namespace

const WindowSystemCalls& window_system_calls() { return g_calls; }
void window_system_install(const WindowSystemCalls& calls) { g_calls = calls; }
bool window_system_present() { return g_calls.create_window != nullptr; }

// Without a window system: no window is made, and whatever asks for one
// reports that the desktop program is needed.
std::unique_ptr<HostWindow> host_window_create(HostWindow::Kind kind, const char* resource_name, bool scaled,
                                               int32_t handle) {
  return g_calls.create_window ? g_calls.create_window(kind, resource_name, scaled, handle) : nullptr;
}

HostWindow* host_window_at(int32_t x, int32_t y) { return g_calls.window_at ? g_calls.window_at(x, y) : nullptr; }

std::unique_ptr<HostTabStrip> host_tab_strip_create(HostWindow* window, const char* name, HostTabStrip::Changed changed,
                                                    void* owner) {
  return g_calls.create_tab_strip ? g_calls.create_tab_strip(window, name, changed, owner) : nullptr;
}

std::unique_ptr<HostFont> host_font_create(const HostFontRequest& request) {
  return g_calls.create_font ? g_calls.create_font(request) : nullptr;
}

std::unique_ptr<ImageSurface> image_surface_create(int32_t width, int32_t height) {
  return g_calls.create_image ? g_calls.create_image(width, height) : nullptr;
}

// The measures of a screen with no window system are the window system's
// standard ones, as the windowing half gives before its application starts.
bool window_system_dialog_units(int32_t* x_per_1024, int32_t* y_per_1024) {
  return g_calls.dialog_units && g_calls.dialog_units(x_per_1024, y_per_1024);
}

int32_t window_system_radio_width(const char* label) { return g_calls.radio_width ? g_calls.radio_width(label) : 0; }

int32_t window_system_scrollbar_width() { return g_calls.scrollbar_width ? g_calls.scrollbar_width() : 16; }

int32_t window_system_menu_bar_height() { return g_calls.menu_bar_height ? g_calls.menu_bar_height() : 22; }

void window_system_pointer(int32_t* x, int32_t* y) {
  if (g_calls.pointer) return g_calls.pointer(x, y);
  *x = *y = 0;
}

// No pointer to move, shape, beep or watch without a window system.
void window_system_set_pointer(int32_t x, int32_t y) {
  if (g_calls.set_pointer) g_calls.set_pointer(x, y);
}

void window_system_set_pointer_shape(PointerShape shape, const uint32_t* pixels, int32_t width, int32_t height,
                                     int32_t hot_x, int32_t hot_y) {
  if (g_calls.set_pointer_shape) g_calls.set_pointer_shape(shape, pixels, width, height, hot_x, hot_y);
}

void window_system_wait_pointer(bool on) {
  if (g_calls.wait_pointer) g_calls.wait_pointer(on);
}

bool window_system_has_pointer() { return g_calls.has_pointer && g_calls.has_pointer(); }

void window_system_beep() {
  if (g_calls.beep) g_calls.beep();
}

void window_system_watch_outside_presses(HostWindow* inside, std::function<void()> outside) {
  if (g_calls.watch_outside_presses) g_calls.watch_outside_presses(inside, std::move(outside));
}

MessageBoxScript set_message_box_script(MessageBoxScript s) { return std::exchange(message_box_script(), std::move(s)); }

// A message with no window to show it in goes to the standard error, and
// the question is left unanswered (-1), which every caller takes as
// declining.
int window_system_message_box(const std::string& text, const std::vector<std::string>& buttons) {
  if (message_box_script()) return message_box_script()(text, buttons);
  if (g_calls.message_box) return g_calls.message_box(text, buttons);
  std::fprintf(stderr, "%s\n", text.c_str());
  return -1;
}

// A dialogue that cannot open is not chosen: its caller goes on as if
// cancelled, or reports that the desktop program is needed.
FileDialogueAnswer file_dialogue_run(const FileDialogueRequest& request, const ModalIdle& idle) {
  return g_calls.file_dialogue ? g_calls.file_dialogue(request, idle) : FileDialogueAnswer{};
}

bool colour_dialogue_run(const std::string& title, uint32_t initial, uint32_t custom[16], uint32_t* chosen,
                         const ModalIdle& idle) {
  return g_calls.colour_dialogue && g_calls.colour_dialogue(title, initial, custom, chosen, idle);
}

bool text_entry_dialogue_run(const std::string& title, std::string* text, size_t max_characters, const ModalIdle& idle,
                             const std::string& prompt) {
  return g_calls.text_entry_dialogue && g_calls.text_entry_dialogue(title, text, max_characters, idle, prompt);
}
