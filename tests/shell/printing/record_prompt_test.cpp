// The "promptrecord" choice behind the store question: off, an edited
// record is stored without a word when the window moves on; on, "SaveCard"
// is asked and its three answers store, drop, or keep the window where it
// is with the record still being edited.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "desktop/core/wimp_calls.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "host/services/upcalls.h"
#include "layouts/model/layout_object.h"
#include "platform/qt/application.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/stock_database.h"
#include "render/graphics/desktop_services.h"
#include "shell/app/choices.h"
#include "support/record_window_fixture.h"

namespace QB_FILE_NS {

class RecordPrompt : public RecordWindowTest {
 protected:
  RecordPrompt() { answer_ = 0; }
  void SetUp() override {
    start_desktop();
    saved_ = record_choices();
    choices_install_readers();
  }
  void TearDown() override {
    close_windows();
    record_choices() = saved_;
    g_choices = ChoicesSettings();
  }
  // Types a new Qty into the first record; the frame keeps it pending.
  void type_qty(const char* text) {
    ASSERT_TRUE(texted_set_caret(w_, frame_of("Qty")->frame, 0).ok());
    EXPECT_TRUE(key(kKeyCtrlA).ok());
    for (const char* p = text; *p; ++p) EXPECT_TRUE(key(static_cast<unsigned char>(*p)).ok());
  }

  RecordChoices saved_;
};

TEST_F(RecordPrompt, TheChoiceDecidesWhetherSaveCardIsAskedAndItsAnswersAreKept) {
  struct Case {
    bool prompt;
    int answer;           // 0 store, 1 drop, 2 cancel
    bool asked;
    int status;           // of the move
    const char* shown;    // Item after the move
    const char* qty;      // the first record's Qty when read again
  };
  const Case cases[] = {
      {false, 0, false, 0, "Desk", "8"},
      {true, 0, true, 0, "Desk", "8"},
      {true, 1, true, 0, "Desk", "3"},
      {true, 2, true, 1, "Lamp", "8"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    open(make_stock_database(("record_prompt" + std::to_string(n++) + ".qb1").c_str()));
    g_choices.promptrecord = c.prompt;
    questions_.clear();
    answer_ = c.answer;
    type_qty("8");
    Err moved = dbwin_refresh(w_, kMoveNext);
    EXPECT_EQ(moved.status_code(), c.status) << moved.text();
    ASSERT_EQ(questions_.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(questions_[0], "Do you want to save your edited record?");
      EXPECT_EQ(buttons_.size(), 3u);
    }
    EXPECT_EQ(shown("Item"), c.shown);
    if (c.status == 1) {
      EXPECT_EQ(w_->view->editing, 1) << "cancel keeps the record being edited";
      EXPECT_EQ(shown("Qty"), "8");
      // Stored when asked again and answered "store".
      answer_ = 0;
      ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
    }
    ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
    EXPECT_EQ(shown("Qty"), c.qty);
    ASSERT_TRUE(dbwin_close(w_, Err()).ok());
    w_ = nullptr;
  }
}

}  // namespace QB_FILE_NS
