// The window system, as the platform reaches it: one table of calls that the
// windowing half (platform/qt/, qt_window_system_install) fills in the
// programs that draw and open windows.
//
// The libraries call the platform's own functions (platform/event_pump.h,
// window_system.h, host_font.h, image_surface.h, host_window.h, tab_strip.h,
// popup_menu.h, common_dialogs.h), which go through this table.  So a
// command-line tool links the libraries without the window system and its
// libraries; in it the table stays empty and each function does what a
// process without a window system can: the event pump waits on its clock,
// measures are the standard ones, and whatever must draw or open a window
// fails, and its caller reports that it needs the desktop program
// (host/base/hook_missing.h, window_system_missing).
//
// A few functions of those headers that only the program's shell and the
// tests call (popup_menu_run, popup_menu_save_image,
// file_dialogue_set_type_namer, image_surface_create_page,
// host_font_family_for) are defined by the windowing half alone: whatever
// links them links the window system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/common_dialogs.h"
#include "platform/host_font.h"
#include "platform/host_window.h"
#include "platform/image_surface.h"
#include "platform/tab_strip.h"
#include "platform/window_system.h"

struct WindowSystemCalls {
  // The event pump on the main thread: takes the window system's messages,
  // waiting up to wait_ms (-1: until one comes).  False on any other thread,
  // which has no messages and sleeps instead.
  bool (*run_messages)(int32_t wait_ms) = nullptr;
  // Ends a wait in run_messages from any thread.
  void (*wake_messages)() = nullptr;
  // One turn of the messages in the middle of long work, and its end.
  void (*busy_turn)() = nullptr;
  void (*busy_end)() = nullptr;

  std::unique_ptr<HostWindow> (*create_window)(HostWindow::Kind kind, const char* resource_name, bool scaled,
                                               int32_t handle) = nullptr;
  HostWindow* (*window_at)(int32_t x, int32_t y) = nullptr;
  std::unique_ptr<HostTabStrip> (*create_tab_strip)(HostWindow* window, const char* name,
                                                    HostTabStrip::Changed changed, void* owner) = nullptr;
  std::unique_ptr<HostFont> (*create_font)(const HostFontRequest& request) = nullptr;
  std::unique_ptr<ImageSurface> (*create_image)(int32_t width, int32_t height) = nullptr;

  bool (*dialog_units)(int32_t* x_per_1024, int32_t* y_per_1024) = nullptr;
  int32_t (*radio_width)(const char* label) = nullptr;
  int32_t (*scrollbar_width)() = nullptr;
  int32_t (*menu_bar_height)() = nullptr;
  void (*pointer)(int32_t* x, int32_t* y) = nullptr;
  void (*set_pointer)(int32_t x, int32_t y) = nullptr;
  void (*set_pointer_shape)(PointerShape shape, const uint32_t* pixels, int32_t width, int32_t height,
                            int32_t hot_x, int32_t hot_y) = nullptr;
  void (*wait_pointer)(bool on) = nullptr;
  bool (*has_pointer)() = nullptr;
  void (*beep)() = nullptr;
  void (*watch_outside_presses)(HostWindow* inside, std::function<void()> outside) = nullptr;

  int (*message_box)(const std::string& text, const std::vector<std::string>& buttons) = nullptr;
  FileDialogueAnswer (*file_dialogue)(const FileDialogueRequest& request, const ModalIdle& idle) = nullptr;
  bool (*colour_dialogue)(const std::string& title, uint32_t initial, uint32_t custom[16], uint32_t* chosen,
                          const ModalIdle& idle) = nullptr;
  bool (*text_entry_dialogue)(const std::string& title, std::string* text, size_t max_characters,
                              const ModalIdle& idle, const std::string& prompt) = nullptr;
};

// What is installed (every member null in a program without windows).
const WindowSystemCalls& window_system_calls();
void window_system_install(const WindowSystemCalls& calls);
// Whether a window system is there to draw and open windows.
bool window_system_present();

