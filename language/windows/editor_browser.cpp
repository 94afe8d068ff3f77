// The editor's language browser: the category list and the keyword list,
// two scrolling icon lists whose rows are held in dynamic menus.
#include <algorithm>
#include <cstring>
#include <string>

#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "language/keywords/keywords.h"
#include "language/windows/editor_internal.h"

using namespace editor_detail;

namespace {

// A label starting with two blanks is a sub-category, shown only under its
// expanded group; every other row is a group row and owns the next bit of
// the expanded-groups mask.
constexpr EditorCategory kCategories[kEditorCategories] = {
    {"+Statements", 0x78},   {"  Events", 0x8},       {"  Control", 0x10},      {"  Declarations", 0x20},
    {"  General", 0x40},     {"+Classes", 0x780},     {"  Database", 0x80},     {"  QueryDef", 0x100},
    {"  RecordSet", 0x200},  {"  Field", 0x400},      {"SQL", 0x2},             {"+Functions", 0x3F000},
    {"  Conversions", 0x1000}, {"  Date", 0x2000},    {"  General", 0x4000},    {"  Arithmetic", 0x8000},
    {"  Text", 0x10000},     {"  Graphic", 0x20000},  {"Constants", 0x40000},   {"+Operators", 0x380000},
    {"  Arithmetic", 0x80000}, {"  Comparison", 0x100000}, {"  Logical", 0x200000},
};

constexpr uint32_t kSelectedIcon = wimp::kIconSelected;

// The group bit of each row (group rows), or of its group (sub-categories).
int group_bit(int row) {
  // Counts the group rows up to and including this one, starting at -1 so that the first group has
  // bit 0. Row 6, "  Database", has groups at rows 0 and 5 before it and so yields bit 1, the bit
  // of "+Classes". Inserting a group in the table shifts the bits of those after it.
  int bit = -1;
  for (int r = 0; r <= row; ++r)
    if (editor_category_is_group(r)) ++bit;
  return bit;
}

// The text a category row shows: a group's "+" becomes "-" while it is open.
std::string category_text(const TextEditor* e, int row) {
  std::string t = kCategories[row].label;
  // Only the copy is changed; the table keeps its "+", which the click handler tests to see
  // whether a group can open.
  if (editor_category_is_group(row) && t[0] == '+' && (e->expanded >> group_bit(row) & 1)) t[0] = '-';
  return t;
}

// Maps positions in the list to rows of the table. With expanded 0 the list holds the six groups,
// rows 0, 5, 10, 11, 18 and 19; with bit 1 set, rows 6 to 9 follow row 5. Clicks arrive as
// positions and must be translated through this array.
void list_categories(TextEditor* e) {
  e->category_count = 0;
  for (int r = 0; r < kEditorCategories; ++r)
    if (editor_category_is_group(r) || (e->expanded >> group_bit(r) & 1)) e->shown_categories[e->category_count++] = r;
}

void list_keywords(TextEditor* e) {
  e->keyword_rows.clear();
  // Without a category the mask is 0 and the keyword list stays empty.
  if (!e->mask) return;
  // The cursor carries the search position from one call to the next. Each row found is stored as
  // its index in the keyword table, which its distance from row 0 gives.
  int cursor = 0;
  while (const KeywordRow* k = keyword_next_in_category(&cursor, e->mask)) e->keyword_rows.push_back(static_cast<int>(k - &keyword_row(0)));
}

Err build_menu(DynamicMenu* menu, const char* title, const std::vector<std::string>& texts, int selected) {
  // The same items are offered in both passes, first with build 0 and then with build 1, so the
  // texts and their order must not change in between.
  for (int build = 0; build < 2; ++build) {
    QB_TRY(menu_begin(menu, title, build));
    for (size_t i = 0; i < texts.size(); ++i)
      QB_TRY(menu_add_item(menu, texts[i].c_str(), 0, static_cast<int>(i) == selected ? kSelectedIcon : 0, build));
  }
  return Err();
}

Err show_info(TextEditor* e) {
  if (!e->tools) return Err();
  // With no valid selection the text is empty, which clears the description shown before.
  std::string d = e->selected_keyword >= 0 && e->selected_keyword < static_cast<int>(e->keyword_rows.size())
                            ? keyword_describe(e->keyword_rows[static_cast<size_t>(e->selected_keyword)])
                            : std::string();
  // One blank where the template has a line end and an indent.
  for (size_t at = d.find("  "); at != std::string::npos; at = d.find("  ", at)) d.erase(at, 1);
  // The description goes through "%s" so that a percent sign in it is not taken as a format.
  return wimp_set_icon_textf(e->tools, 21, "%s", d.c_str());
}

Err category_proc(IconList*, void* handle, int32_t cell, const char* text, const int32_t* block, int) {
  // Clicks outside any row are ignored here, so the category selection stays as it was. Word 2 of
  // the block is passed on as the button state.
  if (text || cell < 0 || !block) return Err();
  return texteditor_category_click(static_cast<TextEditor*>(handle), cell, block[2]);
}

Err keyword_proc(IconList*, void* handle, int32_t cell, const char* text, const int32_t* block, int) {
  // Unlike the category list, a negative cell is let through: a click beside the rows clears the
  // keyword selection.
  if (text || !block) return Err();
  return texteditor_keyword_click(static_cast<TextEditor*>(handle), cell, block[2]);
}

// The whole value is compared, not single bits, so a state such as 0x400 selects a row without
// counting as a double click.
bool double_click(int32_t buttons) { return buttons == 4 || buttons == 1; }

}  // namespace

// A row outside the table is moved to the nearest end, so the label and mask can be read for any
// number.
const EditorCategory& editor_category(int row) { return kCategories[std::clamp(row, 0, kEditorCategories - 1)]; }

bool editor_category_is_group(int row) { return std::strncmp(editor_category(row).label, "  ", 2) != 0; }

namespace editor_detail {

// Recomputes the rows from expanded and mask, then refills the menus and hands them to the lists.
// The keyword part always runs, since a category change alters the mask; callers set the selection
// fields first and leave the display to this function.
Err browser_rebuild(TextEditor* e, bool categories) {
  if (categories) {
    list_categories(e);
    if (e->category_menu) {
      std::vector<std::string> texts;
      int selected = -1;
      for (int i = 0; i < e->category_count; ++i) {
        texts.push_back(category_text(e, e->shown_categories[i]));
        // The selection is kept as a table row and looked up again here, because its position
        // moves when a group above it opens or closes.
        if (e->shown_categories[i] == e->selected_category) selected = i;
      }
      QB_TRY(build_menu(e->category_menu, "Categories", texts, selected));
      // The first rebuild runs before the lists are created; they then get their rows from the
      // menu block passed to iconlist_create.
      if (e->categories.window)
        QB_TRY(iconlist_set_rows(&e->categories, menu_block_or_null(e->category_menu), -1, 0));
    }
  }
  list_keywords(e);
  // The keyword selection is a position, so it is dropped when the new list is too short to
  // contain it.
  if (e->selected_keyword >= static_cast<int>(e->keyword_rows.size())) e->selected_keyword = -1;
  if (e->keyword_menu) {
    std::vector<std::string> texts;
    for (int row : e->keyword_rows) texts.push_back(keyword_display_name(keyword_row(row).name, true));
    QB_TRY(build_menu(e->keyword_menu, "Keywords", texts, e->selected_keyword));
    if (e->keywords.window) QB_TRY(iconlist_set_rows(&e->keywords, menu_block_or_null(e->keyword_menu), -1, 0));
  }
  return show_info(e);
}

Err browser_create(TextEditor* e) {
  QB_TRY(menu_new(&e->category_menu));
  QB_TRY(menu_new(&e->keyword_menu));
  const uint8_t* templ = template_find_block("EditList");
  if (!templ) return err_make(1, "ErrListTempl", "EditList");
  // The menus must exist and be filled before the lists are made, as each list is created from its
  // menu's block.
  QB_TRY(browser_rebuild(e, true));
  QB_TRY(iconlist_create(&e->categories, e->browser, 0, templ, 0, category_proc, e,
                         menu_block_or_null(e->category_menu), iconlist_pack(0, 1, 0, 0)));
  QB_TRY(iconlist_create(&e->keywords, e->browser, 1, templ, 0, keyword_proc, e, menu_block_or_null(e->keyword_menu),
                         iconlist_pack(0, 1, 0, 0)));
  return Err();
}

Err browser_delete(TextEditor* e, Err pending) {
  // Only lists that have a window are deleted, so this also works after browser_create stopped
  // halfway. The pending error is handed through each deletion and returned.
  if (e->categories.window) pending = iconlist_delete(&e->categories, std::move(pending));
  if (e->keywords.window) pending = iconlist_delete(&e->keywords, std::move(pending));
  return pending;
}

// The lists over icons 0 and 1 of the pane, reaching down to its bottom.
Err browser_place(TextEditor* e, const int32_t pane[4]) {
  if (!e->browser) return Err();
  const uint8_t* d = window_definition(e->browser);
  if (!d) return Err();
  // Icon coordinates run downwards from the pane's top as negative numbers. For an icon with y0
  // -600 and y1 -50, a pane 400 high puts the bottom at -392 and one 800 high at -600; a pane only
  // 40 high still gives -90, which keeps the list 40 units tall.
  const int32_t height = pane[3] - pane[1];
  for (int i = 0; i < 2; ++i) {
    IconList& list = i == 0 ? e->categories : e->keywords;
    if (!list.window) continue;
    const uint8_t* icon = wimp::icon(d, i);
    // The icon's box is stored as min x, min y, max x, max y at byte offsets 0, 4, 8 and 12, hence
    // the crossed order of the reads.
    const int32_t x0 = wimp::word(icon, 0), x1 = wimp::word(icon, 8), y0 = wimp::word(icon, 4),
                  y1 = wimp::word(icon, 12);
    // Within the list area, cut by a pane shorter than its template.
    const int32_t bottom = std::min(y1 - 40, std::max(y0, -(height - 8)));
    // The list's work area follows its area in the pane, which stretches
    // with the window.
    if (x1 - x0 != list.box[2] - list.box[0]) {
      // Only a change of width leads here; a different height alone just changes how much of the
      // list is opened.
      const int32_t area[4] = {x0, y0, x1, y1};
      QB_TRY(iconlist_set_extent(&list, area));
    }
    // A list's scroll bar lies outside the area it is opened with: the bar
    // stays inside the list's border, clear of the list beside it.
    const int32_t bar = (list.flags & kListVScroll) ? template_scrollbar_width() : 0;
    // Adds the pane's left and top edges to turn the icon's box into screen coordinates, and moves
    // each side in by 4 to leave the border visible.
    WindowOpen o{list.window, {pane[0] + x0 + 4, pane[3] + bottom + 4, pane[0] + x1 - 4 - bar, pane[3] + y1 - 4}, 0, 0, -1};
    QB_TRY(wimp_open_window_nested(&o, e->browser));
  }
  return Err();
}

}  // namespace editor_detail

// Returns the full number of shown rows even when max cut the copy short, so a caller can tell
// that its array was too small.
int texteditor_category_rows(const TextEditor* e, int* rows, int max) {
  const int n = std::min(e->category_count, max);
  std::copy(e->shown_categories, e->shown_categories + n, rows);
  return e->category_count;
}

int texteditor_keyword_rows(const TextEditor* e, int* rows, int max) {
  const int n = std::min(static_cast<int>(e->keyword_rows.size()), max);
  // These are indices into the keyword table, not positions in the list.
  std::copy(e->keyword_rows.begin(), e->keyword_rows.begin() + n, rows);
  return static_cast<int>(e->keyword_rows.size());
}

Err texteditor_category_click(TextEditor* e, int shown, int32_t buttons) {
  if (shown < 0 || shown >= e->category_count) return Err();
  const int row = e->shown_categories[shown];
  if (double_click(buttons) && editor_category_is_group(row) && editor_category(row).label[0] == '+') {
    // Flips the group's bit, so the same double click opens and closes it. "SQL" and "Constants"
    // have no "+" and no sub-categories, so a double click on them falls through to plain
    // selection.
    e->expanded ^= 1u << group_bit(row);
    // A selected sub-category of a group that closes is no longer shown.
    if (e->selected_category >= 0 && !editor_category_is_group(e->selected_category) &&
        !(e->expanded >> group_bit(e->selected_category) & 1)) {
      e->selected_category = -1;
      // The mask goes with the selection; otherwise the keyword list would still show the hidden
      // category.
      e->mask = 0;
    }
    return browser_rebuild(e, true);
  }
  e->selected_category = row;
  // A group's mask is the union of its sub-categories: "+Statements" has 0x78, which is 0x8 + 0x10
  // + 0x20 + 0x40.
  e->mask = editor_category(row).mask;
  // Cleared because the old position would point at an unrelated keyword in the new list.
  e->selected_keyword = -1;
  return browser_rebuild(e, true);
}

Err texteditor_keyword_click(TextEditor* e, int shown, int32_t buttons) {
  // A position past the end is treated like a click on no row and clears the selection.
  if (shown >= static_cast<int>(e->keyword_rows.size())) shown = -1;
  if (shown != e->selected_keyword) {
    // Only the two rows concerned are redrawn, the old one first. selected_keyword changes after
    // both calls succeed, so it still names the old row if one fails.
    if (e->keywords.window && e->selected_keyword >= 0) QB_TRY(iconlist_set_item(&e->keywords, e->selected_keyword, 0, 0));
    if (e->keywords.window && shown >= 0) QB_TRY(iconlist_set_item(&e->keywords, shown, 0, kSelectedIcon));
    e->selected_keyword = shown;
    QB_TRY(show_info(e));
  }
  // Tested outside the block above, because a double click usually lands on a row that is already
  // selected and must still insert it.
  if (shown >= 0 && double_click(buttons)) return texteditor_insert_keyword(e, e->keyword_rows[static_cast<size_t>(shown)]);
  return Err();
}

WindowHandle texteditor_list_window(const TextEditor* e, int which) {
  // Any value other than 0 gives the keyword list.
  return which == 0 ? e->categories.window : e->keywords.window;
}

int texteditor_selected_keyword(const TextEditor* e) { return e->selected_keyword; }
uint32_t texteditor_mask(const TextEditor* e) { return e->mask; }
uint32_t texteditor_expanded(const TextEditor* e) { return e->expanded; }
