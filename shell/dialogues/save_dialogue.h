// The file dialogue of a database window's Save box: its title, filter
// list and proposed name by the file type saved, and what the filter the
// user chose turns the save into.
//
// For a database or template (&C27, &C29): while exporting (the Export
// command) a database save asks "Export as:" with an empty name and the
// export list (database, CSV, tab, draft report, Draw, the three
// metafiles, graph, all files), whose entries 2 to 9 save in those forms;
// otherwise "Save as:", the name given ".qb1" in place of another
// extension (shell/documents/document_dialogues.h), the default extension "qb1" and
// the list database, template, all files, whose entry 2 saves a template.
// Other file types are offered as all files and saved as they are.
//
// The save procedures take a SaveBoxJob as their reference.
#pragma once

#include <cstdint>

#include "desktop/core/shell_services.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
struct FileDialogueRequest;

namespace qb::shell {

using SaveBoxWriter = Err (*)(const char* name, DocumentWindow* window, int32_t existing_type);

// What a Save box saves: the window, and the writer its entry chose.
struct SaveBoxJob {
  DocumentWindow* window = nullptr;
  SaveBoxWriter writer = nullptr;
};

// The dialogue's save procedure for a writer (each writer of the table
// below has one of its own, so that the answer can tell them apart; any
// other calls the job's writer).
SaveProc save_dialogue_proc(SaveBoxWriter writer);

void save_dialogue_setup(FileDialogueRequest* request, int32_t file_type, SaveProc save);
void save_dialogue_answer(int32_t filter_index, int32_t* file_type, SaveProc* save, SendProc* send);

// The filter the user chose in the last file dialogue (1 the first; 0
// when it was cancelled), then the word -1 that follows it.
void save_dialogue_store_filter_index(int32_t index);
const int32_t* save_dialogue_filter_index();

// Set while the Export command runs its Save As.
void save_dialogue_set_exporting(bool exporting);

// Makes these the desktop's file dialogue parts; once at start-up.
void shell_install_save_dialogue();

}  // namespace qb::shell
