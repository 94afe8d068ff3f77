/*
 * Shapes the file dialogue of a save and turns the filter picked there into the writer that runs.
 * The setup step fills in the title, name and filter list; the answer step maps the filter's place
 * in that list to a file type and a save procedure, so both must keep the same order. Both tell an
 * export from a plain save by one shared flag and by comparing the procedure's address. The last
 * filter index stored is kept here for callers to read.
 */
#include "shell/dialogues/save_dialogue.h"

#include "dbwindows/files/db_save.h"
#include "platform/common_dialogs.h"
#include "shell/documents/document_dialogues.h"
#include "shell/printing/text_report.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kDatabase = 0xC27, kTemplate = 0xC29;

bool g_exporting = false;  // the Export command's Save As is running

// The writer is part of the instantiation, so each row's function has its own type-checked W and
// ignores the job's writer. The answer can therefore swap procedures while the reference stays the
// same job.
template <SaveBoxWriter W>
Err write_with(const char* path, void* reference, int) {
  return W(path, static_cast<SaveBoxJob*>(reference)->window, 0);
}

// Serves writers that have no row in kRows, so here the job's writer decides what is written. A
// null writer writes nothing and still reports success.
Err write_job(const char* path, void* reference, int) {
  const SaveBoxJob* job = static_cast<const SaveBoxJob*>(reference);
  return job->writer ? job->writer(path, job->window, 0) : Err();
}

struct Row {
  SaveBoxWriter writer;
  SaveProc proc;
};

template <SaveBoxWriter W>
constexpr Row row() {
  return {W, write_with<W>};
}

const Row kRows[] = {
    row<db_save_database>(),   row<db_save_database_template>(), row<db_save_csv>(),
    row<db_save_text>(),       row<text_report_save>(),          row<db_save_draw>(),
    row<db_save_wmf>(),        row<db_save_placeable_wmf>(),     row<db_save_emf>(),
    row<db_save_graph_data>(),
};

// The export list's writers, from its second entry.
const SaveBoxWriter kExportWriters[] = {db_save_csv, db_save_text, text_report_save,  db_save_draw,
                                        db_save_wmf, db_save_placeable_wmf, db_save_emf, db_save_graph_data};

bool is_database_save(SaveProc save) { return save == save_dialogue_proc(db_save_database); }

}  // namespace

SaveProc save_dialogue_proc(SaveBoxWriter writer) {
  for (const Row& r : kRows)
    if (r.writer == writer) return r.proc;
  return write_job;
}

void save_dialogue_set_exporting(bool exporting) { g_exporting = exporting; }

void save_dialogue_setup(FileDialogueRequest* request, int32_t file_type, SaveProc save) {
  if (file_type != kDatabase && file_type != kTemplate) {
    if (request->filters.empty()) request->filters.push_back({"All files", "*.*"});
    return;
  }
  if (g_exporting && is_database_save(save)) {
    request->title = "Export as:";
    request->file_name.clear();
    request->filters = {{"Quillbase file", "*.qb1"},     {"CSV file", "*.csv"},
                        {"Tab file", "*.txt"},           {"Draft report", "*.txt"},
                        {"Draw file", "*.aff"},          {"Windows Metafile", "*.wmf"},
                        {"Placeable Metafile", "*.wmf"}, {"Enhanced Metafile", "*.emf"},
                        {"Graph file", "*.gr1"},         {"All files", "*.*"}};
    return;
  }
  request->title = "Save as:";
  request->file_name = save_as_proposed_name(request->file_name);
  request->default_extension = "qb1";
  request->filters = {{"Quillbase file", "*.qb1"}, {"Quillbase template", "*.qb1"}, {"All files", "*.*"}};
}

void save_dialogue_answer(int32_t filter_index, int32_t* file_type, SaveProc* save, SendProc*) {
  if (*file_type != kDatabase && *file_type != kTemplate) return;
  const bool exporting = g_exporting && is_database_save(*save);
  const int32_t type = save_dialog_type(*file_type, filter_index, exporting);
  if (type == *file_type) return;
  *file_type = type;
  // Filter 1 is the database itself, so the writers start at filter 2: filter 4, the draft report,
  // takes element 4 - 2 = 2, text_report_save. Some filters share a pattern such as *.txt, so the
  // place decides and not the extension. Only 2 to 9 fit the eight writers.
  if (exporting)
    *save = save_dialogue_proc(kExportWriters[filter_index - 2]);
  else
    *save = save_dialogue_proc(db_save_database_template);
}

namespace {
int32_t g_filter_index[2] = {0, -1};
}  // namespace

void save_dialogue_store_filter_index(int32_t index) {
  g_filter_index[0] = index;
  g_filter_index[1] = -1;
}

const int32_t* save_dialogue_filter_index() { return g_filter_index; }

void shell_install_save_dialogue() {
  // Starts from the services already set, so that only these three entries change.
  ShellServices s = shell_services();
  s.filedlg_save_setup = save_dialogue_setup;
  s.filedlg_save_answer = save_dialogue_answer;
  s.filedlg_store_filter_index = save_dialogue_store_filter_index;
  set_shell_services(s);
}

}  // namespace qb::shell
