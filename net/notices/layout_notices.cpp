#include "net/notices/layout_notices.h"

#include <strings.h>

#include <mutex>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/window_suspend.h"
#include "host/base/bytes.h"
#include "net/client/client_stubs.h"
#include "net/notices/design_notices.h"
#include "net/server/held_objects.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/client/served_files.h"
#include "net/transport/sockets.h"
#include "platform/clock.h"
#include "storage/files/blockfile.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/remote/remote_files.h"
#include "net/layer.h"

namespace qb::net {

namespace {

constexpr int32_t kSuspendAnswerMs = 3000;
// The result group: {error number, text length, token length}.
constexpr size_t kResultBytes = 12;
constexpr uint32_t kResultTextLimit = 252;
constexpr uint32_t kResultTokenLimit = 16;

// A station to tell: its link while it lives and the file's handle there.
struct Target {
  ServerLink* link = nullptr;
  LinkLife life;
  uint32_t handle = 0;
  uint32_t host = 0;
};

bool alive(const Target& t) { return t.life && t.life->load() && t.link->open(); }

HeldObject* held_database(ServerLink* link, DatabaseFile* file) {
  if (!link->held) return nullptr;
  for (HeldObject& h : link->held->entries)
    if (h.kind == kHeldDatabase && h.object && static_cast<DatabaseHandle*>(h.object)->file == file) return &h;
  return nullptr;
}

// The entry again (it may have gone while the turn was given up).
HeldObject* entry_of(const Target& t) {
  if (!alive(t)) return nullptr;
  HeldObject* h = held_find(t.link, kHeldDatabase, t.handle);
  return h;
}

std::vector<Target> targets(ServerLink* current, DatabaseFile* file, bool notified_only) {
  std::vector<Target> out;
  for (Transport* transport : Transport::running_transports())
    for (ServerLink* link : rpc_links(*transport)) {
      if (link == current || link->kind != kServerLink || !link->open()) continue;
      HeldObject* h = held_database(link, file);
      if (!h || (notified_only && !h->notified)) continue;
      out.push_back({link, link->life, h->handle, link->address.host});
    }
  return out;
}

// The station's link is gone: named by the host it had (kept in the target).
Err gone_error(const Target& t) {
  char dotted[16];
  Socket_DottedAddress(t.host, dotted);
  return err_make(165, "NetStat3", dotted);
}

// Waits until no other coroutine has or waits for the link's turn.
Err wait_free(const Target& t) {
  const uint32_t began = clock_tick_ms();
  while (alive(t) && t.link->wait_token != -1) {
    if (clock_tick_ms() - began >= static_cast<uint32_t>(kReplyTimeoutMs))
      return err_make(1, "BadRpc2a", station_name(t.link->address, 1).c_str());
    t.link->transport->poll_notices();
    rpc_poll_wimp();
  }
  return alive(t) ? Err() : gone_error(t);
}

// rpc_wait for a code, resending the notice while it waits.
Err take_turn(const Target& t, int code, int32_t timeout_ms) {
  // The notice was queued without waiting: nothing has run since, so the
  // station cannot have made its call before the turn is asked for.
  ServerLink* link = t.link;
  link->wait_token = code;
  const uint32_t began = clock_tick_ms();
  while (link->wait_token == code) {
    if (!alive(t)) return gone_error(t);
    if (clock_tick_ms() - began >= static_cast<uint32_t>(timeout_ms)) {
      link->wait_token = -1;
      return err_make(1, "BadRpc2a", station_name(link->address, 1).c_str());
    }
    link->transport->poll_notices();
    rpc_poll_wimp();
  }
  return alive(t) ? Err() : gone_error(t);
}

// Reads the station's result (group 42) within its turn.
Err read_result(ServerLink* link, Err* result) {
  uint8_t group[kResultBytes];
  QB_TRY(rpc_getargs(link, kReqNoticeResult, group, sizeof group));
  const uint32_t number = get_le32(group), text_length = get_le32(group + 4), token_length = get_le32(group + 8);
  QB_TRY(request_check_length(text_length, kResultTextLimit));
  QB_TRY(request_check_length(token_length, kResultTokenLimit));
  std::string text, token;
  if (text_length > 0) {
    QB_TRY(rpc_getargs(link, kTagText, nullptr, 0));
    QB_TRY(rpc_get_text(link, text_length, kResultTextLimit, &text));
  }
  if (token_length > 0) {
    QB_TRY(rpc_getargs(link, kTagText, nullptr, 0));
    QB_TRY(rpc_get_text(link, token_length, kResultTokenLimit, &token));
  }
  if (number == 0 && text.empty()) {
    *result = Err();
  } else {
    *result = token.empty() ? Err::block(number, text) : Err::block_from_token(number, text, token.c_str());
  }
  return {};
}

// One station told of a suspend (-1) or resume (-2): its result, or the
// error of the exchange.
Err tell(const Target& t, int32_t mode) {
  // An earlier station's exchange gave the turn up: this link may have
  // ended meanwhile (its life says so before its memory is touched).
  if (!alive(t)) return gone_error(t);
  ServerLink* link = t.link;
  ++link->users;  // the link outlives its coroutine until this is done
  struct Done {
    ServerLink* link;
    ~Done() { --link->users; }
  } done{link};
  QB_TRY(wait_free(t));
  QB_TRY(link->transport->send_notice_later(link->address, t.handle, mode));
  if (mode == -1) {
    QB_TRY(take_turn(t, kReqNotifierTurn, kSuspendAnswerMs));
    Err e = rpc_putargs(link, kReqNotifierTurn, nullptr, 0);
    Err ended = rpc_wait(link, -1, false, 0);
    QB_TRY(e);
    QB_TRY(ended);
  }
  QB_TRY(take_turn(t, kReqNoticeCall, kReplyTimeoutMs));
  Err result;
  Err e = read_result(link, &result);
  if (!e) e = rpc_putargs(link, kReqNoticeCall, nullptr, 0);
  Err ended = rpc_wait(link, -1, false, 0);
  QB_TRY(e);
  QB_TRY(ended);
  return result;
}

// The resume walk: every marked station, each error raised where the user
// is; the first returned.
Err resume_all(ServerLink* current, DatabaseFile* file) {
  Err first;
  for (const Target& t : targets(current, file, true)) {
    Err e = tell(t, -2);
    if (HeldObject* h = entry_of(t)) h->notified = false;
    if (e) {
      rpc_raise_error(e).ignore();
      if (!first) first = e;
    }
  }
  return first;
}

// The stations the pending list names by number.
struct Station {
  ServerLink* link;
  LinkLife life;
};
std::mutex g_stations_guard;
std::vector<Station> g_stations;

// The open file behind a window's file name: a window's own database,
// else an open file of that name.
DatabaseFile* file_named(const char* name) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->handle && w->view->handle->file && strcasecmp(w->view->file_name, name) == 0)
      return w->view->handle->file;
  for (DatabaseFile* d = blockfile_list(); d; d = d->next)
    if (strcasecmp(d->name.c_str(), name) == 0) return d;
  return nullptr;
}

}  // namespace

Err station_notify_others(ServerLink* current, DatabaseFile* file, int32_t mode) {
  if (current == kAllLinks) current = nullptr;
  if (!file) return {};
  if (mode == -2) return resume_all(current, file);
  if (mode != -1) {
    // News that nobody waits for: record changes, a changed catalogue.
    for (const Target& t : targets(current, file, false))
      t.link->transport->send_notice_later(t.link->address, t.handle, mode).ignore();
    return {};
  }
  Err first;
  for (const Target& t : targets(current, file, false)) {
    HeldObject* h = entry_of(t);
    if (!h) continue;
    // Marked first: a station that answers late has suspended its windows
    // all the same, and the resume below reaches it.
    h->notified = true;
    if (Err e = tell(t, -1)) {
      first = e;
      break;
    }
  }
  if (first) resume_all(current, file).ignore();
  return first;
}

int32_t net_station_number(ServerLink* link) {
  std::lock_guard<std::mutex> lock(g_stations_guard);
  for (size_t i = 0; i < g_stations.size(); ++i)
    if (g_stations[i].life->load() && g_stations[i].link == link) return static_cast<int32_t>(i + 1);
  for (size_t i = 0; i < g_stations.size(); ++i)
    if (!g_stations[i].life->load()) {
      g_stations[i] = {link, link->life};
      return static_cast<int32_t>(i + 1);
    }
  g_stations.push_back({link, link->life});
  return static_cast<int32_t>(g_stations.size());
}

ServerLink* net_station_link(int32_t number) {
  std::lock_guard<std::mutex> lock(g_stations_guard);
  if (number < 1 || static_cast<size_t>(number) > g_stations.size()) return nullptr;
  const Station& s = g_stations[static_cast<size_t>(number - 1)];
  return s.life->load() && s.link->open() ? s.link : nullptr;
}

void net_layout_reply(int32_t station, int32_t code, const Err& result) {
  ServerLink* link = net_station_link(station);
  if (!link) {
    trace_printf("Layout news: station %d has gone\n", station);
    return;
  }
  const std::string name = station_name(link->address, 1);  // the link may go while it waits
  const uint8_t none[1] = {0};
  Err e;
  if (code == kReqNotifierTurn) {
    e = rpc_call(link, kReqNotifierTurn, none, 0);
    if (!e) e = rpc_getargs(link, kReqNotifierTurn, nullptr, 0);
  } else if (code == kReqNoticeResult) {
    std::string text = result.is_error() ? result.text() : "";
    std::string token = result.is_error() ? result.token() : "";
    if (text.size() > kResultTextLimit) text.resize(kResultTextLimit);
    if (token.size() > kResultTokenLimit) token.clear();
    uint8_t group[kResultBytes];
    put_le32(group, result.is_error() ? result.number() : 0);
    put_le32(group + 4, static_cast<uint32_t>(text.size()));
    put_le32(group + 8, static_cast<uint32_t>(token.size()));
    e = rpc_call(link, kReqNoticeCall, none, 0);
    if (!e) e = rpc_putargs(link, kReqNoticeResult, group, sizeof group);
    if (!e && !text.empty()) e = rpc_putargs(link, kTagText, text.data(), text.size());
    if (!e && !token.empty()) e = rpc_putargs(link, kTagText, token.data(), token.size());
    if (!e) e = rpc_getargs(link, kReqNoticeCall, nullptr, 0);
  }
  // Code 41 goes with the result.  A server that no longer waits answers
  // the call with a plain result: nothing more to do.
  if (e.is_error()) trace_printf("Layout news to %s: %s\n", name.c_str(), e.text());
}

Err net_notify_layout_save(const char* name, int32_t mode) {
  DatabaseFile* file = file_named(name);
  if (!file) return {};  // not open: no other station holds it through this one
  if (file->kind == kKindServedDatabase) {
    const RemoteFile* remote = served_files_remote_file(file);
    if (!remote) return {};
    return rpc_req39(*remote, mode == -1 ? -1 : -2);
  }
  // The end of the save makes the other stations fetch the design again:
  // the rows it wrote need no notice of their own.
  if (mode != -1) net_design_saves_told(file);
  return station_notify_others(rpc_current_link(), file, mode == -1 ? -1 : -2);
}

Err server_layout_lock(ServerLink* link, DatabaseFile* file, int32_t mode) {
  if (mode == -1) {
    if (!file) return {};
    if (!link->layout_save.empty()) return {};  // asked twice: suspended already
    const std::string name = file->name;
    link->lock_holder = true;
    if (Err e = dbwin_layout_save_suspend(name.c_str())) {
      link->lock_holder = false;
      return e;
    }
    link->layout_save = name;
    return {};
  }
  if (mode != -2 && mode != 3) return err_make(1, "RpcSize", mode);
  link->lock_holder = false;
  if (link->layout_save.empty()) return {};
  const std::string name = link->layout_save;
  link->layout_save.clear();
  return dbwin_layout_save_resume(name.c_str(), Err());
}

}  // namespace qb::net
