// The window-system window that shows one emulated window.
//
// The emulation keeps its windows in screen OS units; the window system
// works in pixels from the top left of the screen.  This interface is what
// the emulation asks of a window-system window; platform/qt implements it,
// and tests may give their own.
//
// What happens to the window (mouse, characters, focus, paint, size, scroll
// bars, closing) goes the other way, to the window's receiver.  Each window
// keeps a backing store: a paint draws only the parts that were invalidated
// (through the receiver) into it and copies it out, and drawing outside a
// paint (begin_drawing) goes into the same store.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pixel_rect.h"

class DeviceContext;
class DialogueControls;

// Files dropped on a window from the file manager: the first local file of
// the drop, its name as program text (Latin-1), and the drop point.
struct HostDrop {
  bool has_file = false;     // false: no local file among the dropped items
  bool name_fits = true;     // false: Latin-1 cannot hold the file's name
  std::string name;          // the full path, Latin-1
  int32_t x = 0, y = 0;      // client pixels
  bool in_client = true;     // the point lies in the client area
};

// What a window-system window tells the emulation.  Points are client
// pixels of the window.
class HostWindowReceiver {
 public:
  enum class Mouse { kLeftDown, kLeftDouble, kLeftUp, kRightDown, kRightDouble, kRightUp, kMove };
  // Key flags of mouse messages.
  static constexpr uint32_t kKeyLeft = 1, kKeyRight = 2, kKeyShift = 4, kKeyCtrl = 8;
  // Scroll-bar codes.
  enum ScrollCode : int {
    kLineUp = 0,
    kLineDown = 1,
    kPageUp = 2,
    kPageDown = 3,
    kThumbPosition = 4,
    kThumbTrack = 5,
    kTop = 6,
    kBottom = 7,
    kEndScroll = 8,
  };

  virtual ~HostWindowReceiver() = default;
  virtual void host_mouse(Mouse message, uint32_t keys, int32_t x, int32_t y) {}
  // A typed character (a Latin-1 code); true when the program took it.
  // Characters Latin-1 lacks never arrive as such: they come to
  // host_refused_character instead.
  virtual bool host_character(int32_t code) { return false; }
  // A typed character that Latin-1 cannot hold (its Unicode code point):
  // the program says why it was not typed.  False when nothing was said,
  // so that the window at least beeps.
  virtual bool host_refused_character(uint32_t code) { return false; }
  virtual void host_focus(bool gained) {}
  // The window became the active one, or stopped being it.
  virtual void host_activate(bool active) {}
  // Before a paint: true when the background has been dealt with.
  virtual bool host_erase(DeviceContext* dc) { return false; }
  // Draws the invalidated part, which dc->clip_box() bounds.
  virtual void host_paint(DeviceContext* dc) {}
  virtual void host_size() {}
  // A scroll-bar action: bar 0 horizontal, 1 vertical; the thumb position
  // for the thumb codes.
  virtual void host_scroll(int bar, int code, int32_t position) {}
  // The user asked to close the window; it stays until the program closes it.
  virtual void host_close() {}
  // Files were dropped on the window.
  virtual void host_drop(const HostDrop& drop) {}
};

class HostWindow {
 public:
  enum class Kind {
    kDialogue,  // a dialogue box made from a template
    kEditor,    // a plain window the emulation draws itself
    kFooter,    // an editor window of the footer kind (a bordered child)
    kView,      // a document view inside a frame (made by the database windows)
    kFrame,     // the frame around an editor window
  };
  // Decorations (set_decorations).
  static constexpr uint32_t kCaption = 1, kResizable = 2, kMaximise = 4, kCloseBox = 8, kVScroll = 16,
                            kHScroll = 32, kBorder = 64;

  virtual ~HostWindow() = default;
  virtual Kind kind() const = 0;

  // Whether the window-system window exists yet; a dialogue's is made at its
  // first opening.  create() makes it; false when it cannot.
  virtual bool exists() const = 0;
  virtual bool create() = 0;

  // The client area and the whole window, in screen pixels.
  virtual PixelRect client_rect() const = 0;
  virtual PixelRect outer_rect() const = 0;

  // Shows the window with this client area (screen pixels), without
  // activating it, just below `behind` (null: at the top).
  virtual void place(const PixelRect& client, HostWindow* behind, bool was_closed) = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  // Moves the client area's contents by (dx, dy) pixels.
  virtual void scroll_by(int32_t dx, int32_t dy) = 0;
  // The same for the pixels right of client x `left` only: what lies left
  // of it stays, as a fixed tool column does.  (The controls are placed
  // again by whoever knows which part each belongs to.)
  virtual void scroll_beside(int32_t left, int32_t dx, int32_t dy) {
    const PixelRect c = client_rect();
    scroll_rect(PixelRect{left, 0, std::max(left, c.width()), c.height()}, dx, dy);
  }
  // Moves the pixels of `clip` (client pixels) by (dx, dy).
  virtual void scroll_rect(const PixelRect& clip, int32_t dx, int32_t dy) = 0;
  // Asks for a repaint of client pixels (the receiver draws them).
  virtual void invalidate(const PixelRect& client_pixels) = 0;
  // Asks for a repaint of the whole client area.
  virtual void refresh() = 0;
  // Makes this window a child of `parent` (a pane, or an editor window in
  // its frame); null detaches it.
  virtual void set_pane_parent(HostWindow* parent) = 0;
  // Whether the window stands alone as a window of its own on the screen:
  // not held in a document frame of the main window, nor a pane inside
  // another window.
  virtual bool stands_alone() const { return false; }
  // The amounts (OS units) by which the visible area may exceed the work area.
  virtual void set_margins(const int32_t margins[4]) {}

  virtual void set_receiver(HostWindowReceiver* receiver) {}
  virtual void set_decorations(uint32_t decorations) {}
  // The title, Latin-1.
  virtual void set_title(const char* text) {}
  // Paints what is invalid at once.
  virtual void repaint_now() {}
  // Drawing outside a paint, into the backing store; null when the window
  // cannot be drawn now.  end_drawing shows what was drawn: the client
  // pixels `shown` when the caller knows where it drew (a selection's
  // marks), else the whole client area.
  virtual DeviceContext* begin_drawing() { return nullptr; }
  virtual void end_drawing(const PixelRect* shown = nullptr) {}
  // Writes the client area as a PNG file (after painting what is invalid),
  // outlines shown over it included.
  virtual bool save_image(const char* path) { return false; }
  // Outlines shown over the client area while something is dragged: boxes
  // in client pixels, drawn as dotted lines on top of the window's contents
  // and never into them, so that moving or removing them leaves the
  // contents exactly as they were.  Each `layer` (0 to kOverlayLayers - 1)
  // is one kind of outline; setting a layer replaces its boxes (none:
  // removes them).
  static constexpr int kOverlayLayers = 3;
  virtual void set_overlay(int layer, const std::vector<PixelRect>& boxes) {}

  // Scroll bars (bar 0 horizontal, 1 vertical), in the units the emulation
  // gives; the window system's bars hold 32-bit values.
  virtual void set_scroll_bar(int bar, int32_t minimum, int32_t maximum, int32_t page, int32_t position) {}
  virtual void show_scroll_bar(int bar, bool shown) {}
  virtual void enable_scroll_bar(int bar, bool enabled) {}

  // The caret: a bar 2 pixels wide that the window draws over its contents.
  virtual void caret_create(int32_t height) {}
  virtual void caret_destroy() {}
  virtual void caret_move(int32_t x, int32_t y) {}
  virtual void caret_show(bool shown) {}

  virtual void set_focus() {}
  virtual bool has_focus() const { return false; }
  // Brings the window's top-level window to the front and makes it the
  // active one, so that the keyboard goes to it (a box opened as a menu).
  virtual void activate() {}
  virtual void capture_mouse(bool captured) {}

  // Controls that stand for icons (dialogues): the icon whose control lies
  // at a client point (-1 for none), whether an icon has a control, and
  // bringing a control up to date with its icon.
  virtual int32_t control_at(int32_t x, int32_t y) const { return -1; }
  virtual bool has_control(int32_t icon) const { return false; }
  virtual void refresh_control(int32_t icon) {}
  // The controls of a dialogue box (platform/dialogue_controls.h); null for
  // other windows and where the window system makes none.
  virtual DialogueControls* controls() { return nullptr; }
};

// Makes the window-system window for an emulated window: a dialogue (by its
// dialogue resource name and whether its coordinates were scaled), an
// editor, footer or view window, or an editor window's frame.  `handle` is
// the emulated window's handle.  Null when it cannot be made.
using HostWindowFactory = std::unique_ptr<HostWindow> (*)(HostWindow::Kind kind, const char* resource_name,
                                                          bool scaled, int32_t handle);
// The window system's factory (platform/window_system_calls.h); null in a
// program without a window system.
std::unique_ptr<HostWindow> host_window_create(HostWindow::Kind kind, const char* resource_name, bool scaled,
                                               int32_t handle);
// The window whose client area holds the screen pixel, or null.
HostWindow* host_window_at(int32_t x, int32_t y);
