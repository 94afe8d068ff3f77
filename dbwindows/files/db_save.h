// Saving a database window: as a database file (under a new name, or into
// an existing database), as a database template, or as the records of its
// current table exported as CSV, tab-separated text or graph data, or its
// page picture of the current record as a Draw file or a metafile.
//
// Every entry runs the same flow (db_save_setup): the name is expanded,
// db_save_check refuses a directory ("isadir") and picks the question to
// ask before an existing file is written over ("que4" for a database when
// the entry merges, "que7" otherwise, a save-as or export included: a file
// that exists is never replaced unasked; only when the user's overwrite
// choice is on, and never for the window's own file, which a save keeps
// whole), and db_save_dispatch writes.
//
// Nothing that is replaced is lost before the new data is whole: a file
// written anew (save-as, an export, a save over a file of another type) is
// written beside the target under a temporary name (view_temp_name) and
// renamed over the target only when every write succeeded; on failure the
// temporary file is removed and the target is byte for byte what it was.
// A database file that is replaced is first suspended
// (dbwindows/views/window_suspend.h): its windows give up what they show (a
// record being edited refuses the save with "Locked3"), their views close
// the old file before the rename, and after the save, whatever its
// outcome, they are resumed and read the file again.  A file that other
// parts of the program or other stations hold open is not replaced
// ("BadSus2").
//
// Save-as renames the window (and its view) to the new name and moves it
// onto the saved file through the same suspension; when the saved file
// cannot be read, or the save failed, the window keeps its file and name.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct DatabaseCatalogue;

namespace qb::dbwindows {

struct DocumentWindow;

inline constexpr int32_t kSaveTypeDatabase = 3111;    // &C27
inline constexpr int32_t kSaveTypeTemplate = 3113;    // &C29
inline constexpr int32_t kSaveTypeGraphData = 3112;   // &C28
inline constexpr int32_t kSaveTypeCsv = 3582;         // &DFE
inline constexpr int32_t kSaveTypeText = 4095;        // &FFF
inline constexpr int32_t kSaveTypeDraw = 2815;        // &AFF
// The metafile kinds (render/metafiles/metafile_header.h), written as files of type &FE4.
inline constexpr int32_t kSaveTypeWmf = 0x01666D77;
inline constexpr int32_t kSaveTypePlaceableWmf = 0x03666D77;
inline constexpr int32_t kSaveTypeEmf = 0x01666D65;
inline constexpr int32_t kSaveTypeDirectory = 4096;   // an existing type this or above is a directory

// What one save runs with.  `file_type` is what is written; `database_type`
// the type a database save creates (3111, or 3113 for a template).
struct DbSaveFlow {
  char name[256] = {};
  const char* question = nullptr;  // message token, or none
  int merge = 0;
  int32_t file_type = kSaveTypeDatabase;
  int32_t database_type = kSaveTypeDatabase;
  int save_as = 1;
  bool own_file = false;  // `name` is the saving window's own file
};

// The user's overwrite-confirmation choice ("promptfile"); on by default.
// The shell installs the reader of its choices.
void db_save_set_prompt_choice(bool (*choice)());

// Called when a database is saved as a whole copy under a new name, with
// the copy's catalogue, before the copy is renamed over the target: the
// import layer rewrites the saved imports' paths, kept relative to the
// database's file, for the new place.  Installed once at start-up; none:
// nothing is rewritten.
using DbSaveCopyHook = Err (*)(DatabaseCatalogue* copy, const char* old_path, const char* new_path);
void db_save_set_copy_hook(DbSaveCopyHook hook);
bool db_save_set_copy_hook_installed();  // something is installed (the start-up check)

// 1: "isadir" with the name; else 0 and the question token to ask, or null.
Err db_save_check(const DbSaveFlow& flow, int32_t existing_type, const char** question);

// For writers outside this flow (the formatted report, a frame's
// contents): when a file exists at the expanded `name` and the user's
// overwrite choice is on, asks "que7"; the quiet status 1 when the user
// does not say Yes (nothing may be written then), "isadir" for a
// directory, else 0.
Err db_save_confirm_replace(const char* name);

// Writes the window into flow.name by flow.file_type (see above).
Err db_save_dispatch(const DbSaveFlow& flow, DocumentWindow* window, int32_t existing_type);

// The whole flow: expand the name ("ErBuffOv" beyond 255 characters), find
// what exists there, check, ask the question (a "No" is the quiet status 1
// and nothing is written), dispatch.
Err db_save_setup(DocumentWindow* window, const char* name, int merge, const char* question, int32_t file_type,
                  int save_as = 1);

// The entries by file type.  `existing_type` is ignored: the flow finds it.
Err db_save_que4(const char* name, DocumentWindow* window, int32_t existing_type);
Err db_save_template(const char* name, DocumentWindow* window, int32_t existing_type);
Err db_save_graph_data(const char* name, DocumentWindow* window, int32_t existing_type);
Err db_save_csv(const char* name, DocumentWindow* window, int32_t existing_type);
Err db_save_text(const char* name, DocumentWindow* window, int32_t existing_type);
// The window's page picture of the current record as a Draw file
// (dbwindows/clipboard/page_picture.h).
Err db_save_draw(const char* name, DocumentWindow* window, int32_t existing_type);
// The same picture as a Windows, placeable Windows or enhanced metafile.
Err db_save_wmf(const char* name, DocumentWindow* window, int32_t existing_type);
Err db_save_placeable_wmf(const char* name, DocumentWindow* window, int32_t existing_type);
Err db_save_emf(const char* name, DocumentWindow* window, int32_t existing_type);
// Save-as: the database (type 3111) or a template of it (3113), no merge.
Err db_save_database(const char* name, DocumentWindow* window, int32_t existing_type);
Err db_save_database_template(const char* name, DocumentWindow* window, int32_t existing_type);

// Saves the window as the default database ("Default2" when its chain has
// flag 0x2000, else "Default"): the open default databases are flushed and
// closed for the save and opened again after it, whatever its outcome.
Err db_save_default(DocumentWindow* window);

// The database save proper (the flow's operation for database types).
// With the merge flag, an existing database is "ErMrgLay": layouts are not
// merged into another database.  Saving a window onto its own file writes
// its layouts in place inside one update bracket, with the windows on the
// file suspended around it (dbwindows/views/window_suspend.h): they show their
// layouts again as saved afterwards, whatever the outcome.
Err db_save_database_file(const DbSaveFlow& flow, DocumentWindow* window, int32_t existing_type);

// A free temporary name beside `file_name`: its directory, then "X", two
// letters from "AA" to "ZZ" and at most the first seven characters of its
// leaf.  "ErFilLng" when the name with nine more characters would not fit
// in 256 bytes; "ErNoTemp" when all 676 names exist.
Err view_temp_name(const char* file_name, char out[257]);

}  // namespace qb::dbwindows
