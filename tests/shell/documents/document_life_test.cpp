// The database document's life: File > Open shows record 1 in the frames
// of the first layout, the document holds its window, and cancelling the
// close question keeps both.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbwindows/views/document_window.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "host/services/upcalls.h"
#include "platform/qt/application.h"
#include "recordviews/stock_database.h"
#include "render/graphics/desktop_services.h"
#include "shell/documents/quillbase_doc.h"

namespace QB_FILE_NS {

class DocumentLife : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    old_ = set_question_box_hook([this](const std::string& m, const std::vector<std::string>&) {
      questions_.push_back(m);
      return answer_;
    });
    old_error_ = set_error_box_hook([](const std::string&) {});
  }
  void TearDown() override {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
    set_question_box_hook(old_);
    set_error_box_hook(old_error_);
  }
  std::string shown(DocumentWindow* w, const char* field) {
    for (WindowRecord* r = w->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (o->field && std::strcmp(field_name(o->field), field) == 0) return o->frame->text;
    return "?";
  }
  QuestionBoxHook old_;
  ErrorBoxHook old_error_;
  std::vector<std::string> questions_;
  int answer_ = -1;
};

TEST_F(DocumentLife, OpenShowsRecordOneAndCancellingTheCloseKeepsDocumentAndWindow) {
  const std::string path = make_stock_database("document_life.qb1");
  QuillbaseDoc* doc = nullptr;
  Err e = quillbase_doc_open(path.c_str(), -1, &doc);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_NE(doc, nullptr);
  DocumentWindow* w = dbwin_first();
  ASSERT_EQ(doc->window, w);
  EXPECT_EQ(w->document, doc);
  EXPECT_EQ(quillbase_doc_of(w), doc);
  EXPECT_EQ(shown(w, "Item"), "Lamp");
  EXPECT_EQ(shown(w, "Qty"), "3");

  // Unsaved layout changes: the question comes; cancelled, all stays.
  w->view->modified = 1;
  answer_ = -1;
  e = quillbase_doc_close(doc);
  EXPECT_EQ(e.status_code(), 1);
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_EQ(dbwin_first(), w);
  EXPECT_EQ(quillbase_doc_of(w), doc);
  EXPECT_EQ(doc->closing, 0);

  // Discarded: the window and the document go.
  answer_ = 1;
  const int before = quillbase_doc_count();
  EXPECT_TRUE(quillbase_doc_close(doc).ok());
  EXPECT_EQ(dbwin_first(), nullptr);
  EXPECT_EQ(quillbase_doc_count(), before - 1);
}

TEST_F(DocumentLife, AWindowClosedOnItsOwnTakesItsDocumentWithIt) {
  const std::string path = make_stock_database("document_life_own_close.qb1");
  const int before = quillbase_doc_count();
  QuillbaseDoc* doc = nullptr;
  ASSERT_TRUE(quillbase_doc_open(path.c_str(), -1, &doc).ok());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(quillbase_doc_count(), before + 1);

  // Closed by the window's own command, not through the document.
  ASSERT_TRUE(dbwin_close(dbwin_first(), Err()).ok());
  EXPECT_EQ(quillbase_doc_count(), before);

  // A window opened next, even at the freed window's address, has only
  // its own document.
  QuillbaseDoc* next = nullptr;
  ASSERT_TRUE(quillbase_doc_open(path.c_str(), -1, &next).ok());
  EXPECT_EQ(quillbase_doc_of(dbwin_first()), next);
  EXPECT_TRUE(quillbase_doc_close(next, false).ok());
  EXPECT_EQ(quillbase_doc_count(), before);
}

}  // namespace
