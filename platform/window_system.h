// Small questions to the window system, for code that must not see it.
// Implemented on Qt (platform/qt/window_system.cpp); each answers sensibly
// when no window system is running (tools, fuzzing).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Pixels per 1024 dialogue units across and down: a dialogue unit is a
// quarter of the dialogue font's average character width across and an
// eighth of its height down.  False when no window system is running.
bool window_system_dialog_units(int32_t* x_per_1024, int32_t* y_per_1024);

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
MessageBoxScript set_message_box_script(MessageBoxScript script);
