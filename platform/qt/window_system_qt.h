// The window system on Qt: what qt_window_system_install puts into the
// platform's table (platform/window_system_calls.h).  Each does what the
// platform function of the same job promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_system_calls.h"

// Fills the platform's table with the calls below.  The programs that draw
// or open windows call it once at start-up, before anything draws.
void qt_window_system_install();

bool qt_run_messages(int32_t wait_ms);
void qt_wake_messages();
void qt_busy_turn();
void qt_busy_end();

std::unique_ptr<HostWindow> qt_host_window_factory(HostWindow::Kind kind, const char* resource_name, bool scaled,
                                                   int32_t handle);
HostWindow* qt_host_window_at(int32_t x, int32_t y);
std::unique_ptr<HostTabStrip> qt_tab_strip_create(HostWindow* window, const char* name, HostTabStrip::Changed changed,
                                                  void* owner);
std::unique_ptr<HostFont> qt_host_font_create(const HostFontRequest& request);
std::unique_ptr<ImageSurface> qt_image_surface_create(int32_t width, int32_t height);

bool qt_dialog_units(int32_t* x_per_1024, int32_t* y_per_1024);
int32_t qt_radio_width(const char* label);
int32_t qt_scrollbar_width();
int32_t qt_menu_bar_height();
void qt_pointer(int32_t* x, int32_t* y);
void qt_set_pointer(int32_t x, int32_t y);
void qt_set_pointer_shape(PointerShape shape, const uint32_t* pixels, int32_t width, int32_t height, int32_t hot_x,
                          int32_t hot_y);
void qt_wait_pointer(bool on);
bool qt_has_pointer();
void qt_beep();
void qt_watch_outside_presses(HostWindow* inside, std::function<void()> outside);

int qt_message_box(const std::string& text, const std::vector<std::string>& buttons);
FileDialogueAnswer qt_file_dialogue_run(const FileDialogueRequest& request, const ModalIdle& idle);
bool qt_colour_dialogue_run(const std::string& title, uint32_t initial, uint32_t custom[16], uint32_t* chosen,
                            const ModalIdle& idle);
bool qt_text_entry_dialogue_run(const std::string& title, std::string* text, size_t max_characters,
                                const ModalIdle& idle, const std::string& prompt);
