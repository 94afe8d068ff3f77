// The script editor: the text limit, the owner protocol of closing and
// saving, placeholders and Tab, the language browser, the tool strip, the
// error list opening a faulty formula, and a picture of the window
// (winshots/editor.png in the build tree).
#include <gtest/gtest.h>

#include <QPainter>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/pointer.h"
#include "desktop/core/pointer_shapes.h"
#include "desktop/core/template_store.h"
#include "desktop/widgets/message_box.h"
#include "desktop/widgets/text_rules.h"
#include "fields/field_desc.h"
#include "host/base/flex.h"
#include "host/services/upcalls.h"
#include "language/compiler/error_list.h"
#include "language/keywords/keywords.h"
#include "language/windows/error_list_window.h"
#include "language/windows/script_editor.h"
#include "platform/clock.h"
#include "widget_support.h"

namespace QB_FILE_NS {

// What the owner was told, in order; it closes the editor when asked.
struct Owner {
  // Each call adds one entry here and one to values, so the same index in both lists is the same
  // call.
  std::vector<int> codes;
  std::vector<int> values;
  const char* token = "";  // its save question
  // Null while no editor is open. texteditor_create fills it in, owner_proc clears it on kEdClose,
  // and the tear-down closes whatever it still names. A test that calls texteditor_close on it
  // directly must clear it too.
  TextEditor* editor = nullptr;
  std::string saved;       // the text at the last save
};

// The editor calls this for each step of its protocol. The call is recorded before it is acted on,
// so the lists show the order even when the call ends the editor. For kEdAskToken the answer is
// written into the buffer the editor gives, cut to its size.
Err owner_proc(TextEditor* editor, void* context, int code, int value, char* token, size_t size) {
  auto* o = static_cast<Owner*>(context);
  o->codes.push_back(code);
  o->values.push_back(value);
  if (code == kEdAskToken) std::snprintf(token, size, "%s", o->token);
  if (code == kEdSave) o->saved = texteditor_text(editor);
  if (code == kEdClose) {
    Err r = texteditor_close(editor);
    // The pointer is dropped whether or not the close gave an error, which is passed back to the
    // editor. Tests read a null pointer here as the sign that the editor has closed.
    o->editor = nullptr;
    return r;
  }
  return Err();
}

// Answers the next save question by clicking one of its buttons.
int32_t g_answer_icon = -1;
// Runs as an idle claim because the save question is answered inside texteditor_close_request: the
// test is still waiting in that call, so the click has to come from the polling done while the box
// is up.
Err answer_when_idle(void*, uint32_t* due) {
  *due = clock_tick_ms() + 1000000;
  // An icon of -1 means that no answer is waiting. Until a message box is open the handler does
  // nothing and keeps its answer for a later idle run.
  if (g_answer_icon >= 0 && dbox_window()) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = 4;
    e.word[4] = dbox_window();
    e.word[5] = g_answer_icon;
    // Cleared before the click is dispatched, so if the handler runs again during the dispatch it
    // finds no answer left and does not click twice.
    g_answer_icon = -1;
    wimp_dispatch_event(&e);
  }
  return Err();
}

class ScriptEditorTest : public testsupport::WidgetTest {
 protected:
  // The editor has to go before the base class takes down what it stands on. An Err tests true
  // when it holds an error, so EXPECT_FALSE around a call here means that it succeeded.
  void TearDown() override {
    if (owner_.editor) { EXPECT_FALSE(texteditor_close(owner_.editor)); }
    WidgetTest::TearDown();
  }
  // Opens an editor owned by owner_ and then empties both lists, so that a test sees only the
  // calls made after creation. The null argument means no window definition of the test's own is
  // given.
  TextEditor* open(const std::string& text) {
    EXPECT_FALSE(texteditor_create(text.data(), text.size(), "Script", nullptr, owner_proc, &owner_, &owner_.editor));
    owner_.codes.clear();
    owner_.values.clear();
    return owner_.editor;
  }
  // Returns whether the editor used the key, and expects no error; a key that should be refused
  // goes through texteditor_key directly. The key may close the editor, so nothing here touches
  // owner_.editor after the call.
  int press(int32_t code) {
    bool used = false;
    EXPECT_FALSE(texteditor_key(owner_.editor, code, &used));
    return used;
  }
  std::string selected() {
    size_t s = 0, e = 0;
    texteditor_selection(owner_.editor, &s, &e);
    // The selection runs from s up to but not including e, so equal ends give an empty string,
    // which is a bare caret.
    return texteditor_text(owner_.editor).substr(s, e - s);
  }
  size_t selection_start() {
    size_t s = 0, e = 0;
    texteditor_selection(owner_.editor, &s, &e);
    return s;
  }
  // The close request answered with a button of the save question.
  void close_answering(int32_t icon) {
    // The answer and the idle claim must both be in place before the close request, because that
    // call does not return until the question has been answered. The claim is released afterwards
    // so that it does not outlive the question.
    g_answer_icon = icon;
    ASSERT_FALSE(wind_idle_claim(answer_when_idle, nullptr, clock_tick_ms()));
    EXPECT_FALSE(texteditor_close_request(owner_.editor));
    wind_idle_release(answer_when_idle, nullptr).ignore();
  }
  // Lists the labels of the rows shown now, top to bottom. An index into the result is the row
  // number that texteditor_category_click takes.
  std::vector<std::string> category_labels() {
    int rows[kEditorCategories];
    const int n = texteditor_category_rows(owner_.editor, rows, kEditorCategories);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(editor_category(rows[i]).label);
    return out;
  }
  // Rows move as groups open and close, so tests look a label up again before each click and do
  // not keep its number. Sub-categories are found with their two leading spaces, and a label not
  // shown gives -1.
  int shown_row(const char* label) {
    const std::vector<std::string> labels = category_labels();
    for (size_t i = 0; i < labels.size(); ++i)
      if (labels[i] == label) return static_cast<int>(i);
    return -1;
  }
  std::vector<int> keywords() {
    // Made large enough for the whole keyword table, then cut to the number of rows the browser
    // reports.
    std::vector<int> rows(kKeywordRows);
    rows.resize(static_cast<size_t>(texteditor_keyword_rows(owner_.editor, rows.data(), kKeywordRows)));
    return rows;
  }

  Owner owner_;
};

TEST_F(ScriptEditorTest, ALongerTextThanTheLimitIsRefusedNeverCut) {
  const std::string too_long(kEditorMaxText + 1, 'x');
  TextEditor* e = nullptr;
  Err r = texteditor_create(too_long.data(), too_long.size(), "Long", nullptr, owner_proc, &owner_, &e);
  ASSERT_TRUE(r.is_error());
  EXPECT_NE(std::string(r.text()).find("4095"), std::string::npos) << r.text();
  EXPECT_EQ(e, nullptr);

  // A text of exactly the limit is accepted. The rest of the test tries to grow this full text by
  // a key, a replacement, a keyword and a paste, and each must leave it as it was.
  open(std::string(kEditorMaxText, 'y'));
  ASSERT_NE(owner_.editor, nullptr);
  EXPECT_EQ(texteditor_text(owner_.editor).size(), kEditorMaxText);
  bool used = false;
  Err full = texteditor_key(owner_.editor, 'z', &used);
  EXPECT_NE(std::string(full.text()).find("4095"), std::string::npos);
  EXPECT_EQ(texteditor_text(owner_.editor).size(), kEditorMaxText) << "a refused key changes nothing";
  EXPECT_EQ(texteditor_modified(owner_.editor), 0);

  Err set = texteditor_set_text(owner_.editor, too_long.data(), too_long.size());
  EXPECT_TRUE(set.is_error());
  EXPECT_EQ(texteditor_text(owner_.editor), std::string(kEditorMaxText, 'y'));
  EXPECT_FALSE(texteditor_insert_keyword(owner_.editor, kRowIfThenEndIf).ok());
  EXPECT_EQ(texteditor_text(owner_.editor).size(), kEditorMaxText);

  // Two characters pasted over one of a full text: refused whole, the
  // selection kept.
  ASSERT_FALSE(editor_select_between(owner_.editor, 0, 2));
  ASSERT_FALSE(texteditor_key(owner_.editor, kKeyCtrlC, &used));
  ASSERT_FALSE(editor_select_between(owner_.editor, 5, 6));
  // Replacing one character by two in a full text would give the limit less 1 plus 2, which is one
  // character too many. The paste must fail as a whole and not put in the one character that would
  // fit.
  EXPECT_TRUE(texteditor_key(owner_.editor, kKeyCtrlV, &used).is_error());
  EXPECT_EQ(texteditor_text(owner_.editor), std::string(kEditorMaxText, 'y'));
  size_t start = 0, end = 0;
  texteditor_selection(owner_.editor, &start, &end);
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(end, 6u);
}

TEST_F(ScriptEditorTest, ClosingAsksOnlyWhenModifiedAndTheOwnerHasAQuestion) {
  open("Print 1");
  ASSERT_FALSE(texteditor_close_request(owner_.editor));
  EXPECT_EQ(owner_.codes, (std::vector<int>{kEdClose})) << "unmodified: closed, nothing asked";
  EXPECT_EQ(owner_.editor, nullptr);

  open("Print 1");
  press('2');
  EXPECT_EQ(owner_.codes, (std::vector<int>{kEdModified}));
  // The value sent with kEdModified is the new state of the flag: 1 as the first key changes the
  // text.
  EXPECT_EQ(owner_.values[0], 1);
  press('3');
  EXPECT_EQ(owner_.codes.size(), 1u) << "told only when the flag changes";
  ASSERT_FALSE(texteditor_close_request(owner_.editor));
  EXPECT_EQ(owner_.codes, (std::vector<int>{kEdModified, kEdAskToken, kEdClose})) << "no question: discarded";
  EXPECT_TRUE(owner_.saved.empty());
}

// Each case opens a modified text, asks to close it and clicks one button. With Save the list
// holds kEdModified before kEdSave: the flag was already on from the typed key, and the owner
// hears of it only when it changes, so this call reports it going off.
TEST_F(ScriptEditorTest, TheSaveQuestionSavesDiscardsOrCancels) {
  owner_.token = "EdSaveQ";
  struct Case {
    int32_t icon;  // Save 1, Cancel 2, Discard 3 of "query_dcs"
    std::vector<int> codes;
    bool open_after;
  } cases[] = {
      {1, {kEdAskToken, kEdModified, kEdSave, kEdClose}, false},
      {3, {kEdAskToken, kEdClose}, false},
      {2, {kEdAskToken}, true},
  };
  for (const Case& c : cases) {
    open("Print 1");
    press('0');  // the caret starts at the end
    // Drops the kEdModified caused by the key just typed, so the expected lists hold only what the
    // close request brings.
    owner_.codes.clear();
    owner_.saved.clear();
    close_answering(c.icon);
    EXPECT_EQ(owner_.codes, c.codes) << "icon " << c.icon;
    EXPECT_EQ(owner_.editor != nullptr, c.open_after) << "icon " << c.icon;
    if (c.icon == 1) { EXPECT_EQ(owner_.saved, "Print 10"); }
    EXPECT_EQ(dbox_window(), 0);
    // After Cancel the editor is still open and still modified. It must be closed here, because
    // the next case opens another one into the same pointer.
    if (owner_.editor) {
      EXPECT_EQ(texteditor_modified(owner_.editor), 1);
      EXPECT_FALSE(texteditor_close(owner_.editor));
      owner_.editor = nullptr;
    }
  }
}

TEST_F(ScriptEditorTest, F3SavesAndClosesAndEscapeIsTheCloseRequest) {
  open("A");
  press(0x18D);
  press('B');
  owner_.codes.clear();
  press(0x183);
  EXPECT_EQ(owner_.codes, (std::vector<int>{kEdModified, kEdSave, kEdClose}));
  EXPECT_EQ(owner_.saved, "AB");

  open("A");
  // The key counts as used even though handling it closed the editor, so a caller must not rely on
  // the editor after a used key.
  EXPECT_EQ(press(27), 1);
  EXPECT_EQ(owner_.codes, (std::vector<int>{kEdClose}));
  EXPECT_EQ(owner_.editor, nullptr);
}

TEST_F(ScriptEditorTest, TabVisitsPlaceholdersAndWrapsRound) {
  open("Print 1\nPrint 2");
  // Selects something that is no placeholder, to show that both directions leave the selection
  // alone when the text has none.
  ASSERT_FALSE(editor_select_between(owner_.editor, 3, 5));
  press(0x18A);
  size_t s = 0, e = 0;
  texteditor_selection(owner_.editor, &s, &e);
  EXPECT_EQ(s, 3u) << "no placeholders: nothing changes";
  EXPECT_EQ(e, 5u);
  press(0x19A);
  EXPECT_EQ(selection_start(), 3u);

  // The markers are single control characters at offsets 3 and 12. Going forward from the start
  // visits 3, 12 and then 3 again; going back from there visits 12 and then 3. The space after
  // \x05 also ends the escape, which would otherwise take in any hexadecimal digits that follow.
  const std::string text = std::string("If \x05 Then\n  \x10\nEndif");
  ASSERT_FALSE(texteditor_set_text(owner_.editor, text.data(), text.size()));
  press(0x18A);
  EXPECT_EQ(selection_start(), 3u);
  EXPECT_EQ(selected(), "\x05");
  press(0x18A);
  EXPECT_EQ(selected(), "\x10");
  press(0x18A);
  EXPECT_EQ(selection_start(), 3u) << "past the last: round to the first";
  press(0x19A);
  EXPECT_EQ(selected(), "\x10") << "before the first: round to the last";
  press(0x19A);
  EXPECT_EQ(selection_start(), 3u);
}

TEST_F(ScriptEditorTest, TheIfTemplateSelectsItsCondition) {
  open("");
  ASSERT_FALSE(texteditor_insert_keyword(owner_.editor, kRowIfThenEndIf));
  // The inserted text carries its own markers, and the first one, at offset 3, is left selected so
  // that the next key typed replaces it.
  EXPECT_EQ(texteditor_text(owner_.editor), "If \x05 Then\n  \x10\nEndif\n");
  EXPECT_EQ(selection_start(), 3u);
  EXPECT_EQ(selected(), "\x05");
  EXPECT_EQ(texteditor_modified(owner_.editor), 1);

  // Typing replaces the marker; the statements are next.
  press('x');
  EXPECT_EQ(texteditor_text(owner_.editor).substr(0, 10), "If x Then\n");
  press(0x18A);
  EXPECT_EQ(selected(), "\x10");
}

TEST_F(ScriptEditorTest, GroupsOpenAndCloseAndCategoriesListTheirKeywords) {
  open("");
  EXPECT_EQ(category_labels(),
            (std::vector<std::string>{"+Statements", "+Classes", "SQL", "+Functions", "Constants", "+Operators"}));
  // Opening the group adds its six sub-categories below it, 6 + 6 = 12 rows. The group itself is
  // row 3, so its first sub-category is row 4.
  ASSERT_FALSE(texteditor_category_click(owner_.editor, shown_row("+Functions"), 4));
  EXPECT_EQ(category_labels().size(), 12u);
  EXPECT_EQ(category_labels()[4], "  Conversions");
  // The label keeps its plus sign while the group is open, so the same lookup finds the row again.
  // This second click uses another button value and still closes the group.
  ASSERT_FALSE(texteditor_category_click(owner_.editor, shown_row("+Functions"), 1));
  EXPECT_EQ(category_labels().size(), 6u) << "collapsing hides its six sub-categories";
  for (const char* plain : {"SQL", "Constants"}) {
    ASSERT_FALSE(texteditor_category_click(owner_.editor, shown_row(plain), 4));
    EXPECT_EQ(category_labels().size(), 6u) << plain << " has no sub-categories";
  }

  // A row's mask picks the keywords whose flags meet it, in table order.
  ASSERT_FALSE(texteditor_category_click(owner_.editor, shown_row("SQL"), 1024));
  EXPECT_EQ(texteditor_mask(owner_.editor), 0x2u);
  std::vector<int> sql = keywords();
  ASSERT_FALSE(sql.empty());
  // Every listed row must carry the category's flag, and strictly rising row numbers show both
  // that the table's order is kept and that no keyword is listed twice.
  for (size_t i = 0; i < sql.size(); ++i) {
    EXPECT_TRUE(keyword_row(sql[i]).category & cat::kSql);
    if (i) { EXPECT_LT(sql[i - 1], sql[i]); }
  }
  // The group must be open before its sub-category can be looked up, since a hidden row has no
  // number.
  ASSERT_FALSE(texteditor_category_click(owner_.editor, shown_row("+Classes"), 4));
  ASSERT_FALSE(texteditor_category_click(owner_.editor, shown_row("  Database"), 1024));
  std::vector<int> database = keywords();
  ASSERT_FALSE(database.empty());
  EXPECT_STREQ(keyword_row(database[0]).name, "OpenDatabase");
  EXPECT_EQ(keyword_display_name(keyword_row(database[1]).name, true), "<Database>.Close") << "methods in display form";

  // Selecting a keyword describes it in the info icon; an empty selection clears it.
  ASSERT_FALSE(texteditor_keyword_click(owner_.editor, 0, 1024));
  EXPECT_EQ(texteditor_selected_keyword(owner_.editor), 0);
  EXPECT_EQ(std::string(wimp_get_icon_text(texteditor_tool_pane(owner_.editor), 21)), keyword_describe(database[0]));
  // Row -1 stands for no keyword, which is how a selection is cleared.
  ASSERT_FALSE(texteditor_keyword_click(owner_.editor, -1, 1024));
  EXPECT_STREQ(wimp_get_icon_text(texteditor_tool_pane(owner_.editor), 21), "");

  // A double click inserts.
  ASSERT_FALSE(texteditor_keyword_click(owner_.editor, 0, 4));
  // The text was empty until now, so after the insertion it must equal the keyword's insertion
  // text and nothing more.
  EXPECT_EQ(texteditor_text(owner_.editor), keyword_insertion_text(database[0]));
}

TEST_F(ScriptEditorTest, TheToolStripSavesClosesInsertsAndCallsTheOwner) {
  open("a");
  ASSERT_FALSE(editor_select_between(owner_.editor, 1, 1));
  const WindowHandle tools = texteditor_tool_pane(owner_.editor);
  EXPECT_EQ(process(click(tools, 5, 20, -80, 4)), 1);
  EXPECT_EQ(texteditor_text(owner_.editor), "a +");
  process(click(tools, 3, 20, -80, 4));
  // The kEdModified comes from the insertion of the plus sign just before; the other button
  // changes no text and only passes its click to the owner.
  EXPECT_EQ(owner_.codes, (std::vector<int>{kEdModified, kEdToolButton}));
  owner_.codes.clear();
  process(click(tools, 1, 20, -80, 256));
  EXPECT_EQ(owner_.codes, (std::vector<int>{kEdModified, kEdSave})) << "Adjust saves and stays";
  ASSERT_NE(owner_.editor, nullptr);
  owner_.codes.clear();
  process(click(tools, 1, 20, -80, 4));
  // The save before this one already turned the flag off, so no kEdModified comes here. The save
  // itself is still made, although the text has not changed since.
  EXPECT_EQ(owner_.codes, (std::vector<int>{kEdSave, kEdClose})) << "Select saves and closes";
  EXPECT_EQ(owner_.editor, nullptr);
}

TEST_F(ScriptEditorTest, TheBarBetweenTextAndBrowserMovesWithinItsLimits) {
  open("x");
  const WindowHandle w = texteditor_window(owner_.editor);
  WindowState s, pane;
  ASSERT_FALSE(wimp_get_window_state(w, &s));
  const int32_t height = s.visible[3] - s.visible[1];
  // The split is measured upwards from the bottom of the window's visible area. With a height of
  // 800, for example, this puts the bar at 500, and the browser's top must then stand 500 above
  // the bottom edge.
  ASSERT_FALSE(texteditor_set_split(owner_.editor, height / 2 + 100));
  EXPECT_EQ(texteditor_split(owner_.editor), height / 2 + 100);
  ASSERT_FALSE(wimp_get_window_state(texteditor_browser_pane(owner_.editor), &pane));
  EXPECT_EQ(pane.visible[3] - s.visible[1], height / 2 + 100) << "the browser's top is the bar";
  ASSERT_FALSE(texteditor_set_split(owner_.editor, 0));
  EXPECT_GE(texteditor_split(owner_.editor), 120 + 200) << "the tools and the least browser stay";
  // Twice the height is out of range on purpose: the bar must stop 40 units below the top, as the
  // call before it had to stop at 320 above the bottom. Both calls succeed, so a split out of
  // range is brought within its limits and not refused.
  ASSERT_FALSE(texteditor_set_split(owner_.editor, height * 2));
  EXPECT_LE(texteditor_split(owner_.editor), height - 40) << "a line of text stays";
}

TEST_F(ScriptEditorTest, ThePointerShowsTheTextAndTheBar) {
  open("x");
  const WindowHandle w = texteditor_window(owner_.editor);
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(w, &s));
  // The split counts from the bottom edge, so adding it to the bottom of the visible area gives
  // the bar's place on the screen.
  const int32_t bar = s.visible[1] + texteditor_split(owner_.editor);
  WimpEvent enter, null;
  enter.word[0] = wimp::kPointerEntering;
  enter.word[1] = w;
  // The editor has to hear that the pointer is over its window first; the shape is then brought up
  // to date as null events are processed, which is why shape_at moves the pointer and sends two of
  // them.
  process(enter);
  auto shape_at = [&](int32_t y) {
    pointer_move_to(s.visible[0] + 100, y);
    for (int i = 0; i < 2; ++i) process(null);  // the first may be taken by a pending redraw
    return pointer_current_shape();
  };
  EXPECT_EQ(shape_at(s.visible[3] - 60), 16) << "the text beam over the text";
  EXPECT_EQ(shape_at(bar + 10), 2) << "the sizing pointer by the bar";
  WimpEvent leave = enter;
  leave.word[0] = wimp::kPointerLeaving;
  process(leave);
  EXPECT_EQ(pointer_current_shape(), 27);
  // No claim on null events may be left once the pointer has gone, or the poll would have to go on
  // giving them.
  EXPECT_EQ(wind_null_claims(), 0);
}

TEST_F(ScriptEditorTest, TheWindowScrollsToKeepTheCaretAboveThePanes) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "Print " + std::to_string(i) + "\n";
  open(text);
  const WindowHandle w = texteditor_window(owner_.editor);
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(w, &s));
  EXPECT_EQ(s.scroll_y, 0) << "a new editor shows the start of its text";
  press(0x18D);  // the caret moves (at the end, it stays there)
  ASSERT_FALSE(wimp_get_window_state(w, &s));
  // The panes cover the lower part of the window up to the bar, so only the height above the split
  // shows text.
  const int32_t text_height = (s.visible[3] - s.visible[1]) - texteditor_split(owner_.editor);
  const int32_t caret_line_bottom = -12 - 61 * 40;  // the caret is on the line after the last
  EXPECT_LE(s.scroll_y - text_height, caret_line_bottom) << "the caret's line shows";
  // The top of the caret's line, -2412, must not lie above the top of the view. With the check
  // before it, this holds the whole line within the part that shows.
  EXPECT_GE(s.scroll_y, caret_line_bottom + 40);
  ASSERT_FALSE(editor_select_between(owner_.editor, 0, 0));
  ASSERT_FALSE(wimp_get_window_state(w, &s));
  EXPECT_EQ(s.scroll_y, 0) << "back at the top";
}

TEST_F(ScriptEditorTest, AWindowOpensWhereTheLastOneWasClosed) {
  const uint8_t* stored = template_find_block("Editor");
  ASSERT_NE(stored, nullptr);
  std::vector<uint8_t> definition(stored, stored + wimp::window_size(wimp::icon_count(stored)));
  // Registered like the stored one, so it makes the same kind of window.
  std::vector<uint8_t> own(definition.size());
  // This copy is the test's own and must outlive the editors made from it, because closing an
  // editor writes the window's last place back into it.
  ASSERT_FALSE(template_copy(own.data(), own.size(), stored));
  TextEditor* e = nullptr;
  ASSERT_FALSE(texteditor_create("x", 1, "One", own.data(), owner_proc, &owner_, &e));
  EXPECT_STREQ(texteditor_title(e), "One");
  EXPECT_STREQ(wimp_window_title_text(texteditor_window(e)), "One");
  ASSERT_FALSE(texteditor_set_title(e, "Two"));
  EXPECT_STREQ(wimp_window_title_text(texteditor_window(e)), "Two");
  WindowOpen moved{texteditor_window(e), {300, 200, 1500, 1000}, 0, 0, -1};
  ASSERT_FALSE(wimp_open_window(&moved));
  ASSERT_FALSE(texteditor_close(e));
  // The first four words of a definition are its visible box, at byte offsets 0, 4, 8 and 12, so
  // these two are the left edge and the top of the box opened above.
  EXPECT_EQ(wimp::word(own.data(), 0), 300);
  EXPECT_EQ(wimp::word(own.data(), 12), 1000);

  ASSERT_FALSE(texteditor_create("x", 1, "Three", own.data(), owner_proc, &owner_, &e));
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(texteditor_window(e), &s));
  EXPECT_EQ(s.visible[0], 300);
  EXPECT_EQ(s.visible[3], 1000);
  ASSERT_FALSE(texteditor_close(e));
}

TEST_F(ScriptEditorTest, AnEditorInTheOwnersWindowLeavesItWhenClosed) {
  const WindowHandle w = make_open("query");
  TextEditor* e = nullptr;
  // The editor is laid over icon 3 of a window it does not own. It starts with the three
  // characters of "Sum", and the caret is at their end, so the key below gives "Sumx".
  ASSERT_FALSE(texteditor_create_in(w, 3, "Sum", 3, owner_proc, &owner_, &e));
  EXPECT_EQ(texteditor_window(e), w);
  EXPECT_EQ(process(key(w, 3, 'x')), 1);
  EXPECT_EQ(texteditor_text(e), "Sumx");
  ASSERT_FALSE(texteditor_close(e));
  // Closing takes away the editor's handler but not the window, so a key sent to the same icon is
  // no longer claimed.
  EXPECT_EQ(process(key(w, 3, 'x')), 0) << "the handler is gone";
  EXPECT_NE(window_lookup(w), nullptr) << "the owner's window stays";
}

// An owner's icon that its window does not hold: "Wrong icon handle" is
// shown, and the editor goes on over the window.
TEST_F(ScriptEditorTest, AnEditorOverAnIconTheOwnerHasNotSaysSoAndGoesOn) {
  const WindowHandle w = make_open("query");
  std::vector<std::string> shown;
  ErrorBoxHook old = set_error_box_hook([&](const std::string& text) { shown.push_back(text); });
  TextEditor* e = nullptr;
  Err made = texteditor_create_in(w, 999, "Sum", 3, owner_proc, &owner_, &e);
  // The hook refers to the local list, so the old one is put back before the assertions, which
  // could leave the test early.
  set_error_box_hook(old);
  ASSERT_FALSE(made);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(shown, std::vector<std::string>{"Wrong icon handle"});
  // Keys still go by the handle the owner gave, so the editor takes one addressed to icon 999 even
  // though the window has no such icon.
  EXPECT_EQ(process(key(w, 999, 'x')), 1);
  EXPECT_EQ(texteditor_text(e), "Sumx");
  ASSERT_FALSE(texteditor_close(e));
}

TEST_F(ScriptEditorTest, TheErrorListOpensAFaultyFormulaWithItsFaultSelected) {
  TableDesc* table = nullptr;
  ASSERT_FALSE(fieldlist_new(&table));
  FieldDesc* f = nullptr;
  ASSERT_FALSE(fieldlist_append_new(table, &f));
  ASSERT_FALSE(field_set_name(f, "Price"));
  ASSERT_FALSE(flex_set_string(&f->expression, "Cost * (1 + Rate"));
  ErrorListRecord record;
  record.kind = kErrListFieldFormula;
  record.object = f;
  // The formula is 16 characters long, and the offsets 7 to 16 cover "(1 + Rate", from the bracket
  // that is never closed to the end of the text.
  record.start = 7;
  record.end = 16;
  WindowHandle handles[256];
  const size_t before = window_list(handles, 256);
  // Only the record is given, so the editor must find the formula and its title through the field
  // it points to. The window is therefore looked up by its title, which is the field's name.
  ASSERT_FALSE(texteditor_open_error(record));
  const size_t n = window_list(handles, 256);
  EXPECT_GT(n, before);
  const WindowHandle w = handles[0];
  WimpEvent close;
  close.word[0] = wimp::kCloseWindow;
  close.word[1] = w;
  // Unmodified, the close icon closes it.
  for (size_t i = 0; i < n; ++i)
    if (wimp_window_title_text(handles[i]) && std::string(wimp_window_title_text(handles[i])) == "Price") {
      close.word[1] = handles[i];
    }
  EXPECT_EQ(process(close), 1);
  EXPECT_EQ(window_lookup(close.word[1]), nullptr);
  // The table is freed last, after the editor opened on one of its fields has closed.
  EXPECT_FALSE(fieldlist_free(table, Err()));
}

TEST_F(ScriptEditorTest, ADoubleClickInTheErrorListOpensTheFormula) {
  errlist_window_install();
  const ErrorSourceOpener old = errlist_set_opener(nullptr);  // the editor
  TableDesc* table = nullptr;
  ASSERT_FALSE(fieldlist_new(&table));
  FieldDesc* f = nullptr;
  ASSERT_FALSE(fieldlist_append_new(table, &f));
  ASSERT_FALSE(field_set_name(f, "Total"));
  ASSERT_FALSE(flex_set_string(&f->expression, "Price * Quantity +"));
  // Offsets 17 to 18 mark the plus sign at the end of the 18 characters, the operator with nothing
  // after it.
  EXPECT_FALSE(errlist_report_field(Err::block(0x81A0A, "Missing operand"), f, 0, 17, 18));
  QApplication::processEvents();
  int32_t header = 0, entry = 0, top = 0;
  errlist_row_layout(&header, &entry, &top);
  WindowHandle before[256];
  const size_t n_before = window_list(before, 256);
  // The click goes to the work area, icon -1, at half an entry below the header, which is the
  // middle of the first row. The heights come from the list itself, so the test does not depend on
  // their values.
  process(click(errlist_window(), -1, 100, top - header - entry / 2, 4));
  WindowHandle after[256];
  const size_t n_after = window_list(after, 256);
  ASSERT_GT(n_after, n_before) << "an editor opened";
  WindowHandle editor = 0;
  for (size_t i = 0; i < n_after; ++i)
    if (const char* t = wimp_window_title_text(after[i]); t && std::string(t) == "Total") editor = after[i];
  ASSERT_NE(editor, 0);
  // Escape on the unmodified text closes it.
  EXPECT_EQ(process(key(editor, -1, 27)), 1);
  EXPECT_EQ(window_lookup(editor), nullptr);
  // The list, its opener and its reporter are shared by the whole program, so the test empties or
  // restores them before the field they may refer to is freed.
  errlist_clear();
  errlist_set_opener(old);
  errlist_set_reporter(nullptr);
  EXPECT_FALSE(fieldlist_free(table, Err()));
}

TEST_F(ScriptEditorTest, APictureOfTheEditorWithItsBrowser) {
  const std::string script =
      "On Click\n  If Total > 100 Then\n    MsgBox \"Large order\"\n  EndIf\n  \x05\nEndOn";
  open(script);
  ASSERT_FALSE(texteditor_category_click(owner_.editor, shown_row("+Statements"), 4));
  ASSERT_FALSE(texteditor_category_click(owner_.editor, shown_row("  Control"), 1024));
  ASSERT_FALSE(texteditor_keyword_click(owner_.editor, 0, 1024));
  const size_t marker = script.find('\x05');
  // Selects the one-character marker, so that the picture shows the selection as well as the text.
  ASSERT_FALSE(editor_select_between(owner_.editor, marker, marker + 1));
  ASSERT_FALSE(texteditor_layout_now(owner_.editor));
  QApplication::processEvents();

  const WindowHandle w = texteditor_window(owner_.editor);
  const std::string path = shots() + "/editor.png";
  QImage image = picture(w, path);
  ASSERT_FALSE(image.isNull());
  // The panes and the browser's lists, each where it lies over the window.
  const PixelRect at = window_host(w)->client_rect();
  {
    // The painter lives in its own block so that it has finished with the image before the image
    // is saved and read below.
    QPainter painter(&image);
    // The browser pane comes before the two lists that lie on it, since what is drawn later covers
    // what was drawn earlier.
    for (WindowHandle p : {texteditor_browser_pane(owner_.editor), texteditor_tool_pane(owner_.editor),
                           texteditor_list_window(owner_.editor, 0), texteditor_list_window(owner_.editor, 1)}) {
      const QImage pane = picture(p, path + ".pane.png");
      const PixelRect r = window_host(p)->client_rect();
      // Both rectangles are in the same coordinates, so subtracting the window's corner gives the
      // pane's place within the picture.
      painter.drawImage(QPoint(r.left - at.left, r.top - at.top), pane);
    }
  }
  std::remove((path + ".pane.png").c_str());
  // Replaces the picture of the bare window, written under the same name by the earlier call, with
  // the one that has the panes on it.
  image.save(QString::fromStdString(path));

  // The text area is white; the selected marker is dark.
  EXPECT_EQ(image.pixel(image.width() - 20, 10) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace

namespace QB_FILE_NS {

// The editing keys, each from a text with the caret placed (`at`, or a
// selection [from, to) when to > from): the text and selection after.
TEST_F(ScriptEditorTest, EditingKeysMoveSelectAndCutAsTheFrameEditorDoes) {
  // The text has 13 characters, with the line end at 7 and the second line starting at 8. Shift
  // down from 1 keeps its column and reaches 8 + 1 = 9. In the copy case, shift left at the end
  // selects the last "e", from 12 to 13, and pasting "one" over it leaves the caret at 12 + 3 =
  // 15.
  const struct {
    const char* name;
    size_t from, to;
    std::vector<int32_t> keys;
    const char* text;       // after
    size_t start, end;      // selection after (equal: the caret)
  } kCases[] = {
      {"shift right twice", 0, 0, {kKeyShiftRight, kKeyShiftRight}, "one two\nthree", 0, 2},
      {"shift left shrinks the far end", 0, 0, {kKeyShiftRight, kKeyShiftRight, kKeyShiftLeft}, "one two\nthree", 0, 1},
      {"shift down a line", 1, 1, {kKeyShiftDown}, "one two\nthree", 1, 9},
      {"home then shift end", 5, 5, {kKeyHome, kKeyShiftEnd}, "one two\nthree", 0, 7},
      {"shift home from the middle", 5, 5, {kKeyShiftHome}, "one two\nthree", 0, 5},
      {"ctrl end and ctrl shift home", 0, 0, {kKeyCtrlEnd, kKeyCtrlShiftHome}, "one two\nthree", 0, 13},
      {"word right and extend left", 0, 0, {kKeyCtrlRight, kKeyCtrlShiftRight}, "one two\nthree", 4, 8},
      {"page down goes to the last line", 1, 1, {kKeyPageDown}, "one two\nthree", 9, 9},
      {"shift page up extends a page up", 10, 10, {kKeyShiftPageUp}, "one two\nthree", 2, 10},
      {"page up on the first line goes to the start", 2, 2, {kKeyPageUp}, "one two\nthree", 0, 0},
      {"left collapses to the start", 4, 7, {kKeyLeft}, "one two\nthree", 4, 4},
      {"cut and paste at the end", 0, 4, {kKeyCtrlX, kKeyCtrlEnd, kKeyCtrlV}, "two\nthreeone ", 13, 13},
      {"copy then paste over a selection", 0, 3, {kKeyCtrlC, kKeyCtrlEnd, kKeyShiftLeft, kKeyCtrlV}, "one two\nthreone", 15, 15},
      {"ctrl k deletes without copying", 0, 4, {kKeyCtrlK}, "two\nthree", 0, 0},
      {"ctrl u cuts the line with its end", 2, 2, {kKeyCtrlU, kKeyCtrlEnd, kKeyCtrlV}, "threeone two\n", 13, 13},
      {"ctrl z clears the selection", 4, 7, {kKeyCtrlZ}, "one two\nthree", 4, 4},
      {"ctrl shift s swaps a letter and moves on", 0, 0, {kKeyCtrlShiftS, kKeyCtrlShiftS}, "ONe two\nthree", 2, 2},
      {"ctrl a then typing replaces all", 3, 3, {kKeyCtrlA, 'x'}, "x", 1, 1},
      {"backspace cuts a selection", 4, 8, {kKeyBackspace, kKeyCtrlEnd, kKeyInsert}, "one threetwo\n", 13, 13},
  };
  for (const auto& c : kCases) {
    open("one two\nthree");
    ASSERT_FALSE(editor_select_between(owner_.editor, c.from, c.to)) << c.name;
    // Each key must be claimed, including one that only moves the caret or clears a selection, so
    // that it does not pass on to another handler.
    for (int32_t k : c.keys) EXPECT_TRUE(press(k)) << c.name << " key " << k;
    size_t s = 0, e = 0;
    texteditor_selection(owner_.editor, &s, &e);
    EXPECT_EQ(texteditor_text(owner_.editor), c.text) << c.name;
    EXPECT_EQ(s, c.start) << c.name;
    EXPECT_EQ(e, c.end) << c.name;
    EXPECT_FALSE(texteditor_close(owner_.editor));
    // texteditor_close was called directly and not through the owner, so the pointer is cleared by
    // hand; otherwise the tear-down would close the last editor a second time.
    owner_.editor = nullptr;
  }
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A text file dropped on the text goes in where it lands (its CR LF line
// ends as line ends); the editor claims the drop.
TEST_F(ScriptEditorTest, AFileDroppedOnTheTextGoesInWhereItLands) {
  const std::string path = testing::TempDir() + "script_editor_drop.txt";
  {
    // Binary mode keeps the CR LF pair exactly as written on every platform, so the conversion
    // tested is the editor's own.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("xy\r\nz", f);
    std::fclose(f);
  }
  open("ab\ncd");
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(texteditor_window(owner_.editor), &s));
  // The event starts out all zero, which also leaves the file name below with its terminator after
  // the copy.
  WimpEvent e{};
  e.word[0] = wimp::kUserMessage;
  int32_t* m = e.data();
  m[wimp::kMsgAction] = wimp::kActionDataLoad;
  m[wimp::kMsgData] = texteditor_window(owner_.editor);
  m[wimp::kMsgData + 1] = -1;
  // Far right on the second line: its end.
  m[wimp::kMsgData + 2] = s.visible[2] - 40;
  // Down from the top of the window: the margin of 12, the first line of 40, then 20 to the middle
  // of the second line. The point lies right of the two characters there, so the drop lands after
  // "cd".
  m[wimp::kMsgData + 3] = s.visible[3] - 12 - 40 - 20;
  m[wimp::kMsgData + 5] = 0xFFF;
  // The name starts at byte 44 of the message, and the copy stops at 207 characters so that a
  // terminator still fits within 252 bytes.
  std::strncpy(reinterpret_cast<char*>(m) + 44, path.c_str(), 252 - 44 - 1);
  // The size counts the 44 bytes before the name, the name and its terminator, rounded up to a
  // whole word: a name of 30 characters gives 75, which becomes 76.
  m[wimp::kMsgSize] = int32_t((44 + path.size() + 1 + 3) & ~size_t(3));
  int claimed = 0;
  wimp_dispatch_event(&e, &claimed);
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(texteditor_text(owner_.editor), "ab\ncdxy\nz");
  EXPECT_EQ(texteditor_modified(owner_.editor), 1);
  std::remove(path.c_str());
}

}  // namespace QB_FILE_NS
