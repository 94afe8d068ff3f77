// The error list window: entries by source kind, replacing and removing
// them, clicks on rows and on the pane, and a picture of the window
// (winshots/errorlist.png in the build tree) checked at a few pixels
// (exact colours: tolerance 0).
#include <gtest/gtest.h>

#include <QPainter>

#include <cstdio>
#include <string>

#include "fields/field_desc.h"
#include "language/compiler/error_list.h"
#include "language/windows/error_list_window.h"
#include "widget_support.h"

namespace QB_FILE_NS {

// Where the source opener was asked to go.
struct Opened {
  // Counts the calls and keeps a copy of the last record, so a test can tell "not opened" from
  // "opened with the wrong entry".
  int calls = 0;
  ErrorListRecord record;
};
// Global because the opener callback gets no argument that could carry test state; SetUp resets it
// for each test.
Opened g_opened;

Err record_opening(const ErrorListRecord& r) {
  ++g_opened.calls;
  g_opened.record = r;
  return Err();
}

// All faults share one error number, so the tests tell them apart by their text.
Err fault(const char* text) { return Err::block(0x81A0A, text); }

// Each test gets a fresh table with two text fields, the window installed and a recording opener
// in place of the real one.
class ErrorListWindowTest : public testsupport::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    errlist_window_install();
    old_opener_ = errlist_set_opener(record_opening);
    g_opened = Opened{};
    ASSERT_FALSE(fieldlist_new(&table_));
    a_ = add("Price");
    b_ = add("Total");
  }
  // The list is cleared first, since its entries refer to fields that are freed with the table
  // further down.
  void TearDown() override {
    errlist_clear();
    errlist_set_opener(old_opener_);
    errlist_set_reporter(nullptr);
    EXPECT_FALSE(fieldlist_free(table_, Err()));
    WidgetTest::TearDown();
  }
  // The table owns the new field, so callers never free it themselves. This helper returns a value
  // and therefore uses EXPECT; gtest's ASSERT macros need a void function.
  FieldDesc* add(const char* name) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(table_, &f));
    f->type = f->result_type = kTypeText;
    EXPECT_FALSE(field_set_name(f, name));
    return f;
  }
  // Lets pending Qt events run, so that the window is laid out before a test clicks in it or takes
  // its picture.
  static void refresh() { QApplication::processEvents(); }

  TableDesc* table_ = nullptr;
  FieldDesc *a_ = nullptr, *b_ = nullptr;
  ErrorSourceOpener old_opener_ = nullptr;
  // Only the addresses matter: they serve as the scripts' identities, and the values are not used.
  int script_one_ = 0, script_two_ = 0;  // object keys of two scripts
};

TEST_F(ErrorListWindowTest, AFaultyFormulaIsListedAndGoesWithItsWindowWhenCompiledClean) {
  // The compilers' reporter: the error is listed and still returned.
  EXPECT_FALSE(errlist_report_field(fault("Missing )"), a_, 0, 3, 7));
  EXPECT_EQ(errlist_source_count(), 1);
  // This has to be an ASSERT, because the record fetched next is read through a pointer.
  ASSERT_EQ(errlist_entry_count(kErrListFieldFormula), 1);
  const ErrorListRecord* r = errlist_entry(kErrListFieldFormula, 0);
  EXPECT_STREQ(r->error.errmess, "Missing )");
  EXPECT_EQ(r->start, 3u);
  EXPECT_EQ(r->end, 7u);
  EXPECT_NE(errlist_window(), 0);
  EXPECT_NE(errlist_pane(), 0);

  // A clean report of another item, or of no listed kind, changes nothing.
  EXPECT_FALSE(errlist_report_field(Err(), b_, 0, 0, 0));
  EXPECT_FALSE(errlist_report_script(Err(), &script_one_, 0, 0));
  EXPECT_EQ(errlist_entry_count(kErrListFieldFormula), 1);

  // A report without an error, for the same field and formula, is what removes an entry; the
  // positions passed with it don't matter.
  EXPECT_FALSE(errlist_report_field(Err(), a_, 0, 0, 0));
  EXPECT_EQ(errlist_source_count(), 0);
  EXPECT_EQ(errlist_window(), 0) << "the last entry takes the window";
  EXPECT_EQ(errlist_pane(), 0);
}

// An entry is identified by the base field and the formula number, here 0 for the default and 1
// for the check. Two faulty formulas of one field are thus two entries under one source.
TEST_F(ErrorListWindowTest, OneEntryPerFormulaOfAFieldAndOfItsBaseField) {
  errlist_report_field(fault("Bad default"), a_, 0, 0, 1);
  errlist_report_field(fault("Bad check"), a_, 1, 0, 1);
  EXPECT_EQ(errlist_source_count(), 1);
  EXPECT_EQ(errlist_entry_count(kErrListFieldFormula), 2);

  // A field showing the same base field is the same item.
  b_->source = a_;
  errlist_report_field(fault("Bad default again"), b_, 0, 2, 5);
  ASSERT_EQ(errlist_entry_count(kErrListFieldFormula), 2);
  EXPECT_STREQ(errlist_entry(kErrListFieldFormula, 0)->error.errmess, "Bad default again");
  EXPECT_STREQ(errlist_entry(kErrListFieldFormula, 1)->error.errmess, "Bad check");
  b_->source = nullptr;

  // Freeing a field reports both its formulas clean.
  FieldServices& services = field_services();
  const auto old = services.errlist_remove_field;
  // The field code reaches the error list through this hook. The old value is kept and put back,
  // since the services are shared by the whole process.
  services.errlist_remove_field = errlist_remove_field;
  FieldDesc* gone = add("Gone");
  errlist_report_field(fault("Doomed"), gone, 1, 0, 1);
  EXPECT_EQ(errlist_entry_count(kErrListFieldFormula), 3);
  // This frees a_, b_ and the new field together, so all three entries must go. The two members
  // dangle from here on and aren't used again.
  EXPECT_FALSE(fieldlist_free(table_, Err()));
  // TearDown frees table_ once more, so it needs a valid table.
  ASSERT_FALSE(fieldlist_new(&table_));
  services.errlist_remove_field = old;
  EXPECT_EQ(errlist_entry_count(kErrListFieldFormula), 0);
  EXPECT_EQ(errlist_window(), 0);
}

TEST_F(ErrorListWindowTest, ASecondErrorOfAScriptReplacesItsEntryInPlace) {
  errlist_report_script(fault("First"), &script_one_, 0, 4);
  errlist_report_script(fault("Other"), &script_two_, 1, 2);
  // The first script's entry keeps index 0 and takes the new text and range; it doesn't move
  // behind the second script's.
  errlist_report_script(fault("Second"), &script_one_, 5, 9);
  ASSERT_EQ(errlist_entry_count(kErrListScript), 2);
  EXPECT_STREQ(errlist_entry(kErrListScript, 0)->error.errmess, "Second");
  EXPECT_EQ(errlist_entry(kErrListScript, 0)->start, 5u);
  EXPECT_STREQ(errlist_entry(kErrListScript, 1)->error.errmess, "Other");

  // Sources stay in the order of their first report.
  errlist_report_field(fault("Field"), a_, 0, 0, 1);
  EXPECT_EQ(errlist_source_kind(0), kErrListScript);
  EXPECT_EQ(errlist_source_kind(1), kErrListFieldFormula);
  // When both scripts are clean their source disappears and the field source moves up from 1 to 0.
  // One entry is left, so the window stays.
  errlist_report_script(Err(), &script_one_, 0, 0);
  errlist_report_script(Err(), &script_two_, 0, 0);
  EXPECT_EQ(errlist_source_kind(0), kErrListFieldFormula);
  EXPECT_NE(errlist_window(), 0);
}

TEST_F(ErrorListWindowTest, ClicksSelectAndOpenEntriesButNotHeaders) {
  errlist_report_field(fault("Bad default"), a_, 0, 2, 6);
  errlist_report_script(fault("Bad script"), &script_one_, 10, 14);
  refresh();
  const WindowHandle w = errlist_window();
  int32_t header = 0, entry = 0, top = 0;
  errlist_row_layout(&header, &entry, &top);
  // Rows run downwards from top, so y falls. With a header of 40, an entry of 60 and top at 0, the
  // middles are -70 for the field row, -120 for the second header and -170 for the script row.
  const int32_t field_row = top - header - entry / 2;
  const int32_t script_header = top - header - entry - header / 2;
  const int32_t script_row = top - 2 * header - entry - entry / 2;

  process(click(w, -1, 100, top - header / 2, 4));
  EXPECT_EQ(g_opened.calls, 0) << "a double click on a header does nothing";
  process(click(w, -1, 100, script_header, 4));
  EXPECT_EQ(g_opened.calls, 0);

  // Codes 256 and 1024 select a row without opening it, while 4 and 1, further down, open the
  // entry.
  process(click(w, -1, 100, field_row, 256));
  ASSERT_NE(errlist_selected(), nullptr);
  EXPECT_EQ(errlist_selected()->object, a_);
  process(click(w, -1, 100, script_row, 1024));
  EXPECT_EQ(errlist_selected()->key, &script_one_);
  EXPECT_EQ(g_opened.calls, 0);

  process(click(w, -1, 100, script_row, 4));
  ASSERT_EQ(g_opened.calls, 1);
  EXPECT_EQ(g_opened.record.kind, kErrListScript);
  EXPECT_EQ(g_opened.record.key, &script_one_);
  EXPECT_EQ(g_opened.record.start, 10u);
  EXPECT_EQ(g_opened.record.end, 14u);
  process(click(w, -1, 100, field_row, 1));
  ASSERT_EQ(g_opened.calls, 2);
  EXPECT_EQ(g_opened.record.object, a_);
  EXPECT_EQ(g_opened.record.variant, 0);

  // Removing the selected entry clears the selection.
  errlist_report_field(Err(), a_, 0, 0, 0);
  // With the field's source gone, the script's header and entry have moved up to the top, so the
  // click uses the first row's position.
  process(click(w, -1, 100, top - header - entry / 2, 256));  // now the script's entry
  ASSERT_NE(errlist_selected(), nullptr);
  errlist_report_script(Err(), &script_one_, 0, 0);
  EXPECT_EQ(errlist_selected(), nullptr);
}

TEST_F(ErrorListWindowTest, ThePaneClearsAndTheCloseIconClears) {
  errlist_report_field(fault("One"), a_, 0, 0, 1);
  refresh();
  process(click(errlist_pane(), 0, 20, -20, 4));
  EXPECT_EQ(errlist_source_count(), 1) << "only icon 1 clears";
  process(click(errlist_pane(), 1, 900, -20, 4));
  EXPECT_EQ(errlist_source_count(), 0);
  EXPECT_EQ(errlist_window(), 0);

  errlist_report_field(fault("Two"), a_, 0, 0, 1);
  WimpEvent close;
  close.word[0] = wimp::kCloseWindow;
  // The handle is asked for again, because clearing the list took the earlier window away and the
  // new report made another.
  close.word[1] = errlist_window();
  process(close);
  EXPECT_EQ(errlist_window(), 0);
  EXPECT_EQ(errlist_source_count(), 0);
}

TEST_F(ErrorListWindowTest, APictureOfTwoSourcesAndASelection) {
  errlist_report_field(fault("Unknown name 'Prise'"), a_, 0, 0, 5);
  errlist_report_field(fault("A check must give Yes or No"), a_, 1, 0, 5);
  errlist_report_script(fault("Missing EndIf"), &script_one_, 20, 25);
  const WindowHandle w = errlist_window();
  int32_t header = 0, entry = 0, top = 0;
  errlist_row_layout(&header, &entry, &top);
  refresh();
  process(click(w, -1, 100, top - header - entry - entry / 2, 256));  // the check formula's row
  refresh();

  const std::string path = shots() + "/errorlist.png";
  QImage image = picture(w, path);
  ASSERT_FALSE(image.isNull());
  // The pane is a window of its own and needs its own picture. The file is removed because just
  // the combined image is kept.
  const QImage pane = picture(errlist_pane(), path + ".pane.png");
  std::remove((path + ".pane.png").c_str());
  {
    // The inner block ends the painter before the image is saved; an image shouldn't be used
    // elsewhere while it is being painted on.
    QPainter painter(&image);
    painter.drawImage(QPoint(0, 0), pane);
  }
  image.save(QString::fromStdString(path));

  // The work area is white; the selected row's background is inverted.
  const int32_t plain_row = top - header - 6, selected_row = top - header - entry - 6;
  EXPECT_EQ(rgb(image, 990, plain_row), desktop(0));
  EXPECT_NE(rgb(image, 990, selected_row), desktop(0));
  // This is the script's row, found below the first header, two formula rows and the second
  // header. It must be white, which shows that the inversion stops at the selected row.
  EXPECT_EQ(rgb(image, 990, top - header - 2 * entry - header - 6), desktop(0)) << "below the selection";
}

}  // namespace
