// Template dialogue boxes: emulated windows shown as dialogue boxes whose
// controls stand for some of their icons.
//
// There are no dialogue resources here: the controls are made from the
// icons themselves when the dialogue box first opens, each at its icon's box
// and named "1100 + icon number" (icons 0 to 99 only):
//     option and radio icons            check boxes and radio buttons (radio
//                                       buttons exclusive only within their
//                                       exclusive selection group)
//     indirected writable text icons    one-line edits (button types 14 and
//                                       15), holding the buffer less one
//                                       character, "D" showing '*'
//     bordered text icons of type 3     push buttons (never a default button)
//     plain text icons of type 0        labels
// Every other icon, group frames too, is drawn by the emulation (a frame
// control would take the clicks meant for the icons inside it).
//
// The dialogue box keeps controls and icons in step both ways: icon changes
// by the program show in the controls; typing, clicks and option changes go
// back into the icon blocks and arrive as the window manager's events.
// Return posts the key 13 and Escape closes the open menu; neither ends the
// dialogue box.  A writable icon without a control gets an in-place edit
// when the caret is put in it (desktop/classes/icon_edit.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "desktop/core/wimp_blocks.h"
#include "platform/dialogue_controls.h"
#include "platform/host_window.h"

struct WindowObject;

class TemplateDialogue : public HostWindowReceiver, public ControlEvents {
 public:
  TemplateDialogue(WindowObject* o, bool scaled);
  ~TemplateDialogue() override;

  WindowObject* window() const { return o_; }
  // The controls, once the dialogue box exists (null where the window
  // system makes none).
  DialogueControls* controls() const { return controls_; }
  void set_controls(DialogueControls* c);
  // The window goes while the dialogue box runs modally.
  void forget_window();

  bool initialised = false;
  bool modal = false;
  bool close_requested = false;
  const bool scaled;                 // coordinates scaled to the dialogue font
  const uint8_t* tooltips = nullptr;  // the tool-tip table, or null
  int32_t edit_icon = -1;             // the icon holding this box's in-place edit

  void host_mouse(Mouse message, uint32_t keys, int32_t x, int32_t y) override;
  bool host_character(int32_t code) override;
  bool host_refused_character(uint32_t code) override;
  void host_focus(bool gained) override;
  bool host_erase(DeviceContext* dc) override;
  void host_paint(DeviceContext* dc) override;
  void host_size() override;
  void host_scroll(int bar, int code, int32_t position) override;
  void host_close() override;
  void host_drop(const HostDrop& drop) override;

  void control_clicked(int32_t icon) override;
  void control_focused(int32_t icon) override;
  void control_changed(int32_t icon) override;
  void dialogue_return() override;
  void dialogue_escape() override;
  void controls_gone() override { controls_ = nullptr; }
  bool tool_tip(int32_t x, int32_t y, std::string* latin1, PixelRect* box) override;

 private:
  // Closes the menu open from the box, if any.
  void close_menu();
  // A key for the box: posted to the caret when the box holds it, else
  // given to the box's handlers as a key pressed in it.
  void box_key(int32_t code);

  WindowObject* o_;
  DialogueControls* controls_ = nullptr;
};

// The dialogue of a window, or null for windows that are not dialogues.
TemplateDialogue* template_dialogue(WindowObject* o);

// The dialogue box was made (its first opening): controls made and placed,
// the title applied, the focus given to the first writable control.
void templdlg_init(WindowObject* o);
// Makes or moves the icon's control to the icon's box, then refreshes it.
void templdlg_place_control(WindowObject* o, int32_t icon);
// The extent's top left moved (a window that gained or lost a band above
// its work area): every control, the in-place edit too, goes back over its
// icon, since client pixels count from that corner.
void templdlg_place_controls(WindowObject* o);
// Brings the control in line with the icon: its text, check state, enabled
// unless shaded, shown; hidden (or the in-place edit deleted) when the icon
// is deleted; an icon without a control is drawn again.
void templdlg_refresh_icon(WindowObject* o, int32_t icon);
void templdlg_redraw_icon(WindowObject* o, int32_t icon, bool immediate);
// Copies an option or radio control's check state into the icon's selected bit.
void templdlg_read_option(WindowObject* o, int32_t icon);
// Copies control texts back into the icons' buffers, then filters them by
// their "A" commands; -1 does so for every indirected text icon.
void templdlg_read_texts(WindowObject* o, int32_t icon);
// The control's text, at most size - 1 characters and terminated; CR LF and
// a lone CR read as LF.  Its length.
size_t templdlg_get_control_text(WindowObject* o, int32_t icon, char* buffer, size_t size);
void templdlg_set_control_text(WindowObject* o, int32_t icon, const char* text);
// The caret was put in an icon (caret block: window, icon, ...): the icon's
// control, or an in-place edit made for it, takes the keyboard with its text
// selected.
void templdlg_start_edit(const int32_t caret[6]);
// The tool-tip table: entries of an icon byte (bits 0-6; bit 7: two more
// bytes follow the entry), a command number (2 bytes, little-endian), and
// the end byte 0xFF.  The string command + 800 holds the status-bar prompt,
// a newline, and the tip.
void templdlg_set_tooltips(WindowHandle window, const uint8_t* table);
// Whether the window is a dialogue box: titled, of fixed size, standing
// alone on the screen (not a document window held in a frame of the main
// window, nor a pane, nor a window with a fixed tool column).
bool templdlg_is_box(const WindowObject* o);
// A dialogue box (templdlg_is_box) shows a scroll bar its flags give it
// only while its work area is larger than the part it shows; other windows
// keep every bar their flags give them, as set when they were made.  Called
// each time the window opens or its extent changes, once it is held where
// it shows and before it is placed.
void templdlg_fit_decorations(WindowObject* o);
// The scroll bars the window's flags give it (vertical, horizontal), set
// from its extent, visible area and scroll offsets.
void templdlg_update_vbar(WindowObject* o);
// An edit control's text changed (control identifier 1100 + icon).
void templdlg_edit_changed(WindowObject* o, int32_t control_id);
// Runs the window's dialogue box modally (opening it where its definition
// says when it is closed); the result, 1 for OK and 2 for cancel, -1 when the
// window has no dialogue box to run.
int templdlg_run_modal(WindowHandle window);
// Ends the modal run of the window's dialogue box with cancel.
void templdlg_end_modal(WindowObject* o);
// The icon block, or null for a number outside the icons.
uint8_t* window_icon_block(WindowObject* o, int32_t icon);
