// The window-system window that shows one emulated window.
//
// The emulation keeps its windows in screen OS units; the window system
// works in pixels from the top left of the screen.  This interface is what
// the emulation asks of a window-system window; platform/qt implements it,
// and tests may give their own.
#pragma once

#include <cstdint>
#include <memory>

struct PixelRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PixelRect&) const = default;
};

class HostWindow {
 public:
  enum class Kind {
    kDialogue,  // a dialogue box made from a template (its controls come later)
    kEditor,    // a plain window the emulation draws itself
    kFooter,    // an editor window of the footer kind
    kView,      // a document view inside a frame (made by the database windows)
  };

  virtual ~HostWindow() = default;
  virtual Kind kind() const = 0;

  // Whether the window-system window exists yet; a dialogue's is made at its
  // first opening.  create() makes it; false when it cannot.
  virtual bool exists() const = 0;
  virtual bool create() = 0;

  // The client area and the whole window, in screen pixels.
  virtual PixelRect client_rect() const = 0;
  virtual PixelRect outer_rect() const = 0;

  // Shows the window with this client area, without activating it, just
  // below `behind` (null: at the top).
  virtual void place(const PixelRect& client, HostWindow* behind, bool was_closed) = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  // Moves the client area's contents by (dx, dy) pixels.
  virtual void scroll_by(int32_t dx, int32_t dy) = 0;
  // Moves the pixels of `clip` (client pixels) by (dx, dy).
  virtual void scroll_rect(const PixelRect& clip, int32_t dx, int32_t dy) = 0;
  // Asks for a repaint of client pixels.
  virtual void invalidate(const PixelRect& client_pixels) = 0;
  virtual void refresh() = 0;
  // Makes this window a child of `parent` (a pane); null detaches it.
  virtual void set_pane_parent(HostWindow* parent) = 0;
  // The amounts (OS units) by which the visible area may exceed the work area.
  virtual void set_margins(const int32_t margins[4]) {}

  // Views only: scroll sizes and position, in pixels.
  virtual void set_scroll_sizes(int32_t total_w, int32_t total_h, int32_t page_w, int32_t page_h,
                                int32_t line_w, int32_t line_h) {}
  virtual void scroll_to(int32_t x, int32_t y) {}
  virtual void scroll_position(int32_t* x, int32_t* y) const {
    *x = 0;
    *y = 0;
  }
  // Told when the emulated window has been opened.
  virtual void window_opened() {}
};

// Makes the window-system window for an emulated window: a dialogue (by its
// dialogue resource name and whether its coordinates were scaled) or an
// editor or footer window.  `handle` is the emulated window's handle.  Null
// when it cannot be made.
using HostWindowFactory = std::unique_ptr<HostWindow> (*)(HostWindow::Kind kind, const char* resource_name,
                                                          bool scaled, int32_t handle);
// The Qt factory (platform/qt).
std::unique_ptr<HostWindow> qt_host_window_factory(HostWindow::Kind kind, const char* resource_name, bool scaled,
                                                   int32_t handle);
