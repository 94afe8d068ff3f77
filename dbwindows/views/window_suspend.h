// Suspending the database windows on a file while its layouts are saved.
//
// Saving layouts rewrites the file under the windows that show it, so
// first every window on the file (names compared without case) gives up
// what its view holds and stops changing its title; after the save each
// is switched back to the kind it showed.  A window still being opened
// refuses ("BadSus1"), so does one editing a record with changes or an
// existing record ("Locked3"; an untouched new record is dropped); a file
// with more users than this station and the network account for is being
// merged ("BadSus2").  A refusal resumes every window of the file, the
// error pending, and the save must not happen.  Views shared by several
// windows are suspended and released once.
//
// Other stations ask for the same through requests that wait in a pending
// list until the idle procedure serves them: mode -1 suspends, -2 resumes
// (both answered with replies 40 before the work — -1 only — then 41 and 42
// with the result), -4 marks the menus changed, any other mode is a record
// change that the windows apply to their cursors.
//
// What belongs to other parts (releasing a view's contents, selecting its
// layout again, switching kinds, the users of the open file, the network)
// is reached through SuspendCalls.  The database windows install the
// view's release and reselection and the users of the file at start-up
// (dbwin_install_suspend_calls, dbwindows/views/view_release.h); the network
// layer installs the notices, replies and record changes.  Each installer
// fills only its own slots.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

struct DocumentViewData;
struct DocumentWindow;

struct SuspendCalls {
  // Releases what the view holds: record views, cursors, the pending
  // query, window chains (and the password lock its layout holds).
  Err (*release_view)(DocumentViewData* view) = nullptr;
  // Selects the view's layout again; its browse mode into *browse.
  Err (*reselect_layout)(DocumentWindow* window, int32_t* browse) = nullptr;
  // Switches the window to a kind (default: the switch of open_window.h,
  // which closes a window that cannot be shown and offers to re-open it).
  Err (*switch_kind)(DocumentWindow* window, int32_t kind) = nullptr;
  // The users of the open file, and those this station and the network
  // account for (none installed: no merge is ever seen).
  int (*file_users)(const char* file) = nullptr;
  int (*known_users)(const char* file) = nullptr;
  // The window's cursor takes the record changes made elsewhere.
  Err (*apply_position_changes)(DocumentWindow* window) = nullptr;
  // Tells the other stations (mode -1 suspend, 3 resume); a reply to a
  // station's request (40, 41, 42 with the result).
  Err (*notify_others)(const char* file, int32_t mode) = nullptr;
  void (*reply)(int32_t station, int32_t code, const Err& result) = nullptr;
};
SuspendCalls& suspend_calls();

// Whether the windows of the file, or of one view, would let themselves be
// suspended: "BadSus1" or "Locked3" as suspending would refuse, nothing
// changed either way.
Err dbwin_suspend_check(const char* file);
Err dbwin_suspend_check_view(const DocumentViewData* view);
// Before layouts are saved: a record edit left pending in a window on the
// file (or on the view) is stored, asking first when the "promptrecord"
// choice says so, so that saving a design is not refused for it.  A
// question answered Cancel ends the save (the quiet status 1).
Err dbwin_store_pending_edits(const char* file, const DocumentViewData* view);
// The local windows of the file: suspended all, or none with the error.
Err dbwin_suspend_local(const char* file);
// Resumes one window of the file (a window that is not suspended, or on
// another file, is left alone).
Err dbwin_resume_window(DocumentWindow* window, const char* file, const Err& pending);
// Resumes every window of the file and forgets the file's suspension;
// returns the pending error, else the first new one.  Windows that close
// meanwhile are passed over.
Err dbwin_resume_file(const char* file, Err pending);

// Before a layout save: registers the suspension, tells the other
// stations, suspends the local windows; on a refusal everything is
// resumed and the error returned.
Err dbwin_layout_save_suspend(const char* file);
// After the save (whatever its outcome): tells the other stations,
// resumes the windows and lets them apply the record changes made
// meanwhile.  Returns `pending` when it is an error.
Err dbwin_layout_save_resume(const char* file, Err pending);
// Whether the file is suspended on behalf of this station.
bool dbwin_file_suspended(const char* file);

// A request from another station, queued.
void dbwin_queue_suspend_request(int32_t station, const char* file, int32_t mode);
// Serves the waiting requests in order (requests queued meanwhile wait
// for the next call); the first error.
Err dbwin_serve_suspend_requests();
// The number of requests waiting.
int dbwin_suspend_requests_waiting();
// The idle procedure that serves them, every 10 ms.
Err dbwin_suspend_idle(void* handle, uint32_t* due);

}  // namespace qb::dbwindows
