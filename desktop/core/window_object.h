// The window object behind a window handle, as the parts of the emulation
// see it (the rest of the program holds handles only, desktop/core/window.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "desktop/core/wimp_blocks.h"
#include "platform/host_window.h"

class EditorWindow;
class VedadView;

struct WindowObject {
  WindowObject();
  ~WindowObject();

  WindowHandle handle = 0;
  std::vector<uint8_t> definition;         // header and icons, owned
  const uint8_t* source = nullptr;         // the block it was made from, not owned
  VedadView* view = nullptr;               // a view of the database windows, not owned
  std::unique_ptr<EditorWindow> editor;    // an editor or footer window
  std::unique_ptr<HostWindow> dialogue;    // a dialogue box
  WindowHandle pane_parent = 0;            // the window this pane is part of
  HostWindow* held_by = nullptr;           // the host holding the pane now (null: none)
  int32_t scroll_pos[2] = {};              // last scroll offset applied, pixels
  int32_t fixed_column = 0;                // OS units of work area fixed at the left (views)
  // What the pointer's client point is moved by to find its work-area point
  // (a point in the fixed column of a scrolled view), pixels.
  int32_t pointer_shift[2] = {};
  bool pressed_in_column = false;          // the buttons went down in the fixed column
  bool painting_column = false;            // the fixed column is being painted (unscrolled)
  int32_t total[2] = {}, page[2] = {};     // view scroll sizes, pixels
  int32_t line[2] = {16, 16};
  bool drag_outline = false;               // an outline is drawn at drag_box
  int32_t drag_box[4] = {};                // work-area box of the drag outline
  bool whole_window = true;                // the next redraw covers the whole window
  // Holds on the at-once repaint of an update outside the paint, and
  // whether one is owed when the last hold ends (desktop/core/redraw.h).
  int32_t update_holds = 0;
  bool update_owed = false;
  bool update_owed_whole = false;  // else only the boxes updated are owed
  int32_t owed_scroll[2] = {};     // the scroll offsets when the first was owed
  int32_t margins[4] = {};                 // left, bottom, right, top
  int32_t caret[6] = {};                   // the caret block last set here
  // The host caret: enabled, created, shown, positioned, height (pixels), x, y.
  int32_t host_caret[7] = {0, 0, 0, 0, -1, -10000, 0};
  int32_t dialog_word = 0;                 // kept for the template dialogue
  std::unique_ptr<HostWindowReceiver> dialogue_receiver;

  // The window-system window that shows it (drawn into), and its outer
  // window (whose client area is the visible area): the view, the dialogue,
  // or the editor window and its frame.
  HostWindow* host() const;
  HostWindow* outer() const;

  uint8_t* def() { return definition.data(); }
  const uint8_t* def() const { return definition.data(); }
  int32_t w(size_t off) const { return wimp::word(definition.data(), off); }
  void set(size_t off, int32_t v) { wimp::set_word(definition.data(), off, v); }
  uint32_t flags() const { return wimp::uword(definition.data(), wimp::kFlags); }
  void set_flags(uint32_t f) { put_le32(definition.data() + wimp::kFlags, f); }
  int32_t icon_count() const { return wimp::icon_count(definition.data()); }
};

// Gives a dialogue window its template dialogue, the receiver of its
// window-system window (desktop/classes/template_dialogue.cpp); `scaled`: its
// coordinates were scaled to the dialogue font.
void window_attach_dialogue(WindowObject* o, bool scaled);
// Every listed window object, newest first.
std::vector<WindowObject*> window_objects();
