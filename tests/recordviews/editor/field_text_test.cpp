// The field text window on the stock database: opening on the selected
// frames, the title and its " *", saving back into the fields (and the
// Formula frame following), the 1023/1024 character limit, opening on a
// field as the error list does, the "Display" ticks, and the window going
// with its database window.  Picture: winshots/field_text.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "language/compiler/error_list.h"
#include "language/scripts/global_functions.h"
#include "language/windows/error_list_window.h"
#include "dbwindows/records/record_navigation.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "desktop/widgets/widevent.h"
#include "host/services/upcalls.h"
#include "language/windows/script_editor.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/mouse_action.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"
#include "recordviews/editor/field_text_window.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/frames/record_display.h"
#include "render/graphics/desktop_services.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"

namespace QB_FILE_NS {

constexpr int32_t kF3 = 0x183;  // saves and closes the editor

// One editor is open at a time, reached through fieldtext_record(), so opening another closes the
// one before. The tests read a null editor() as "no window open", and must ask for it again after
// any call that may close or replace it.
class FieldText : public RecordWindowTest {
 protected:
  void SetUp() override {
    start_desktop();
    open(make_stock_database("fieldtext.qb1"));
  }
  void TearDown() override {
    // Null closes the editor whichever database window it belongs to. It goes before
    // close_windows(), while that window still exists, and the result is dropped because many
    // tests have already closed the editor themselves.
    fieldtext_close_for(nullptr, Err()).ignore();
    close_windows();
  }
  WindowRecord* chain() { return w_->view->first_chain; }
  // Selects the frames of the named fields alone.
  void select(std::initializer_list<const char*> fields) {
    // The clearing has to come first because the toggle flips a frame: one already selected would
    // be switched off, and so would a field named twice in the list. A failed assertion here
    // leaves only this helper; the test goes on, marked as failed.
    ASSERT_TRUE(layout_clear_selection(chain()).ok());
    for (const char* f : fields) ASSERT_TRUE(layout_toggle_object(chain(), frame_of(f)).ok());
  }
  static TextEditor* editor() { return fieldtext_record().editor; }
  // An empty anchor is answered without asking for its bytes, so a field without a text compares
  // equal to "".
  static std::string text_of(const FlexAnchor& a) { return a.empty() ? std::string() : std::string(a.bytes()); }
  std::string formula(const char* field) { return text_of(frame_of(field)->field->expression); }
  std::string check(const char* field) { return text_of(frame_of(field)->field->check); }
  // Replaces the text as typing would: modified.
  static void retype(const std::string& text) {
    ASSERT_TRUE(texteditor_set_text(editor(), text.data(), text.size()).ok());
    // Mode 1 follows the new text, so that the window counts as modified: the tests then expect
    // the " *" in its title.
    ASSERT_TRUE(texteditor_set_mode(editor(), 1).ok());
  }
  static Err press(int32_t code) {
    // Whether the key was used is not passed on. Callers judge by the returned Err and by
    // editor(), which is null once F3 has saved and closed the window.
    bool used = false;
    return texteditor_key(editor(), code, &used);
  }
};

TEST_F(FieldText, NothingSelectedBeepsAndOpensNothing) {
  ASSERT_TRUE(layout_clear_selection(chain()).ok());
  // The bell counter is a running total, so each test notes it first and checks the difference.
  const int beeps = record_view_beeps();
  for (int kind : {kFieldTextFormula, kFieldTextCheck, kFieldTextScript, 61}) {
    EXPECT_TRUE(fieldtext_open_kind(w_, kind).ok());
    EXPECT_EQ(editor(), nullptr);
  }
  // One beep for each of the four kinds in the loop. The count is checked before the call with a
  // null window, so the test does not settle whether that call beeps too.
  EXPECT_EQ(record_view_beeps(), beeps + 4);
  EXPECT_TRUE(fieldtext_open_kind(nullptr, kFieldTextFormula).ok());
  EXPECT_EQ(editor(), nullptr);
}

TEST_F(FieldText, SavedFormulaIsWhatTheFrameShowsNext) {
  select({"Total"});
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextFormula).ok());
  ASSERT_NE(editor(), nullptr);
  EXPECT_EQ(texteditor_text(editor()), "'Qty' * 'Price'");
  EXPECT_EQ(fieldtext_title(), "Formula for Total");
  EXPECT_STREQ(texteditor_title(editor()), "Formula for Total");
  EXPECT_STREQ(fieldtext_save_question(), "EsvFldDflt");

  retype("'Qty' * 'Price' * 2");
  EXPECT_STREQ(texteditor_title(editor()), "Formula for Total *");
  // The layout's selection changing meanwhile does not move the save.
  select({"Item"});
  ASSERT_TRUE(press(kF3).ok());
  EXPECT_EQ(editor(), nullptr);
  EXPECT_EQ(formula("Total"), "'Qty' * 'Price' * 2");
  EXPECT_EQ(formula("Item"), "");
  EXPECT_NE(w_->view->handle->catalogue->changed, 0);
  // Only Item was selected when F3 was pressed, so Total's selection here shows that the save
  // selects again the frame it wrote into.
  EXPECT_TRUE(layout_object_is_selected(frame_of("Total")));
  ASSERT_TRUE(record_view_show(w_).ok());
  // The two results in this test fit together with Qty 3 and Price 2.5 in the shown record: 3 *
  // 2.5 * 2 gives 15 here, and 'Qty' * 2 gives 6 below. The frame takes the new value at the next
  // record_view_show().
  EXPECT_EQ(std::string(frame_of("Total")->frame->text), "15");
  // A formula whose result type changes too.
  select({"Total"});
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextFormula).ok());
  retype("'Qty' * 2");
  ASSERT_TRUE(press(kF3).ok());
  ASSERT_TRUE(record_view_show(w_).ok());
  EXPECT_EQ(std::string(frame_of("Total")->frame->text), "6");
}

TEST_F(FieldText, TextsUpTo1023CharactersAreSavedLongerOnesRefused) {
  struct Case {
    size_t length;
    bool saved;
  };
  // 1023 and 1024 are the two sides of the limit; 1 and 3000 lie well away from it on either side.
  for (const Case c : {Case{1, true}, Case{1023, true}, Case{1024, false}, Case{3000, false}}) {
    SCOPED_TRACE(c.length);
    select({"Qty"});
    ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextFormula).ok());
    // Read afresh in each round because a saved round changes the formula: when 1024 is refused,
    // the text that must survive is the 1023 characters stored just before.
    const std::string before = formula("Qty");
    // A "1" padded with spaces is a valid formula at any length, so the length alone decides
    // between saving and refusing. The saved text is compared whole, which shows that the trailing
    // spaces are not trimmed.
    const std::string text = "1" + std::string(c.length - 1, ' ');
    retype(text);
    EXPECT_EQ(fieldtext_title(), "Formula for Qty *");
    Err e = press(kF3);
    if (c.saved) {
      EXPECT_TRUE(e.ok()) << e.text();
      EXPECT_EQ(editor(), nullptr);
      EXPECT_EQ(formula("Qty"), text);
    } else {
      EXPECT_STREQ(e.token(), "ErBig");
      EXPECT_STREQ(e.text(), "Sorry, your text must not be longer than 1024 characters");
      // Nothing applied; the window stays with its text, still modified.
      ASSERT_NE(editor(), nullptr);
      EXPECT_EQ(texteditor_text(editor()), text);
      EXPECT_EQ(fieldtext_title(), "Formula for Qty *");
      EXPECT_EQ(formula("Qty"), before);
      // After a refusal the window is still open and modified, so it is closed here before the
      // next length opens its own.
      ASSERT_TRUE(fieldtext_close_for(w_, Err()).ok());
    }
  }
}

TEST_F(FieldText, SeveralFramesShowTheirCommonTextAndAllTakeTheSave) {
  // Qty alone gets a check, so that the two selected fields start with different texts.
  // flex_set_string() converts to true on failure, hence ASSERT_FALSE where the other calls are
  // tested with ok().
  ASSERT_FALSE(flex_set_string(&frame_of("Qty")->field->check, "'Qty' > 0"));
  select({"Qty", "Price"});
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextCheck).ok());
  EXPECT_EQ(texteditor_text(editor()), "");  // the checks differ
  EXPECT_EQ(fieldtext_title(), "Check for Qty, Price");
  EXPECT_STREQ(fieldtext_save_question(), "EsvFldChck");
  retype("'Qty' < 100");
  ASSERT_TRUE(press(kF3).ok());
  EXPECT_EQ(check("Qty"), "'Qty' < 100");
  EXPECT_EQ(check("Price"), "'Qty' < 100");
  // The window's kind decides which text of the field is written: saving a check leaves the
  // formula alone.
  EXPECT_EQ(formula("Qty"), "");

  select({"Qty", "Price"});
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextCheck).ok());
  EXPECT_EQ(texteditor_text(editor()), "'Qty' < 100");  // now shared
}

TEST_F(FieldText, OpeningOnAFieldSelectsItsFrameAloneAndTheRange) {
  // Two other frames are selected beforehand, so the count of one further down proves that opening
  // on Qty drops the old selection and does not add to it.
  select({"Item", "Price"});
  FieldDesc* qty = frame_of("Qty")->field;
  ASSERT_FALSE(flex_set_string(&qty->check, "'Qty' >> 0"));
  // True opens the field's check, false its formula. The range counts from 0 and leaves out its
  // end: in "'Qty' >> 0" the name with its quotes fills 0 to 4 and a space 5, so 6 to 8 covers
  // ">>".
  ASSERT_TRUE(fieldtext_open(qty, true, 6, 8).ok());
  ASSERT_NE(editor(), nullptr);
  EXPECT_EQ(fieldtext_record().kind, kFieldTextCheck);
  EXPECT_EQ(fieldtext_record().window, w_);
  EXPECT_EQ(layout_count_selected(chain()), 1);
  EXPECT_TRUE(layout_object_is_selected(frame_of("Qty")));
  size_t from = 0, to = 0;
  texteditor_selection(editor(), &from, &to);
  EXPECT_EQ(texteditor_text(editor()).substr(from, to - from), ">>");
  EXPECT_EQ(fieldtext_title(), "Check for Qty");

  // A field without a frame in any window, or none at all: the bell.
  const int beeps = record_view_beeps();
  FieldDesc loose;
  EXPECT_TRUE(fieldtext_open(&loose, false, 0, 0).ok());
  EXPECT_TRUE(fieldtext_open(nullptr, false, 0, 0).ok());
  EXPECT_EQ(record_view_beeps(), beeps + 2);
  EXPECT_EQ(editor(), nullptr);  // opening closed the one before
}

TEST_F(FieldText, OpeningOnAFieldOfAListViewSwitchesToTheRecordView) {
  // View kind 2 is the list view and 1 the record view. The field is opened while the list is
  // showing, and the window has to change back by itself for the frame to be selected.
  ASSERT_TRUE(dbwin_switch_show(w_, 2).ok());
  ASSERT_EQ(w_->view_kind, 2);
  ASSERT_TRUE(fieldtext_open(frame_of("Price")->field, false, 0, 3).ok());
  EXPECT_EQ(w_->view_kind, 1);
  ASSERT_NE(editor(), nullptr);
  EXPECT_EQ(fieldtext_title(), "Formula for Price");
  EXPECT_TRUE(layout_object_is_selected(frame_of("Price")));
}

TEST_F(FieldText, TheErrorListOpensFieldsWhereTheyAreShown) {
  ErrorListRecord entry;
  entry.kind = kErrListFieldFormula;
  entry.object = frame_of("Total")->field;
  // In "'Qty' * 'Price'" the second name opens with its quote at 8 and closes at 14, so the range
  // ends at 15, one past the last character.
  entry.start = 8;
  entry.end = 15;
  ASSERT_TRUE(fieldtext_open_error(entry).ok());
  ASSERT_NE(editor(), nullptr);
  EXPECT_EQ(fieldtext_record().kind, kFieldTextFormula);
  size_t from = 0, to = 0;
  texteditor_selection(editor(), &from, &to);
  EXPECT_EQ(texteditor_text(editor()).substr(from, to - from), "'Price'");
}

TEST_F(FieldText, GlobalScriptsAreStoredAndCompiledAgain) {
  DatabaseCatalogue* c = w_->view->handle->catalogue;
  // Nothing is selected for this kind: the global scripts belong to the database and not to a
  // frame, so an empty selection does not stop the window from opening.
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextScripts).ok());
  ASSERT_NE(editor(), nullptr);
  EXPECT_EQ(texteditor_text(editor()), "");
  EXPECT_EQ(fieldtext_title(), "Global scripts");
  EXPECT_STREQ(fieldtext_save_question(), "EsvEdScripts");
  EXPECT_FALSE(fieldtext_ticked("EdForm"));
  EXPECT_FALSE(fieldtext_ticked("EdCheck"));
  const std::string script = "Function Twice(n As Integer) As Integer\n  Twice = n * 2\nEndFunction\n";
  retype(script);
  EXPECT_EQ(fieldtext_title(), "Global scripts *");
  ASSERT_TRUE(press(kF3).ok());
  EXPECT_EQ(editor(), nullptr);
  EXPECT_EQ(std::string(cat_database_script(c)), script);
  ASSERT_NE(c->script, nullptr);  // compiled at once
  const ScriptFunctions* functions = nullptr;
  ASSERT_TRUE(cat_script_functions(c, &functions).ok());
  EXPECT_NE(script_function_find(functions, "Twice"), nullptr);

  // Reopened, the stored text; a faulty script stays stored and says why.
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextScripts).ok());
  EXPECT_EQ(texteditor_text(editor()), script);
  retype("Function Broken(\n");
  // The text is stored first and compiled after, so F3 reports the compiler's error although the
  // new script is already in the catalogue. The compiled form of the previous script is dropped,
  // so Twice cannot go on answering for a source that is no longer there.
  EXPECT_FALSE(press(kF3).ok());
  EXPECT_EQ(std::string(cat_database_script(c)), "Function Broken(\n");
  EXPECT_EQ(c->script, nullptr);
}

TEST_F(FieldText, AnObjectsScriptIsItsActionText) {
  select({"Sold"});
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextScript).ok());
  ASSERT_NE(editor(), nullptr);
  EXPECT_EQ(texteditor_text(editor()), "");
  EXPECT_EQ(fieldtext_title(), "Script for Sold");
  EXPECT_STREQ(fieldtext_save_question(), "EsvEdScript");
  const std::string script = "On ClickLeft\n  Beep\nEndOn\n";
  retype(script);
  ASSERT_TRUE(press(kF3).ok());
  const char* text = "";
  // Mode 2 reads the action's text and points `text` at it.
  ASSERT_TRUE(action_get_set(&frame_of("Sold")->actions, &text, 2).ok());
  EXPECT_EQ(std::string(text), script);
  // `text` still points at Sold's script, so the "" expected next has to come from this call: an
  // object without a script must yield an empty text.
  ASSERT_TRUE(action_get_set(&frame_of("Item")->actions, &text, 2).ok());
  EXPECT_EQ(std::string(text), "");

  select({"Sold"});
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextScript).ok());
  EXPECT_EQ(texteditor_text(editor()), script);
}

// A script's entry in the error list names its script by its object (the
// object's action, or the database for its own scripts): the editor of that
// script opens with the fault selected, the object selected alone.
TEST_F(FieldText, TheErrorListOpensScriptsAtTheirFault) {
  const std::string script = "On ClickLeft\n  x = * 2\nEndOn\n";
  select({"Sold"});
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextScript).ok());
  retype(script);
  // Saving an object's script succeeds in spite of the fault in it, unlike the global scripts,
  // whose save compiles at once and returns the error.
  ASSERT_TRUE(press(kF3).ok());
  select({"Item", "Qty"});
  // The first line takes 13 characters with its line end and "  x = " six more, so the fault is at
  // 19 and the entries below run from 19 to 20.
  const size_t fault = script.find('*');
  // The keys are collected after the save above, so that the first one is the action now holding
  // Sold's script.
  struct Case {
    const void* key;
    const char* title;
  } cases[] = {{frame_of("Sold")->actions, "Script for Sold"}, {w_->view->handle->catalogue, "Global scripts"}};
  for (const Case& c : cases) {
    ErrorListRecord entry;
    entry.kind = kErrListScript;
    entry.object = entry.key = c.key;
    entry.start = fault;
    entry.end = fault + 1;
    if (c.key == w_->view->handle->catalogue) {
      // The database's scripts hold the same text.
      ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextScripts).ok());
      retype(script);
      press(kF3).ignore();  // stored, with its fault
    }
    ASSERT_TRUE(fieldtext_open_error(entry).ok()) << c.title;
    ASSERT_NE(editor(), nullptr) << c.title;
    EXPECT_EQ(fieldtext_title(), c.title);
    EXPECT_EQ(texteditor_text(editor()), script);
    size_t from = 0, to = 0;
    texteditor_selection(editor(), &from, &to);
    EXPECT_EQ(texteditor_text(editor()).substr(from, to - from), "*") << c.title;
    if (c.key != w_->view->handle->catalogue) {
      EXPECT_EQ(layout_count_selected(chain()), 1);
      EXPECT_TRUE(layout_object_is_selected(frame_of("Sold")));
    }
    ASSERT_TRUE(fieldtext_close_for(nullptr, Err()).ok());
  }
  // A script no window shows opens nothing.
  ErrorListRecord gone;
  gone.kind = kErrListScript;
  // The entry's own address serves as a key that can match neither an object's action nor the
  // catalogue.
  gone.object = gone.key = &gone;
  ASSERT_TRUE(fieldtext_open_error(gone).ok());
  EXPECT_EQ(editor(), nullptr);
}

TEST_F(FieldText, DisplayMenuOnlyMovesTicks) {
  select({"Qty"});
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextCheck).ok());
  // One digit for each entry, in the order of the list: "010010" means that EdCheck and EdAll are
  // ticked.
  auto ticks = [] {
    std::string s;
    for (const char* entry : {"EdForm", "EdCheck", "EdValues", "EdOne", "EdAll", "EdRefs"})
      s += fieldtext_ticked(entry) ? '1' : '0';
    return s;
  };
  EXPECT_EQ(ticks(), "010010");
  struct Step {
    const char* entry;
    const char* after;
  };
  // EdForm, EdValues and EdRefs each flip their own tick. EdOne and EdAll exclude each other, and
  // choosing either also clears EdRefs: "111011" becomes "111100" on EdOne, and "111101" becomes
  // "111010" on EdAll.
  for (const Step s : {Step{"EdForm", "110010"}, Step{"EdValues", "111010"}, Step{"EdRefs", "111011"},
                       Step{"EdOne", "111100"}, Step{"EdRefs", "111101"}, Step{"EdAll", "111010"},
                       Step{"EdForm", "011010"}, Step{"EdOne", "011100"}}) {
    fieldtext_option_chosen(s.entry);
    EXPECT_EQ(ticks(), s.after) << s.entry;
  }
  EXPECT_EQ(fieldtext_title(), "Check for Qty");
  EXPECT_EQ(texteditor_text(editor()), "");
  // A new window of a kind keeps "one formula" and references, and sets
  // the kind's own bit afresh; opening on a field starts from nothing.
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextFormula).ok());
  // From "011100" the formula window drops EdCheck and EdValues, ticks EdForm and keeps EdOne.
  // Opening on a field below does not keep EdOne either and comes back to EdAll.
  EXPECT_EQ(ticks(), "100100");
  ASSERT_TRUE(fieldtext_open(frame_of("Qty")->field, false, 0, 0).ok());
  EXPECT_EQ(ticks(), "100010");
}

TEST_F(FieldText, FramesNoLongerShownAreNotWrittenInto) {
  select({"Qty"});
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextFormula).ok());
  // A view switch and back keeps the layout: the save goes through.
  ASSERT_TRUE(dbwin_switch_show(w_, 2).ok());
  ASSERT_TRUE(dbwin_switch_show(w_, 1).ok());
  retype("'Price' + 1");
  ASSERT_TRUE(press(kF3).ok());
  EXPECT_EQ(formula("Qty"), "'Price' + 1");

  // The window showing no layout any more (as while its layout is read
  // afresh): the bell, nothing written, the text kept unsaved.
  select({"Qty"});
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextFormula).ok());
  retype("'Price' + 2");
  WindowRecord* shown = w_->view->first_chain;
  w_->view->first_chain = nullptr;
  const int beeps = record_view_beeps();
  const Err e = press(kF3);
  // The chain is put back before anything is checked, because a failed assertion leaves the test
  // at once and the clean-up would then meet a window without its layout.
  w_->view->first_chain = shown;
  EXPECT_TRUE(e.is_status());
  EXPECT_EQ(record_view_beeps(), beeps + 1);
  ASSERT_NE(editor(), nullptr);
  EXPECT_EQ(texteditor_text(editor()), "'Price' + 2");
  EXPECT_TRUE(texteditor_modified(editor()));
  EXPECT_EQ(formula("Qty"), "'Price' + 1");
}

TEST_F(FieldText, ClosingTheDatabaseWindowClosesIt) {
  select({"Qty"});
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextFormula).ok());
  ASSERT_NE(editor(), nullptr);
  // The cast only makes an address that differs from w_. No DocumentWindow lies there, so the
  // close may compare the pointer but must not read through it.
  EXPECT_TRUE(fieldtext_close_for(reinterpret_cast<DocumentWindow*>(&boxes_), Err()).ok());
  ASSERT_NE(editor(), nullptr);  // another window's close leaves it
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  EXPECT_EQ(editor(), nullptr);
}

TEST_F(FieldText, Picture) {
  select({"Qty"});
  ASSERT_TRUE(fieldtext_open_kind(w_, kFieldTextFormula).ok());
  retype("If 'Sold' Then 0 Else 'Qty' * 'Price' EndIf");
  ASSERT_TRUE(editor_select_between(editor(), 9, 10).ok());
  // The layout is brought up to date and the waiting events are run before the grab, so that the
  // picture shows the text just set.
  ASSERT_TRUE(texteditor_layout_now(editor()).ok());
  QApplication::processEvents();
  // The window with its panes where they lie over it, under a caption
  // strip holding its title.
  const std::string path = std::string(QB_WINSHOTS) + "/field_text.png";
  // Each grab writes the window to `path` and reads it back, so the file is overwritten by every
  // pane in turn and holds the finished picture only after the last save. A window that cannot be
  // saved gives a null image.
  auto grab = [&](WindowHandle w) {
    HostWindow* host = window_host(w);
    EXPECT_NE(host, nullptr);
    if (!host || !host->save_image(path.c_str())) return QImage();
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
  };
  const WindowHandle w = texteditor_window(editor());
  const QImage main = grab(w);
  ASSERT_FALSE(main.isNull());
  const int caption = 24;
  QImage image(main.width(), main.height() + caption, QImage::Format_RGB32);
  image.fill(QColor(220, 220, 220));
  {
    // The painter lives in its own block so that it has finished with the image before the image
    // is saved.
    QPainter painter(&image);
    painter.drawImage(0, caption, main);
    const PixelRect at = window_host(w)->client_rect();
    for (WindowHandle p : {texteditor_browser_pane(editor()), texteditor_tool_pane(editor()),
                           texteditor_list_window(editor(), 0), texteditor_list_window(editor(), 1)}) {
      // A pane or list that the editor does not have at the moment is left out of the picture.
      if (!p || !window_host(p)) continue;
      const QImage pane = grab(p);
      const PixelRect r = window_host(p)->client_rect();
      // Both rectangles share one origin, so their difference places the pane within the main
      // window, moved down by the caption. With the main window at (100, 50) and a pane at (300,
      // 80), it is drawn at (200, 54).
      painter.drawImage(QPoint(r.left - at.left, r.top - at.top + caption), pane);
    }
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, image.width(), caption), Qt::AlignCenter,
                     QString::fromStdString(fieldtext_title()));
  }
  ASSERT_TRUE(image.save(QString::fromStdString(path)));
}

}  // namespace QB_FILE_NS
