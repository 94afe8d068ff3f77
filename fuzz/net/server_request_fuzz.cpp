// Any bytes as the calls a client station sends to this station's server:
// every request 16 to 73 reaches its handler on a served database (a
// People table with three records and two users, one with a password, put
// back as it was before each input),
// with whatever argument blocks, handles, lengths, keys and record images
// the input holds.  Each call either works or gives an error; nothing is
// read outside a packet, no handle from the input is used unchecked, and
// when the link ends every object the client held is released: no cursor,
// bracket or file stays open.  A merge runs in its own coroutine, as on
// the server.
//
// The first byte chooses the peer's protocol level; then each packet is a
// length byte (low 7 bits; bit 7 set: a continuation packet of the same
// message, else the first packet of a new call) and its bytes, sealed
// here with a good trailer.
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/tables/table_list.h"
#include "desktop/core/coroutine.h"
#include "fields/value_text.h"
#include "host/services/network.h"
#include "host/services/upcalls.h"
#include "layouts/model/catalogue_hooks.h"
#include "net/server/held_objects.h"
#include "net/transport/link_packet.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/server/server.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/handles/storage_start.h"
#include "storage/files/update_bracket.h"

#include "fixture_file.h"

using namespace qb::net;
using namespace qb::layouts;

namespace {

constexpr int kMaxCalls = 64;

std::string g_folder, g_path;
FixtureFile g_fixture;

FieldDesc* add_field(TableDesc* t, FieldType type, const char* name, uint32_t flags) {
  FieldDesc* f = nullptr;
  if (fieldlist_append_new(t, &f)) std::abort();
  f->type = f->result_type = type;
  f->flags = flags | (1u << kFieldTerritoryShift);
  if (field_set_name(f, name)) std::abort();
  return f;
}

Err set_field(RecordCursor* c, FieldDesc* field, const char* text) {
  QB_TRY(cursor_set_mode(c, field, kStateEditing));
  TypedValue v;
  FlexAnchor source;
  QB_TRY(flex_strdup(text, &source));
  Err e = field_parse_text(field, &v, kContentText, &source, 0, static_cast<int32_t>(std::strlen(text)));
  if (!e) e = recbuf_store_copy(field, cursor_record_buffer(c), &v);
  flex_free(&source).ignore();
  QB_TRY(e);
  return cursor_set_mode(c, field, kStateFieldChanged);
}

// The served database, made once; its bytes put back before every input.
void make_fixture() {
  char folder[] = "/tmp/qb_server_fuzz_XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  g_folder = folder;
  ::mkdir((g_folder + "/share").c_str(), 0777);
  g_path = g_folder + "/share/shop.qb1";
  DatabaseHandle* h = nullptr;
  if (dbfile_open(&h, g_path.c_str(), kKindDatabase)) std::abort();
  int32_t number = -1;
  if (cat_new_table(h->catalogue, "People", &number)) std::abort();
  TableDesc* t = cat_find_table(h->catalogue, number);
  FieldDesc* name = add_field(t, kTypeText, "Name", kFieldKey | kFieldStored | kFieldEditable);
  FieldDesc* age = add_field(t, kTypeInteger, "Age", kFieldStored | kFieldEditable);
  if (table_reorder_fields(t) || catalogue_write_fields(h->catalogue, t, true, true) ||
      catalogue_write_query_row(h->catalogue, 0))
    std::abort();
  RecordCursor* c = nullptr;
  if (cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c)) std::abort();
  for (auto [n, a] : {std::pair{"Alice", "30"}, {"Bob", "40"}, {"Carol", "52"}}) {
    if (cursor_change_state(c, kStateNewBlank) || set_field(c, name, n) || set_field(c, age, a) ||
        cursor_change_state(c, kStateReading))
      std::abort();
  }
  if (cursor_close(c, Err())) std::abort();
  // Passwords: the owner without one (so that every station may change the
  // design, as before) and Ann with one, which requests 50, 51 and 62 mark,
  // put back and check.
  PasswordBlock users;
  uint32_t owner = 0, ann = 0;
  if (passwd_first_user(&users, "", &owner) || passwd_new_id(&users, false, &ann) ||
      passwd_set_entry(&users, ann, "Ann\tannpass") ||
      catalogue_write_password_row(h->catalogue, reinterpret_cast<const uint8_t*>(users.data.bytes()), users.length))
    std::abort();
  passwd_free(&users);
  if (dbfile_close(h, dbfile_flush(h, Err()))) std::abort();
  g_fixture.keep(g_path);
  net_set_served_shares({{"share", g_folder + "/share"}});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The program's turn, which a merge's own coroutine takes in its turn.
  coroutine_init();
  fixture_install_hooks();
  make_fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  g_fixture.put_back();
  static const uint32_t kLevels[4] = {110, 115, 116, 122};
  Transport station;  // not started: replies go to the sink
  StationAddress address{kAcceptedStationId, 574, 0x0100007F, 0, 0, 0x00010001, kLevels[data[0] & 3]};
  ServerLink* link = nullptr;
  if (rpc_link_create(station, address, kServerLink, "", 1408, 1404, &link)) return 0;
  size_t at = 1;
  // Counters of a link's packets start after the first incoming one.
  uint8_t counter = kFirstIncomingCounter, type = 8;
  link->source = [&](uint8_t* buffer, size_t capacity, size_t* length, uint8_t* type_out) -> Err {
    if (at >= size) return Transport::station_error(link->address, kStatusNoReply);
    const uint8_t head = data[at++];
    size_t n = std::min<size_t>({head & 0x7Fu, size - at, capacity - kPacketTrailerSize});
    type = (head & 0x80) ? next_packet_type(type, link->address.level) : 8;
    *type_out = type;
    std::memcpy(buffer, data + at, n);
    at += n;
    if (link->sealed()) n = packet_seal(buffer, n, ++counter, link->scrambled(), true);
    *length = n;
    return {};
  };
  link->sink = [](const uint8_t*, size_t, uint8_t) { return Err(); };
  rpc_set_current_link(link);
  // As the server's coroutine reads calls: a merge (request 47) runs in a
  // turn of its own, and the calls it waits for are handed to it.
  for (int i = 0; i < kMaxCalls && at < size; ++i) {
    while (link->wait_token == -2) rpc_poll_wimp();
    int request = 0;
    Err e = rpc_read_call(link, &request);
    if (e.is_error() && e.number() == 165) break;  // the packets are used up
    if (e) continue;
    if (link->wait_token > 0 && request == link->wait_token) {
      link->wait_token = -2;
      continue;
    }
    Err result = server_run_request(link, request);
    if (link->wait_token != -2 && !(request == kReqMerge && !result)) rpc_reply(link, request, result).ignore();
  }
  // A merge still running (or waiting for an answer) ends with the link.
  if (link->users > 0) {
    rpc_link_close(link);
    while (link->users > 0) rpc_poll_wimp();
  }
  held_release_all(link).ignore();
  rpc_set_current_link(nullptr);
  rpc_link_close(link);
  rpc_link_free(link);
  if (blockfile_update_depth() != 0) __builtin_trap();  // every bracket ended
  if (cursor_open_list() != nullptr) __builtin_trap();  // every cursor closed
  if (DatabaseFile* left = blockfile_list()) {          // nothing is left open
    std::fprintf(stderr, "left open: %s\n", left->name.c_str());
    __builtin_trap();
  }
  return 0;
}
