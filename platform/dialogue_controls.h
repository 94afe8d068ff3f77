// The controls of a dialogue box.
//
// An emulated dialogue window shows some of its icons as window-system
// controls: push buttons, check boxes, radio buttons, one-line edits and
// labels.  The emulation decides which icons get which control and where
// (desktop/classes/template_dialogue.h); the window system makes them, keeps
// them and tells the emulation what the user did with them.  Each control is
// named "1100 + icon number", so that code and tests can find it.
//
// Texts are Latin-1 both ways.  An edit refuses a typed or pasted character
// that Latin-1 lacks (with the system's warning sound), so one never arrives.
// Controls hold line ends as LF.
#pragma once

#include <cstdint>
#include <string>

#include "platform/modal_run.h"
#include "platform/pixel_rect.h"

enum class ControlKind { kPushButton, kCheckBox, kRadioButton, kLineEdit, kLabel };

struct ControlShape {
  ControlKind kind = ControlKind::kLabel;
  int32_t icon = 0;
  PixelRect box;                 // client pixels
  std::string text;              // Latin-1
  int32_t group = 0;             // radio buttons: exclusive only within a non-zero group
  int32_t max_length = 0;        // edits: the most characters (0: no limit)
  bool password = false;         // edits: every character shown as '*'
  bool centred = false;          // labels and edits: text centred across
  bool right = false;            // labels and edits: text to the right
  bool vcentred = false;         // labels: text centred down
  bool wrap = false;             // labels: several lines, broken at spaces
  bool own_background = false;   // labels, check and radio buttons: `background` fills them
  uint32_t foreground = 0;       // text colour, 0x00BBGGRR
  uint32_t background = 0xFFFFFF;
};

// What the controls tell the emulation.
class ControlEvents {
 public:
  virtual ~ControlEvents() = default;
  // A push button, check box or radio button was clicked.
  virtual void control_clicked(int32_t icon) {}
  // An edit got the keyboard focus.
  virtual void control_focused(int32_t icon) {}
  // An edit's text changed (typed, or set by the program).
  virtual void control_changed(int32_t icon) {}
  // Return and Escape in the dialogue box (they never end it by themselves).
  virtual void dialogue_return() {}
  virtual void dialogue_escape() {}
  // The pointer rests at a client point: the tool tip to show there and the
  // client box it belongs to; false for none.
  virtual bool tool_tip(int32_t x, int32_t y, std::string* latin1, PixelRect* box) { return false; }
  // The controls are going (their window went first): forget them.
  virtual void controls_gone() {}
};

class DialogueControls {
 public:
  virtual ~DialogueControls() = default;
  virtual void set_events(ControlEvents* events) = 0;

  // Makes the control of an icon (replacing one it had); false when the
  // window system cannot make it.
  virtual bool add(const ControlShape& shape) = 0;
  virtual void remove(int32_t icon) = 0;
  virtual bool exists(int32_t icon) const = 0;
  virtual bool is_edit(int32_t icon) const = 0;
  // The icon whose visible control lies at a client point, or -1.
  virtual int32_t at(int32_t x, int32_t y) const = 0;
  virtual void move(int32_t icon, const PixelRect& box) = 0;
  // Moves every control by (dx, dy) pixels (the dialogue scrolled).
  virtual void scroll(int32_t dx, int32_t dy) = 0;

  virtual std::string text(int32_t icon) const = 0;
  virtual void set_text(int32_t icon, const std::string& latin1) = 0;
  virtual bool checked(int32_t icon) const = 0;
  virtual void set_checked(int32_t icon, bool on) = 0;
  virtual void set_enabled(int32_t icon, bool on) = 0;
  virtual void set_shown(int32_t icon, bool shown) = 0;
  // Gives the control the keyboard focus; an edit's text selected whole.
  virtual void focus(int32_t icon, bool select_all) = 0;

  // A dialogue box that a click does not activate (a tool box without a
  // title bar).
  virtual void set_activate_on_click(bool activate) = 0;

  // Runs the dialogue box modally until end_modal; its result.
  virtual int run_modal(const ModalIdle& idle) = 0;
  virtual void end_modal(int result) = 0;
  virtual bool running_modal() const = 0;
};
