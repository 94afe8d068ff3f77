// Small questions to the window system, for code that must not see it.
// They go through the window system's table (platform/window_system_calls.h),
// which the Qt half fills (platform/qt/window_system.cpp); each answers
// sensibly when no window system is there (command-line tools) or running.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Pixels per 1024 dialogue units across and down: a dialogue unit is a
// quarter of the dialogue font's average character width across and an
// eighth of its height down.  False when no window system is running.
bool window_system_dialog_units(int32_t* x_per_1024, int32_t* y_per_1024);

// The pixels a radio button needs to show its whole label (Latin-1, up to
// its first control character) in the font the dialogue controls use; 0
// when no window system is running.
int32_t window_system_radio_width(const char* label);

// The width of a vertical scroll bar, in pixels.
int32_t window_system_scrollbar_width();

// The pointer's position on the screen, in pixels from the top left.
void window_system_pointer(int32_t* x, int32_t* y);

// A modal message box with the given buttons; the index of the button
// chosen, or -1 when the box was closed without one.  Tests script the
// answer (set_message_box_script); a script that is set answers instead of
// any box being shown.
int window_system_message_box(const std::string& text, const std::vector<std::string>& buttons);
using MessageBoxScript = std::function<int(const std::string& text, const std::vector<std::string>& buttons)>;
// Returns the script it replaced; an empty one shows real boxes again.
// (The other modal runs, dialogue boxes, file, colour and text-entry
// dialogues and pop-up menus, take scripts of platform/modal_run.h.)
MessageBoxScript set_message_box_script(MessageBoxScript script);

// Pointer shapes.  The system shapes; kCustom takes an image.
enum class PointerShape { kArrow, kIBeam, kSizeNWSE, kSizeNESW, kSizeWE, kSizeNS, kCustom };
// Sets the pointer shape of the program's windows.  For kCustom: `pixels`
// 0xAARRGGBB, `width` x `height`, with its hot spot.
void window_system_set_pointer_shape(PointerShape shape, const uint32_t* pixels = nullptr, int32_t width = 0,
                                     int32_t height = 0, int32_t hot_x = 0, int32_t hot_y = 0);
// The wait pointer over the whole program, on or off.
void window_system_wait_pointer(bool on);
// Moves the pointer to a screen pixel (nothing happens without a display).
void window_system_set_pointer(int32_t x, int32_t y);
// The system's warning sound.
void window_system_beep();
// Whether the window system has a pointer of its own that moves (not so on
// the offscreen platform, where only the messages given say where it is).
bool window_system_has_pointer();
