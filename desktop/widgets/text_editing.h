// The editing core both text editors share (the field text editor of the
// record views and the script editor): what the editing keys and the
// clicks do to a text, its caret and its selection.  Laying the text out,
// drawing it and what lies outside the text (other frames, the record,
// saving a script) stay with each editor, which hands the core a
// TextEditSite: its text, where its laid-out lines begin and end, and the
// one way to change it.  The keys and their caret movements are
// text_rules.h's.
//
// Offsets are byte offsets into the text, clamped to [0, length].  A
// selection [start, end) with start >= end is none; while there is none,
// the caret alone stands.
#pragma once

#include <cstdint>

#include "host/base/error.h"

class TextEditSite {
 public:
  virtual ~TextEditSite() = default;

  // The text (the format's 8-bit bytes) and its length.
  virtual const char* edit_text() const = 0;
  virtual int32_t edit_length() const = 0;
  // The caret, and the selection (the caret twice when there is none).
  virtual int32_t edit_caret() const = 0;
  virtual void edit_selection(int32_t* start, int32_t* end) const = 0;
  // The caret to `caret` with [start, end) selected (start >= end: none).
  // The core passes offsets within the text.
  virtual void edit_place(int32_t caret, int32_t start, int32_t end) = 0;

  // The lines as laid out: the line holding an offset, where a line's
  // characters begin and end (before its line end), the last line, and
  // how many lines a page key moves (at least 1).
  virtual int32_t edit_line_of(int32_t offset) const = 0;
  virtual int32_t edit_line_start(int32_t line) const = 0;
  virtual int32_t edit_line_end(int32_t line) const = 0;
  virtual int32_t edit_last_line() const = 0;
  virtual int32_t edit_page_lines() const = 0;

  // Replaces `removed` bytes at `from` with `count` bytes: the selection
  // goes and the caret ends just after the bytes put in.  An error leaves
  // the text as it was.
  virtual Err edit_replace(int32_t from, int32_t removed, const char* bytes, int32_t count) = 0;
  // Whether the text has room to grow by `growth` bytes (negative:
  // shrink): an error when it has not, asked before a change made in two
  // steps (typing over a selection deletes it first), so that a change
  // that cannot be made whole changes nothing.
  virtual Err edit_room(int64_t) { return Err(); }
  // Whether the text may be changed now; a site that says no has told the
  // person (a beep), and the key that asked changes nothing.
  virtual bool edit_allowed() { return true; }
  // Whether the caret moves over lines of text (a picture's bytes have
  // none): without, the movement keys and those that select or change
  // case are left to the window.
  virtual bool edit_moves() const { return true; }
  // Up (-1) or Down (+1) without Shift from the first or last line: by
  // default the caret stays and the selection goes.
  virtual Err edit_off_end(int direction);
};

// One key (the window manager's codes, text_rules.h): Backspace (a
// selection is cut to the clipboard), Delete, Ctrl+C, Ctrl+X, Ctrl+V and
// Insert (the clipboard), Ctrl+K (the selection deleted), the movement
// keys with and without Shift (a character, a line, a page, the line's or
// text's start or end, a word; one step over a marker character selects
// it), Ctrl+A (all), Ctrl+L and Ctrl+U (the caret's line cut), Ctrl+S and
// Ctrl+Shift+S (case swapped), Ctrl+Z (the selection cleared).  `claimed`
// is set to 1 for those, 0 for every other key (typing, Return, Tab,
// Escape and function keys are each editor's own).
Err textedit_key(TextEditSite& site, int32_t key, int* claimed);
// Typing: `count` bytes in place of the selection (the selection deleted,
// then the bytes put in at the caret).
Err textedit_type(TextEditSite& site, const char* bytes, int32_t count);
// The caret to `target`, or with `extend` the selection from the end that
// stays (texted_fixed_end) to it, the caret with the moving end.
void textedit_move(TextEditSite& site, bool extend, int32_t target);
// [from, to) selected in either order, the caret at its start; equal ends
// only move the caret.
void textedit_select(TextEditSite& site, int32_t from, int32_t to);
// A selection drag: from the end that stays to the pointer's offset, the
// caret with the pointer.
void textedit_drag_to(TextEditSite& site, int32_t fixed, int32_t offset);
// A click at `offset` (buttons as the window manager reports them):
// Select (1024) puts the caret there, or with `triple` selects the line
// with its line end; a double click (4) selects the word; Adjust (256)
// moves the nearer end of the selection there (without one, selects from
// the caret).  `claimed` is 0 for other buttons.
void textedit_click(TextEditSite& site, int32_t buttons, int32_t offset, bool triple, int* claimed);
// The end a drag with Adjust keeps: the selection's end farther from the
// pointer, or the caret without a selection.
int32_t textedit_adjust_fixed(const TextEditSite& site, int32_t offset);
