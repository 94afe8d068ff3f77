// A CSV export from the program's own CSV box on a disc that fills: at
// every write of the export, and part way through writes, the file it was
// to replace keeps every byte, the error is shown, nothing is left beside
// it, the box stays open for another try and the window keeps its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/window.h"
#include "host/services/upcalls.h"
#include "platform/fault_fs.h"
#include "platform/modal_run.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/documents/quillbase_doc.h"
#include "shell/dialogues/save_box.h"
#include "shell/dialogues/save_box_fields.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  EXPECT_FALSE(fs_posix()->list_dir(dir, &names));
  return {names.begin(), names.end()};
}

class CsvExportFullDisc : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    if (!template_named("SaveBox2")) { ASSERT_TRUE(templates_load_all(1).ok()); }
    // Enough records for the export to take many writes.
    const std::string csv = dir_.path("people.csv");
    {
      std::ofstream out(csv);
      out << "Name,Town\n";
      for (int i = 0; i < 3000; ++i) out << "Person number " << i << ",Town of " << (i * 7919 % 1000) << "\n";
    }
    const std::string db = dir_.path("People.qb1");
    const ToolRun made = run_tool(std::string(QB_QBTOOL) + " import " + csv + " " + db + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    ASSERT_TRUE(quillbase_doc_open(db.c_str(), -1).ok());
    w_ = dbwin_first();
    ASSERT_NE(w_, nullptr);
    old_errors_ = set_error_box_hook([this](const std::string& text) { shown_.push_back(text); });
    // An export over a file that is there asks first; the answer is Yes.
    old_questions_ = set_question_box_hook([this](const std::string& text, const std::vector<std::string>&) {
      asked_.push_back(text);
      return 0;
    });
  }
  void TearDown() override {
    set_error_box_hook(old_errors_);
    set_question_box_hook(old_questions_);
    set_modal_script(nullptr);
    save_box_fields_close().ignore();
    for (int guard = 0; dbwin_first() && guard < 16; ++guard) {
      if (QuillbaseDoc* doc = quillbase_doc_of(dbwin_first())) quillbase_doc_close(doc, false).ignore();
      else dbwin_close(dbwin_first(), Err()).ignore();
    }
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
  }
  // Return in the box's name: the file dialogue answers with `target_`.
  void press_return() {
    static std::string target;
    target = target_;
    set_modal_script([](ModalSession& session) {
      session.set_file_name(target);
      session.accept();
    });
    WimpEvent e;
    e.word[0] = wimp::kKeyPressed;
    e.word[4] = save_box_fields_window();
    e.word[5] = kSaveBoxName;
    e.word[7] = 13;
    int claimed = 0;
    EXPECT_TRUE(save_box_fields_event(&e, nullptr, &claimed).ok());
    EXPECT_EQ(claimed, 1);
  }

  TestDir dir_{"csv_full_disc"};
  DocumentWindow* w_ = nullptr;
  std::string target_;
  std::vector<std::string> shown_;
  std::vector<std::string> asked_;
  ErrorBoxHook old_errors_;
  QuestionBoxHook old_questions_;
};

TEST_F(CsvExportFullDisc, EveryWriteFailingLeavesTheOldFileShowsTheErrorAndLeavesNothingBeside) {
  const std::string window_name = w_->view->file_name;
  FaultFs fault;
  FileSystem* old = fs_install(&fault);
  // A first export, whole, tells how many writes and bytes an export takes.
  target_ = dir_.path("probe.csv");
  ASSERT_TRUE(appmenu_save_box(w_, "SaveCSV", true).ok());
  const int writes_before = fault.calls(FsOp::kWrite);
  press_return();
  const int writes = fault.calls(FsOp::kWrite) - writes_before;
  const size_t bytes = file_bytes(target_).size();
  EXPECT_EQ(save_box_fields_window(), 0) << "a file written closes the box";
  ASSERT_TRUE(shown_.empty()) << shown_.front();
  ASSERT_GT(bytes, 100000u);
  ASSERT_GE(writes, 1);

  target_ = dir_.path("people.out.csv");
  std::ofstream(target_, std::ios::binary) << "The file that was here before,\r\nkept to the byte\r\n";
  const std::string before = file_bytes(target_);
  const std::set<std::string> names = names_in(dir_.root());
  ASSERT_TRUE(appmenu_save_box(w_, "SaveCSV", true).ok());
  const WindowHandle box = save_box_fields_window();
  ASSERT_NE(box, 0);
  auto check_failed = [&](const std::string& what) {
    ASSERT_EQ(shown_.size(), 1u) << what << ": the error is shown once";
    // Every failure here is a disc without room, whichever call met it.
    EXPECT_EQ(shown_[0], "Disc full") << what;
    shown_.clear();
    EXPECT_EQ(file_bytes(target_), before) << what;
    EXPECT_EQ(names_in(dir_.root()), names) << what << ": nothing left beside the file";
    EXPECT_EQ(save_box_fields_window(), box) << what << ": the box stays for another try";
    EXPECT_EQ(std::string(w_->view->file_name), window_name) << what;
  };
  // Each write in turn finds the disc full.
  for (int skip = 0; skip < writes; ++skip) {
    fault.fail_nth(FsOp::kWrite, skip, ENOSPC);
    press_return();
    fault.clear_faults();
    check_failed("write " + std::to_string(skip));
  }
  // The disc fills part way through a write: what fits is written first.
  for (int part = 0; part < 16; ++part) {
    fault.set_space_left(bytes * size_t(part) / 16 + size_t(part % 3));
    press_return();
    fault.clear_faults();
    check_failed("space " + std::to_string(part));
  }
  // With room again the export replaces the file and the box closes.
  press_return();
  EXPECT_TRUE(shown_.empty());
  // Each try over the file that was there asked before writing.
  ASSERT_FALSE(asked_.empty());
  EXPECT_EQ(asked_.back(), "Do you want to overwrite the existing file?");
  EXPECT_EQ(save_box_fields_window(), 0);
  EXPECT_EQ(file_bytes(target_), file_bytes(dir_.path("probe.csv")));
  EXPECT_EQ(names_in(dir_.root()), names);
  fs_install(old);
}

}  // namespace QB_FILE_NS
