// The file dialogue of a database window's Save box: Save As proposes a
// ".qb1" name and offers a template, the Export list saves in its forms,
// other files are offered as they are.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbwindows/files/db_save.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "platform/common_dialogs.h"
#include "platform/modal_run.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/app/application.h"
#include "shell/documents/quillbase_doc.h"
#include "shell/dialogues/save_box.h"
#include "shell/dialogues/save_dialogue.h"
#include "shell/printing/text_report.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// Holds the save dialogue's exporting switch for one scope. The switch lives outside the object,
// so the destructor clears it even when an ASSERT leaves the test early. It sets false rather than
// the earlier value, so a nested one would end the outer one's exporting too.
struct Exporting {
  explicit Exporting(bool on) { save_dialogue_set_exporting(on); }
  ~Exporting() { save_dialogue_set_exporting(false); }
};

// Joins a filter's description and pattern with a space, so "CSV file" and "*.csv" give "CSV file
// *.csv". The request's order is kept, so comparing the lists checks the order of the filters too.
std::vector<std::string> descriptions(const FileDialogueRequest& r) {
  std::vector<std::string> out;
  for (const FileFilter& f : r.filters) out.push_back(f.description + " " + f.pattern);
  return out;
}

// Runs the setup on a fresh request per row. The export form needs both the switch and the
// database writer: with the switch on, db_save_csv still gets "Save as:" and the ".qb1" name.
TEST(SaveDialogue, TitleFiltersAndNameByWhatIsSaved) {
  const struct {
    const char* what;
    int32_t type;
    bool exporting;
    SaveBoxWriter writer;
    const char* title;
    const char* name;
    std::vector<std::string> filters;
    const char* extension;
  } cases[] = {
      {"save as", 0xC27, false, db_save_database, "Save as:", "/d/Sales.qb1",
       {"Quillbase file *.qb1", "Quillbase template *.qb1", "All files *.*"}, "qb1"},
      {"export", 0xC27, true, db_save_database, "Export as:", "",
       {"Quillbase file *.qb1", "CSV file *.csv", "Tab file *.txt", "Draft report *.txt", "Draw file *.aff",
        "Windows Metafile *.wmf", "Placeable Metafile *.wmf", "Enhanced Metafile *.emf", "Graph file *.gr1",
        "All files *.*"},
       ""},
      {"exporting, not the database save", 0xC27, true, db_save_csv, "Save as:", "/d/Sales.qb1",
       {"Quillbase file *.qb1", "Quillbase template *.qb1", "All files *.*"}, "qb1"},
      {"CSV", 0xDFE, false, db_save_csv, "Title", "/d/Sales.txt", {"All files *.*"}, ""},
  };
  for (const auto& c : cases) {
    Exporting exporting(c.exporting);
    FileDialogueRequest r;
    // Starting values that show what the setup changes: the CSV row expects both back untouched,
    // Save As turns "Sales.txt" into "Sales.qb1", and exporting empties the name.
    r.title = "Title";
    r.file_name = "/d/Sales.txt";
    save_dialogue_setup(&r, c.type, save_dialogue_proc(c.writer));
    EXPECT_EQ(r.title, c.title) << c.what;
    EXPECT_EQ(r.file_name, c.name) << c.what;
    EXPECT_EQ(descriptions(r), c.filters) << c.what;
    EXPECT_EQ(r.default_extension, c.extension) << c.what;
  }
}

// The index counts filters from 1, in the order the setup lists them: while exporting, 2 is the
// CSV file and 10 is "All files", which keeps the database save. Rows 3 and 4 share type 0xFFF, so
// only the writer tells them apart. In the last row the type is not 0xC27, and index 2 changes
// nothing.
TEST(SaveDialogue, TheChosenFilterTurnsTheSave) {
  const struct {
    bool exporting;
    int32_t type;
    int index;
    int32_t saved_type;
    SaveBoxWriter writer;
  } cases[] = {
      {false, 0xC27, 1, 0xC27, db_save_database},
      {false, 0xC27, 2, 0xC29, db_save_database_template},
      {false, 0xC27, 3, 0xC27, db_save_database},
      {true, 0xC27, 2, 0xDFE, db_save_csv},
      {true, 0xC27, 3, 0xFFF, db_save_text},
      {true, 0xC27, 4, 0xFFF, text_report_save},
      {true, 0xC27, 5, 0xAFF, db_save_draw},
      {true, 0xC27, 6, 0x1666D77, db_save_wmf},
      {true, 0xC27, 7, 0x3666D77, db_save_placeable_wmf},
      {true, 0xC27, 8, 0x1666D65, db_save_emf},
      {true, 0xC27, 9, 0xC28, db_save_graph_data},
      {true, 0xC27, 10, 0xC27, db_save_database},
      {false, 0xDFE, 2, 0xDFE, db_save_database},
  };
  for (const auto& c : cases) {
    Exporting exporting(c.exporting);
    // Type and writer go in as the job's own and come back as the filter's, so a filter that turns
    // nothing leaves these values standing.
    int32_t type = c.type;
    SaveProc save = save_dialogue_proc(db_save_database);
    SendProc send = nullptr;
    save_dialogue_answer(c.index, &type, &save, &send);
    EXPECT_EQ(type, c.saved_type) << c.exporting << " " << c.index;
    EXPECT_EQ(save, save_dialogue_proc(c.writer)) << c.exporting << " " << c.index;
  }
  // Writers of no row of their own run the job's writer.
  EXPECT_NE(save_dialogue_proc(nullptr), save_dialogue_proc(db_save_database));
}

// Through the Save box: Save As proposes the name with ".qb1", offers the
// template, and the template filter saves a template.
TEST(SaveDialogue, SaveAsOffersATemplate) {
  qt_application();
  render_install_desktop_services();
  set_host_window_factory(nullptr);
  // Templates stay loaded for the whole process, so they are loaded only if an earlier test has
  // not done so.
  Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
  ASSERT_TRUE(loaded.ok()) << loaded.text();
  if (!template_named("SaveBox")) {
    ASSERT_TRUE(templates_load_all(1).ok());
  }
  TestDir dir("save_dialogue");
  const std::string csv = dir.path("people.csv");
  std::ofstream(csv) << "Name,Town\nAnn,Leeds\n";
  const std::string path = dir.path("People.qb1");
  // The tool's error output is joined to its normal output, so a failed import shows its reason in
  // the assertion below.
  const ToolRun made = run_tool(std::string(QB_QBTOOL) + " import " + csv + " " + path + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.out;
  ASSERT_TRUE(quillbase_doc_open(path.c_str(), -1).ok());
  DocumentWindow* w = dbwin_first();
  ASSERT_NE(w, nullptr);
  const ShellServices before = shell_services();
  shell_install_save_dialogue();
  // The script captures nothing, so whatever it shares with the test needs static storage.
  static std::string title, proposed, folder, target;
  static QStringList filters;
  target = dir.path("Blank.qb1");
  set_modal_script([](ModalSession& session) {
    ASSERT_EQ(session.kind(), ModalKind::kFileDialogue);
    // With another kind of widget the title, filters and folder stay empty, and the checks after
    // the run fail.
    if (auto* d = qobject_cast<QFileDialog*>(session.widget())) {
      title = d->windowTitle().toStdString();
      filters = d->nameFilters();
      folder = d->directory().absolutePath().toStdString();
    }
    // Read before set_file_name puts the target in its place.
    proposed = session.file_name();
    // Counted from 1, so this is filters[1] below, the template.
    session.select_filter(2);
    session.set_file_name(target);
    session.accept();
  });
  const Err e = appmenu_save_box(w, "SaveData", true);
  // Script and services are put back before the first ASSERT on the result, since a failing ASSERT
  // returns at once and would leave them to later tests.
  set_modal_script(nullptr);
  set_shell_services(before);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(title, "Save as:");
  // The file's own name, in its own folder.
  EXPECT_EQ(proposed, "People.qb1");
  EXPECT_EQ(folder, dir.root());
  // Must be an ASSERT, as the next line indexes the list.
  ASSERT_EQ(filters.size(), 3);
  EXPECT_TRUE(filters[1].startsWith("Quillbase template")) << filters[1].toStdString();
  // A template keeps the tables, not the records.
  const ToolRun records = run_tool(std::string(QB_QBTOOL) + " records " + target + " people 2>&1");
  // The missing "Ann" proves something only if the tool could read the table, so its status is
  // checked as well.
  EXPECT_EQ(records.status, 0) << records.out;
  EXPECT_EQ(records.out.find("Ann"), std::string::npos) << records.out;
  // The guard ends the loop after 16 rounds should a close leave its window in place.
  for (int guard = 0; dbwin_first() && guard < 16; ++guard) {
    if (QuillbaseDoc* doc = quillbase_doc_of(dbwin_first())) quillbase_doc_close(doc, false).ignore();
    else dbwin_close(dbwin_first(), Err()).ignore();
  }
  window_delete_all();
}

// The shell's own services, installed later at start-up, keep the save
// dialogue installed before them.
TEST(SaveDialogue, StaysInstalledWithTheShellsServices) {
  const ShellServices before = shell_services();
  shell_install_save_dialogue();
  app_install_shell_hooks();
  // Compares the hooks by address, after the shell's services went in second. These are EXPECTs,
  // so the restore below is reached even when one fails.
  EXPECT_EQ(shell_services().filedlg_save_setup, &save_dialogue_setup);
  EXPECT_EQ(shell_services().filedlg_save_answer, &save_dialogue_answer);
  set_shell_services(before);
}

}  // namespace QB_FILE_NS
