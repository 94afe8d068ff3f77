#include "net/notices/window_notices.h"

#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "dbwindows/views/document_window.h"
#include "desktop/core/handlers.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/window_suspend.h"
#include "net/notices/design_notices.h"
#include "net/notices/layout_notices.h"
#include "net/notices/layout_request.h"
#include "net/client/served_files.h"
#include "net/transport/request_link.h"
#include "net/server/server.h"
#include "net/transport/station.h"
#include "net/notices/table_shapes.h"
#include "platform/clock.h"
#include "storage/cursors/cursor_states.h"
#include "storage/files/blockfile.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "net/layer.h"

namespace qb::net {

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
// Files of this station whose design a client changed (their names).
std::vector<std::string> g_served_designs;

// Files whose changed tables are still held by their windows, tried again
// from `due` on (the program's own thread only).
struct Retry {
  std::string file;
  uint32_t due = 0;
  bool served_here = false;  // a file of this station (follow_retired)
};
std::vector<Retry> g_retries;
constexpr uint32_t kRetryMs = 1000;

// The databases' own catalogues on the file: those of the windows on it,
// the parents of working catalogues derived from it, and the file's own.
std::vector<DatabaseCatalogue*> catalogues_on(const std::string& file) {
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
  // A database open without a window (a script's, a tool's).
  for (DatabaseFile* f = blockfile_list(); f; f = f->next)
    if (f->handle) consider(f->handle->catalogue);
  return catalogues;
}

// The catalogue of each open database on the file is fetched again from
// its server: another station stored a design there.  Each table whose
// fields changed takes its new list unless something holds the old one
// (net/notices/table_shapes.h); *held counts those that could not.
Err refetch_catalogues(const std::string& file, int* held) {
  *held = 0;
  Err first;
  for (DatabaseCatalogue* c : catalogues_on(file)) {
    int kept = 0;
    Err e = net_refetch_taking_changes(c, &kept);
    *held += kept;
    if (e && !first) first = e;
  }
  return first;
}

// The names the windows on the file know it by.
std::vector<std::string> window_names(const std::string& file) {
  std::vector<std::string> names;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (!w->view || !w->view->handle || !w->view->handle->file) continue;
    if (strcasecmp(w->view->handle->file->name.c_str(), file.c_str()) != 0) continue;
    bool known = false;
    for (const std::string& n : names) known = known || strcasecmp(n.c_str(), w->view->file_name) == 0;
    if (!known) names.push_back(w->view->file_name);
  }
  return names;
}

// The file is tried again a second from now (once however often asked).
void retry_later(const std::string& file, bool served_here = false) {
  for (const Retry& r : g_retries)
    if (r.served_here == served_here && strcasecmp(r.file.c_str(), file.c_str()) == 0) return;
  g_retries.push_back({file, clock_tick_ms() + kRetryMs, served_here});
}

// The catalogue of this station's own open of the file (not served from
// elsewhere), or none.
DatabaseCatalogue* local_catalogue_of(const std::string& file) {
  for (DatabaseFile* f = blockfile_list(); f; f = f->next)
    if (f->handle && f->handle->catalogue && !cat_is_remote(f->handle->catalogue) &&
        strcasecmp(f->name.c_str(), file.c_str()) == 0)
      return f->handle->catalogue;
  return nullptr;
}

// Whether the windows of this station still use a table node that a
// client's design change retired here.
bool retired_in_use(DatabaseCatalogue* c) {
  for (const TableDesc* t = c ? c->retired_tables : nullptr; t; t = t->catalogue_link)
    if (net_table_node_held(c, t)) return true;
  return false;
}

// Whether a window on one of the names will not be suspended now.
bool windows_busy(const std::vector<std::string>& names) {
  bool busy = false;
  for (const std::string& name : names) {
    busy = busy || dbwin_file_suspended(name.c_str()) || dbwin_suspend_check(name.c_str());
    for (DocumentWindow* w = dbwin_first(); w && !busy; w = w->next)
      busy = w->suspended && w->view && strcasecmp(w->view->file_name, name.c_str()) == 0;
  }
  return busy;
}

// A client changed the design of a file of this station: the tables it
// replaced live on, retired, while this station's windows read them.  The
// windows are suspended (they let go of their cursors, and the layout
// chains on the retired tables go) and resumed on the new fields, as
// another station's windows are at the notice.  A window that will not let
// go now has the file tried again a second later.
Err follow_retired(const std::string& file) {
  DatabaseCatalogue* c = local_catalogue_of(file);
  if (!c || !retired_in_use(c)) return {};
  const std::vector<std::string> names = window_names(file);
  if (names.empty()) return {};
  if (windows_busy(names)) {
    retry_later(file, true);
    return {};
  }
  std::vector<std::string> suspended;
  for (const std::string& name : names) {
    if (dbwin_suspend_local(name.c_str())) break;
    suspended.push_back(name);
  }
  if (suspended.size() == names.size())
    for (const TableDesc* t = c->retired_tables; t; t = t->catalogue_link) net_drop_idle_chains(c, t->table_number);
  Err e;
  for (const std::string& name : suspended) e = dbwin_resume_file(name.c_str(), std::move(e));
  if (suspended.size() != names.size()) retry_later(file, true);
  return e;
}

// A changed design of the file: fetched, and where the windows hold a
// changed table, fetched once more while they are suspended (they give up
// their cursors and layouts, and show the new fields when resumed).  A
// window that will not be suspended now (editing, or already suspended for
// a layout save) has the file tried again later.
Err follow_design(const std::string& file, bool retry) {
  // The layouts another station saved, where no window shows them now.
  if (!retry)
    for (DatabaseCatalogue* c : catalogues_on(file))
      if (Err e = net_reload_served_layouts(c)) return e;
  const std::vector<std::string> names = window_names(file);
  const bool busy = windows_busy(names);
  // Tried again while the windows still will not let go: nothing fetched.
  if (retry && busy) {
    retry_later(file);
    return {};
  }
  int held = 0;
  Err e = refetch_catalogues(file, &held);
  if (e || held == 0) return e;
  // A window that will not let go now has the file tried again later;
  // what still holds a list once the windows let go of theirs (a script's
  // cursor, a design being edited here) waits for the next notice.
  if (busy) {
    retry_later(file);
    return e;
  }
  if (names.empty()) return e;
  std::vector<std::string> suspended;
  for (const std::string& name : names) {
    if (dbwin_suspend_local(name.c_str())) break;
    suspended.push_back(name);
  }
  if (suspended.size() == names.size()) e = refetch_catalogues(file, &held);
  for (const std::string& name : suspended) e = dbwin_resume_file(name.c_str(), std::move(e));
  if (suspended.size() != names.size()) retry_later(file);
  return e;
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
  net_install_table_retiring();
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
  std::vector<std::string> here;
  here.swap(g_served_designs);
  // Files whose changed tables were held: tried again when due, dropped
  // once nothing holds them or no database on them is open.
  const uint32_t now_ms = clock_tick_ms();
  std::vector<std::string> retried;
  for (size_t i = 0; i < g_retries.size();) {
    const Retry r = g_retries[i];
    if (r.served_here ? !local_catalogue_of(r.file) : catalogues_on(r.file).empty()) {
      g_retries.erase(g_retries.begin() + static_cast<long>(i));
      continue;
    }
    if (static_cast<int32_t>(now_ms - r.due) >= 0) {
      g_retries.erase(g_retries.begin() + static_cast<long>(i));
      bool listed = false;
      for (const std::string& d : r.served_here ? here : designs)
        listed = listed || strcasecmp(d.c_str(), r.file.c_str()) == 0;
      if (!listed) (r.served_here ? here : retried).push_back(r.file);
      continue;
    }
    ++i;
  }
  Err fetched;
  for (const std::string& file : designs)
    if (Err e = follow_design(file, false); e && !fetched) fetched = e;
  for (const std::string& file : retried)
    if (Err e = follow_design(file, true); e && !fetched) fetched = e;
  for (const std::string& file : here)
    if (Err e = follow_retired(file); e && !fetched) fetched = e;
  std::vector<Heard> now;
  now.swap(g_heard);
  for (const Heard& h : now) dbwin_queue_suspend_request(h.station, h.file.c_str(), h.mode);
  Err served = dbwin_serve_suspend_requests();
  // Windows that let go of retired tables free them.
  served = net_free_released_tables(std::move(served));
  return fetched ? fetched : served;
}

void net_follow_served_design(DatabaseFile* file) {
  if (!file) return;
  for (const std::string& name : g_served_designs)
    if (strcasecmp(name.c_str(), file->name.c_str()) == 0) return;
  g_served_designs.push_back(file->name);
  // The idle procedure may be resting (nothing was linked): it takes this
  // at the next poll.
  wind_idle_nudge();
}

void net_follow_served_records(DatabaseFile* file) {
  if (!file || !g_installed) return;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (!w->view || !w->view->handle || w->view->handle->file != file) continue;
    bool known = false;
    for (const Heard& h : g_heard)
      known = known || (h.mode == kNoticeRecordsChanged && h.station == 0 &&
                        strcasecmp(h.file.c_str(), w->view->file_name) == 0);
    // Station 0: nobody to answer; a record change asks for no reply.
    if (!known) g_heard.push_back({w->view->file_name, 0, kNoticeRecordsChanged});
  }
  // A station served from here changed records of a file open here: the
  // idle procedure may be resting, since the station may already be gone.
  if (!g_heard.empty()) wind_idle_nudge();
}

Err net_window_notices_idle(void*, uint32_t* due) {
  net_design_saves_poll();
  Err e = net_window_notices_poll();
  // While this station has a link (a served file open here, a station served
  // from here) its windows and designs are watched every tenth of a second;
  // without one nothing can change them but a notice, which nudges this
  // procedure when it comes (station start-up sets the transport's hook).
  bool linked = false;
  if (Transport* station = station_transport())
    for (ServerLink* link : rpc_links(*station)) linked = linked || link->open();
  const bool pending = linked || !g_retries.empty() || !g_changed_designs.empty() || !g_served_designs.empty() ||
                       !g_heard.empty();
  *due = clock_tick_ms() + (pending ? 100 : kIdleRestMs);
  return e;
}

}  // namespace qb::net
