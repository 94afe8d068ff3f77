// Views: emulated windows shown in document windows (database windows,
// graphs).  The scrolling view keeps its scroll positions in pixels itself
// and moves the window system's scroll bars to match; the view turns the
// window system's messages into events as an editor window does, offers
// scroll-bar actions to the window as Scroll_Requests first, and installs
// its window's menu when it is activated.  The database and graph views
// derive from it and override the three operations at its end.
//
// The window system's scroll bars hold 32-bit values, so one step of a bar
// is one pixel on every axis.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/host_window.h"

struct WindowObject;

class VedadScrollView : public HostWindowReceiver {
 public:
  explicit VedadScrollView(std::unique_ptr<HostWindow> window);
  ~VedadScrollView() override;
  HostWindow* host() const { return window_.get(); }

  // Sizes in pixels (a negative height counts as positive; a page of 0 is a
  // tenth of the total, a line of 0 a tenth of the page).
  void set_scroll_sizes(const int32_t total[2], const int32_t page[2], const int32_t line[2]);
  // Drawing scaled to the client area: no scrolling.
  void set_scale_to_fit(const int32_t total[2]);
  void scroll_position(int32_t* x, int32_t* y) const;
  // Clamps each axis to 0 .. its limit, then scrolls there.
  void scroll_to_position(int32_t x, int32_t y);
  void scroll_to(int32_t x, int32_t y) { scroll_to_position(x, y); }
  // Fills the client area right of and below the total size.
  void fill_outside(DeviceContext* dc, uint32_t colour);
  // Centres the point without moving pixels.
  void centre_on_point(int32_t x, int32_t y);

  // A scroll request: the horizontal code in the low byte, the vertical in
  // the next (0xFF for none); true when it scrolled.
  virtual bool on_scroll(uint32_t codes, int32_t position, bool do_scroll);
  // Moves the positions by (dx, dy), clamped; true when either changed.
  bool on_scroll_by(int32_t dx, int32_t dy, bool do_scroll);
  int32_t scroll_limit(int bar) const;
  void update_bars();
  bool scale_to_fit() const { return scale_to_fit_; }

  void host_size() override;
  void host_scroll(int bar, int code, int32_t position) override;

 protected:
  // Moves what the client area shows by (dx, dy) pixels as it scrolls.
  virtual void move_contents(int32_t dx, int32_t dy);

  std::unique_ptr<HostWindow> window_;
  bool scale_to_fit_ = false;
  int32_t total_[2] = {}, device_total_[2] = {}, page_[2] = {}, line_[2] = {};
  bool inside_update_ = false;
  int32_t position_[2] = {};
  bool bar_shown_[2] = {};
};

class VedadView : public VedadScrollView {
 public:
  explicit VedadView(std::unique_ptr<HostWindow> window);
  ~VedadView() override;

  void set_window_object(WindowObject* o) { object_ = o; }
  WindowObject* window_object() const { return object_; }

  // Called each time the window is opened.
  virtual void window_opened() {}
  // The window's title (Latin-1).
  virtual void set_title(const char* text) {}
  // Fills the client area outside the total size with desktop colour 1;
  // false on a printer.
  virtual bool erase_background(DeviceContext* dc);

  bool on_scroll(uint32_t codes, int32_t position, bool do_scroll) override;
  // The view became the active one: the window takes the input focus and
  // its menu is installed.
  void activate(bool active);
  // Asks the window's owner for its menu (a Menu click) unless nothing
  // changed since this view last installed it.
  void install_menu();
  // The work-area extent in pixels, each axis at most 16000.
  static void extent_size(const uint8_t* definition, int32_t* width, int32_t* height);

  void host_mouse(Mouse message, uint32_t keys, int32_t x, int32_t y) override;
  bool host_character(int32_t code) override;
  bool host_refused_character(uint32_t code) override;
  void host_focus(bool gained) override;
  void host_activate(bool active) override { activate(active); }
  bool host_erase(DeviceContext* dc) override { return erase_background(dc); }
  void host_paint(DeviceContext* dc) override;
  void host_drop(const HostDrop& drop) override;

 protected:
  // A window's fixed column (desktop/core/window.h) stays where it is: only
  // the part right of it moves.
  void move_contents(int32_t dx, int32_t dy) override;

 private:
  WindowObject* object_ = nullptr;
};
