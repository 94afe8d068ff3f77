// Editor windows: emulated windows shown in plain windows of their own, not
// in a view or as a dialogue.  A framed editor window ("IDD_EDITOR") lives
// in a frame of its own (a top-level window with the decorations its window
// flags ask for); an unframed one ("IDD_FOOTER") is a bordered child of the
// frame the shell names, or top-level until there is one.  Both turn the
// window system's messages into events, and the frame turns a user's resize
// into an Open_Window_Request (but not its own moves while it places the
// window).
#pragma once

#include <cstdint>
#include <memory>

#include "desktop/core/wimp_blocks.h"
#include "platform/host_window.h"

struct WindowObject;
class EditorWindow;

class EditorFrame : public HostWindowReceiver {
 public:
  explicit EditorFrame(EditorWindow* child) : child_(child) {}
  ~EditorFrame() override;
  bool create(const uint8_t* block, HostWindowFactory factory, WindowHandle handle);
  void set_margins(const int32_t margins[4]);
  // The frame's client area covers `rect` (screen pixels); the child sits
  // inside it, the margins away from its edges.
  void place(const PixelRect& rect);
  // Places the child again in the rectangle last given (its scroll bar came
  // or went).
  void refit();
  void hide();
  HostWindow* window() const { return window_.get(); }
  int placing() const { return placing_; }

  void host_size() override;
  void host_close() override;

 private:
  EditorWindow* child_;
  bool created_ = false;
  int placing_ = 0;
  bool placed_ = false;
  PixelRect rect_{};
  int32_t margins_[4] = {};
  std::unique_ptr<HostWindow> window_;
};

class EditorWindow : public HostWindowReceiver {
 public:
  EditorWindow();
  ~EditorWindow() override;
  void set_window_object(WindowObject* o) { object_ = o; }
  WindowObject* window_object() const { return object_; }
  // Makes the window (and its frame): false when the window system cannot.
  bool create(const uint8_t* block, bool framed, HostWindowFactory factory, WindowHandle handle);
  void set_margins(const int32_t margins[4]);
  // Shows the window with its visible area at `rect` (screen pixels).
  void place(const PixelRect& rect, bool was_closed);
  void hide();
  // The vertical scroll bar from the window's extent, visible area and
  // scroll offset, in OS units.
  void update_vbar();
  // Whether the vertical scroll bar shows: a framed window shows it only
  // while its work area is taller than the page.
  bool vbar_shown() const { return vbar_shown_; }
  // Nothing to erase: the paint draws the whole area.  False on a printer.
  virtual bool erase_background(DeviceContext* dc);

  HostWindow* client() const { return window_.get(); }
  EditorFrame* frame() const { return frame_.get(); }
  // The frame's window, or the window itself without one.
  HostWindow* outer() const { return frame_ ? frame_->window() : window_.get(); }
  void close_request();

  void host_mouse(Mouse message, uint32_t keys, int32_t x, int32_t y) override;
  bool host_character(int32_t code) override;
  bool host_refused_character(uint32_t code) override;
  void host_focus(bool gained) override;
  bool host_erase(DeviceContext* dc) override { return erase_background(dc); }
  void host_paint(DeviceContext* dc) override;
  void host_size() override;
  void host_scroll(int bar, int code, int32_t position) override;
  void host_close() override { close_request(); }
  void host_drop(const HostDrop& drop) override;

 private:
  WindowObject* object_ = nullptr;
  bool created_ = false;
  std::unique_ptr<EditorFrame> frame_;
  HostWindow* parent_ = nullptr;
  bool vbar_shown_ = false;
  int32_t margins_[4] = {};
  std::unique_ptr<HostWindow> window_;
};

// How far one line of an editor window's scroll bar moves, in OS units.
constexpr int32_t kEditorLineStep = 48;
