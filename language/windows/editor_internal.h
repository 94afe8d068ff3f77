// The editor's record, shared by its window code, its text and its browser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/core/dynamic_menu.h"
#include "desktop/core/redraw.h"
#include "desktop/widgets/icon_list.h"
#include "desktop/widgets/text_rules.h"
#include "language/windows/script_editor.h"

struct TextEditor {
  // The owner's window and icon, or the editor's own window.
  WindowHandle owner_window = 0;
  int32_t owner_icon = -1;
  bool own_window = false;
  WindowHandle window = 0;
  std::vector<uint8_t> window_block;
  uint8_t* definition = nullptr;  // what an own window was made from

  // The text frame: the text, the caret and the selection (byte offsets).
  std::string text;
  size_t caret = 0, sel_start = 0, sel_end = 0;
  int32_t laid_out_height = 0;
  bool layout_pending = false;
  // Where each drawn line's bytes begin (OS units from the line's left
  // edge), kept by the redraw for clicks.
  std::vector<std::vector<int32_t>> line_x;
  // A selection drag: the end that stays while the other follows the
  // pointer.  The click record tells a triple click.
  bool select_drag = false;
  size_t drag_fixed = 0;
  ClickMemory clicks;

  EditorOwnerProc proc = nullptr;
  void* context = nullptr;
  int modified = 0;
  char title[64] = {};
  uint32_t title_region = 0;

  // The browser.
  WindowHandle browser = 0, tools = 0;
  std::vector<uint8_t> browser_block, tools_block;
  IconList categories, keywords;
  DynamicMenu* category_menu = nullptr;
  DynamicMenu* keyword_menu = nullptr;
  int shown_categories[kEditorCategories] = {};
  int category_count = 0;
  int selected_category = -1;  // table row
  int selected_keyword = -1;   // listed index
  std::vector<int> keyword_rows;
  uint32_t mask = 0;
  uint32_t expanded = 0;

  // Pane geometry: the browser's share of the window height (in 65536ths)
  // and the drag of the bar.
  int32_t browser_share = 26214;  // 40 %
  bool pointer_in_text = false, pointer_in_pane = false, split_drag = false;
};

namespace editor_detail {

constexpr int32_t kToolHeight = 120;     // the tool strip
constexpr int32_t kBrowserMinimum = 200;  // the least browser height
constexpr int32_t kLineHeight = 40;       // a text line (OS units)
constexpr int32_t kTextLeft = 16, kTextTop = 12;

// Placeholders are the frame editor's marker characters.
inline bool is_placeholder(unsigned char c) { return texted_is_marker(c); }

// Browser (editor_browser.cpp).
Err browser_create(TextEditor* e);
Err browser_delete(TextEditor* e, Err pending);
Err browser_rebuild(TextEditor* e, bool categories);
Err browser_place(TextEditor* e, const int32_t pane_box[4]);

// Text (editor_text.cpp).
size_t line_count(const std::string& text);
void set_selection(TextEditor* e, size_t start, size_t end);
void redraw_text(TextEditor* e);
void draw_lines(TextEditor* e, const RedrawBlock& b);  // one rectangle of a redraw
Err click_text(TextEditor* e, const WimpEvent& ev);
// While a selection drag runs: the moving end follows the pointer; the
// drag ends when the buttons are let go.
Err follow_drag(TextEditor* e);
// DataSave and DataLoad on the text: the file's text goes in at the caret.
Err drop_message(TextEditor* e, const WimpEvent& ev, int* claimed);
// The editors alive, so that a transfer that ends late finds its own.
std::vector<TextEditor*>& live_editors();
void live_add(TextEditor* e);
void live_remove(TextEditor* e);

// Window (script_editor.cpp).
Err call_owner(TextEditor* e, int code, int value = 0, char* token = nullptr, size_t size = 0);
Err place_panes(TextEditor* e);
Err changed(TextEditor* e);  // after an edit: modified, re-layout
// Scrolls an own window so that the caret's line shows above the panes.
void show_caret(TextEditor* e);
int32_t browser_height(const TextEditor* e, int32_t window_height);
// The tool strip's height (OS units): its template's, as scaled for the
// screen, so that the strip reaches the window's bottom edge.
int32_t tool_height(const TextEditor* e);

}  // namespace editor_detail
