// The script editor: the window in which scripts, formulas, check formulas
// and SQL text are edited, with a language browser and a tool strip, and
// one callback to the owner (the field or script window that opened it).
//
// Contract:
// - A text holds at most kEditorMaxText (4095) bytes.  A longer text is
//   never cut: creating an editor or setting its text refuses it with the
//   error "EdTooLong", naming the limit, and edits that would pass the
//   limit fail with "EdFull" and change nothing.
// - Owner codes: 0 save the text now (the owner reads it and writes it
//   back); 1 close the editor (the owner calls texteditor_close; the
//   editor touches nothing after asking); 2 the modified flag changed
//   (value: the new flag, called only on a change); 3 asked before a close:
//   the owner writes the message token of its save question into the
//   buffer or leaves it empty; 4 the tool strip's third button.
// - The close request (close icon, Escape, the Close button): unmodified,
//   close at once; modified without a question token, close without
//   saving; with one, a Save/Discard/Cancel box: 1 saves and closes, 2
//   closes, 3 keeps the editor.
// - Keys: F3 (0x183) saves and closes; Escape the close request; Tab
//   (0x18A) selects the next placeholder after the selection, Shift-Tab
//   (0x19A) the previous one, each wrapping round; without placeholders
//   nothing changes.  Other keys edit the text.
// - Placeholders are the bytes 5 to 27 except 10 and 13; each is one
//   selectable marker, drawn as its name ("<expression>").
// - The browser lists 23 categories (group rows and, under an expanded
//   group, its sub-categories) and the keywords whose category flags meet
//   the selected category's mask, in keyword-table order and display form.
//   A double click on a group row expands or collapses it; on a keyword
//   it inserts the keyword's template at the caret and selects the first
//   placeholder of the insertion.
//
// - Editing is the field text editor's own editing core (desktop/widgets/
//   text_editing.h): Shift with the movement keys extends the selection from
//   the end farther from the caret; Home, End, Ctrl+Home/End, the page and
//   word keys move; Ctrl+A selects all, Ctrl+C/X/V and Insert use the
//   clipboard, Ctrl+K deletes the selection, Ctrl+L/U cut the caret's line,
//   Ctrl+S swaps case, Ctrl+Z clears the selection; Backspace cuts a
//   selection.  Select puts the caret under the pointer (a third click just
//   after a double click takes the line), a double click takes the word, a
//   drag selects, Adjust moves the nearer end.  A file dropped on the text
//   goes in where it lands.
// - An editor placed in an owner's window whose icon is not there says
//   "Wrong icon handle" and goes on over the window.
// - A window of its own becomes the active window with the caret when it
//   opens, so that typing goes into it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

constexpr size_t kEditorMaxText = 4095;
constexpr int kEditorCategories = 23;

struct TextEditor;

// Owner codes.
enum : int { kEdSave = 0, kEdClose = 1, kEdModified = 2, kEdAskToken = 3, kEdToolButton = 4 };

// The owner's callback.  `value`: the new flag (code 2), else 0.  `token`
// and `token_size`: the buffer for code 3's question token (null otherwise).
using EditorOwnerProc = Err (*)(TextEditor* editor, void* context, int code, int value, char* token,
                                size_t token_size);

// A window of its own made from `definition` (null: the stored "Editor"),
// with the browser and tool panes.  The first window after start-up opens
// centred on the screen, later ones where the definition says (where the
// last one was closed).
Err texteditor_create(const char* text, size_t length, const char* title, const uint8_t* definition,
                      EditorOwnerProc proc, void* context, TextEditor** out);
// The frame placed in the owner's window over `icon`; no panes.
Err texteditor_create_in(WindowHandle owner, int32_t icon, const char* text, size_t length, EditorOwnerProc proc,
                         void* context, TextEditor** out);
// Frees everything; an own window's last visible box goes back into the
// definition it was made from.  The first error met is returned.
Err texteditor_close(TextEditor* editor);

// Sets the title (only when it differs; at most 63 characters).
Err texteditor_set_title(TextEditor* editor, const char* title);
// Replaces the whole text ("EdTooLong" above the limit; nothing changes).
Err texteditor_set_text(TextEditor* editor, const char* text, size_t length);
const std::string& texteditor_text(const TextEditor* editor);
// The range between `from` and `to` selected (either order), the caret at
// `from`, as after a drag from `to` to `from`.
Err editor_select_between(TextEditor* editor, size_t from, size_t to);
void texteditor_selection(const TextEditor* editor, size_t* start, size_t* end);
// Where the character boundary `offset` stands in the editor's work area
// as last drawn (OS units, y negative downwards): x on the boundary, y the
// middle of its line.
void texteditor_offset_point(const TextEditor* editor, size_t offset, int32_t* x, int32_t* y);
// Stores the modified flag and tells the owner (code 2) when it changed.
Err texteditor_set_mode(TextEditor* editor, int modified);
int texteditor_modified(const TextEditor* editor);
WindowHandle texteditor_window(const TextEditor* editor);
WindowHandle texteditor_browser_pane(const TextEditor* editor);
WindowHandle texteditor_tool_pane(const TextEditor* editor);
const char* texteditor_title(const TextEditor* editor);

// The close request (what the close icon and Escape do).
Err texteditor_close_request(TextEditor* editor);
// A key as the window would receive it; true when the editor used it.
Err texteditor_key(TextEditor* editor, int32_t code, bool* used);
// Tab and Shift-Tab: the next (forward) or previous placeholder.
void texteditor_next_placeholder(TextEditor* editor, bool forward);
// Inserts text at the caret as the browser does (the selection replaced,
// a separator kept on each side, the first placeholder selected).
Err texteditor_insert_keyword(TextEditor* editor, int row);
Err texteditor_insert_text(TextEditor* editor, const char* text);

// The browser: the category table, the rows shown and the keywords listed.
struct EditorCategory {
  const char* label;
  uint32_t mask;
};
const EditorCategory& editor_category(int row);  // row 0..22
bool editor_category_is_group(int row);
int texteditor_category_rows(const TextEditor* editor, int* rows, int max);  // table rows shown
int texteditor_keyword_rows(const TextEditor* editor, int* rows, int max);   // keyword rows listed
// A click on shown category row `shown` (buttons as the list reports them).
Err texteditor_category_click(TextEditor* editor, int shown, int32_t buttons);
// A click on listed keyword `shown`.
Err texteditor_keyword_click(TextEditor* editor, int shown, int32_t buttons);
int texteditor_selected_keyword(const TextEditor* editor);
// The list windows: 0 the categories, 1 the keywords.
WindowHandle texteditor_list_window(const TextEditor* editor, int which);  // listed index, -1 none
uint32_t texteditor_mask(const TextEditor* editor);
uint32_t texteditor_expanded(const TextEditor* editor);
// The bar between text and browser: its height above the window's bottom
// (OS units); setting it lays the panes out again.
int32_t texteditor_split(const TextEditor* editor);
Err texteditor_set_split(TextEditor* editor, int32_t height);
// Lays the text out and redraws now (what the idle procedure does).
Err texteditor_layout_now(TextEditor* editor);

// What an owner's Test (the tool strip's third button) found, told in a
// box: "EdTestOK" when the text compiled; else the error with its line and
// column ("EdTestAt"), the faulty word selected in the text.  `fault_at`
// is the offset in the editor's text where the compile stopped.  Status
// codes pass through without a box.
Err texteditor_show_test(TextEditor* editor, const Err& outcome, size_t fault_at);

// What the error list opens: an editor on a field formula's text, its
// faulty part selected.  Installed with errlist_set_opener.
struct ErrorListRecord;
Err texteditor_open_error(const ErrorListRecord& record);
