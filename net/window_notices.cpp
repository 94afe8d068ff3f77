#include "net/window_notices.h"

#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "catalogue/database_catalogue.h"
#include "catalogue/database_link.h"
#include "dbwindows/document_window.h"
#include "dbwindows/record_navigation.h"
#include "dbwindows/view_kinds.h"
#include "dbwindows/window_suspend.h"
#include "net/layout_notices.h"
#include "net/layout_request.h"
#include "net/served_files.h"
#include "net/server.h"
#include "platform/clock.h"
#include "storage/cursor_states.h"
#include "storage/blockfile.h"
#include "storage/database_handle.h"

namespace {

bool g_installed = false;

// The windows' names of the files that notices named since the last poll,
// with the notice's mode and sender (the program's own thread only).
struct Heard {
  std::string file;
  int32_t station = 0;
  int32_t mode = 0;
};
std::vector<Heard> g_heard;
// The files whose server said their catalogue changed (their names here).
std::vector<std::string> g_changed_designs;

// The catalogue of each open database on the file is fetched again from
// its server, as a script's look-up of a layout does, keeping the field
// lists the windows point into (net/layout_request.h): another station
// stored a design there.
Err refetch_catalogues(const std::string& file) {
  // The databases' own catalogues: those of the windows on the file, and
  // the parents of working catalogues derived from it.
  std::vector<DatabaseCatalogue*> catalogues;
  auto consider = [&](DatabaseCatalogue* c) {
    if (!c || !cat_is_remote(c) || strcasecmp(c->handle->file_name(), file.c_str()) != 0) return;
    for (DatabaseCatalogue* known : catalogues)
      if (known == c) return;
    catalogues.push_back(c);
  };
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->handle) consider(w->view->handle->catalogue);
  for (DatabaseCatalogue* c = cat_open_list(); c; c = c->next) consider(c->parent);
  Err first;
  for (DatabaseCatalogue* c : catalogues) {
    Err e = net_refetch_catalogue(c);
    if (e && !first) first = e;
  }
  return first;
}

void heard(DatabaseFile* file, ServerLink* link, int32_t mode) {
  // A changed catalogue, and the end of a layout save there: fetched again
  // before the windows come back.
  if (mode == kNoticeCatalogueChanged || mode == -2) {
    bool known = false;
    for (const std::string& name : g_changed_designs) known = known || strcasecmp(name.c_str(), file->name.c_str()) == 0;
    if (!known) g_changed_designs.push_back(file->name);
  }
  const int32_t station = net_station_number(link);
  // A layout save is answered once per file, windows or none: the server
  // waits for the answer.
  const bool layout = mode == -1 || mode == -2;
  bool any = false;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (!w->view || !w->view->handle || w->view->handle->file != file) continue;
    if (layout && any) break;
    any = true;
    bool known = false;
    for (const Heard& h : g_heard)
      known = known || (h.mode == mode && h.station == station && strcasecmp(h.file.c_str(), w->view->file_name) == 0);
    if (!known) g_heard.push_back({w->view->file_name, station, mode});
  }
  if (layout && !any) g_heard.push_back({file->name, station, mode});
}

// A record change made elsewhere: the browse window reads its current
// record and the count again, unless it is editing.
Err refresh_window(DocumentWindow* w) {
  if (!w || !w->view || w->view_kind < 0 || !dbwin_is_browse_kind(w->view_kind)) return {};
  if (w->view->editing || w->suspended) return {};
  return dbwin_update(w, kMoveCurrent, 0, 1, 0);
}

}  // namespace

void net_install_window_notices() {
  served_files_set_notice_listener(heard);
  SuspendCalls& calls = suspend_calls();
  if (!calls.apply_position_changes) calls.apply_position_changes = refresh_window;
  // Layout saves: other stations are told, and their news answered.
  if (!calls.notify_others) calls.notify_others = net_notify_layout_save;
  if (!calls.reply) calls.reply = net_layout_reply;
  g_installed = true;
}

bool net_window_notices_installed() { return g_installed; }

Err net_window_notices_poll() {
  served_files_poll_notices();
  std::vector<std::string> designs;
  designs.swap(g_changed_designs);
  Err fetched;
  for (const std::string& file : designs)
    if (Err e = refetch_catalogues(file); e && !fetched) fetched = e;
  std::vector<Heard> now;
  now.swap(g_heard);
  for (const Heard& h : now) dbwin_queue_suspend_request(h.station, h.file.c_str(), h.mode);
  Err served = dbwin_serve_suspend_requests();
  return fetched ? fetched : served;
}

Err net_window_notices_idle(void*, uint32_t* due) {
  *due = clock_tick_ms() + 100;
  return net_window_notices_poll();
}
