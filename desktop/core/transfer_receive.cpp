// The receiving side of the data transfer protocol: xfer_reply, memory
// transfers into the caller's buffer, the scrap file answer, loading files.
#include <algorithm>
#include <cstring>

#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/scrap.h"
#include "desktop/core/transfer.h"
#include "desktop/core/transfer_messages.h"
#include "host/files/file_ops.h"
#include "host/files/riscos_names.h"
#include "host/services/upcalls.h"
#include "host/files/windfile.h"

namespace {

using namespace xfer;

// A first buffer larger than this is not made at once: the sender fills
// this much, and the rest comes in the steps that follow.
constexpr uint32_t kFirstFetchLimit = 64u << 20;

// The transfer in.  The protocol lets a program have one at a time.
struct Incoming {
  bool active = false;
  XferLoader loader = nullptr;
  XferFinisher finisher = nullptr;
  XferBuffer grow = nullptr;
  FlexAnchor* buffer = nullptr;
  void* caller = nullptr;
  uint32_t received = 0, buffer_size = 0;
  int32_t my_ref = 0;       // of the last message sent
  int32_t answering = 0;    // the my_ref that the next RAMFetch answers
  int32_t fetch_word = 0;   // the buffer word of the last RAMFetch
  bool scrap_used = false, first_fetch = false;
  WimpEvent save;           // the DataSave
};
Incoming g;
int32_t g_next_word = 0;

constexpr int32_t kReceiverReasons[] = {wimp::kUserMessage, wimp::kUserMessageRecorded,
                                        wimp::kUserMessageAcknowledge, -1};
constexpr int32_t kReceiverActions[] = {kDataLoad, kRamFetch, kRamTransmit, -1};

Err receive_handler(WimpEvent* e, void* handle, int* claimed);

Err grow_buffer(FlexAnchor* buffer, uint32_t length, void*) { return flex_extend(buffer, static_cast<long>(length)); }

Err resize(uint32_t length) {
  return g.grow ? g.grow(g.buffer, length, g.caller) : grow_buffer(g.buffer, length, nullptr);
}

// Ends the transfer in; the deregistration's error wins.
Err cleanup(Err pending) {
  g.active = false;
  if (g.scrap_used) {
    char path[256];
    if (!host_path_of(kScrapPath, path, sizeof path)) windfile_remove(path).ignore();
    g.scrap_used = false;
  }
  Err removed = wind_deregister_event_handler(0, receive_handler, &g);
  return removed ? removed : pending;
}

Err finish(Err so_far) {
  Err result = so_far;
  if (g.finisher) {
    const char* leaf = bytes(&g.save) + kName;
    result = g.finisher(g.caller, leaf, get(&g.save, kType), 0, g.buffer, g.received, so_far);
    if (result.status_code() == 1) result = Err();
  }
  return cleanup(result);
}

// The buffer holds at least the data so far and the room asked for.  It
// grows by half as much again each time it must, not by each 8192 bytes
// (a transfer of unknown size would move its block thousands of times);
// the end of the transfer trims it to the data.
Err make_room() {
  const uint64_t need = uint64_t{g.received} + g.buffer_size;
  const uint64_t have = static_cast<uint64_t>(flex_size(g.buffer));
  if (have >= need && g.received > 0) return Err();
  if (need > UINT32_MAX) return err_make(1, "flex2");
  const uint64_t grown = g.received > 0 ? std::min<uint64_t>(std::max(need, have + have / 2), UINT32_MAX) : need;
  if (grown > need && !resize(static_cast<uint32_t>(grown))) return Err();
  return resize(static_cast<uint32_t>(need));  // short of memory for more: the least will do
}

Err send_ramfetch() {
  QB_TRY(make_room());
  if (++g_next_word <= 0) g_next_word = 1;
  g.fetch_word = g_next_word;
  WimpEvent m;
  set(&m, 0, kRamMessageSize);
  set(&m, 12, g.answering);
  set(&m, 16, kRamFetch);
  set(&m, kBuffer, g.fetch_word);
  set(&m, kBufferSize, static_cast<int32_t>(g.buffer_size));
  QB_TRY(wimp_send_message(wimp::kUserMessageRecorded, m.data(), sender_of(&g.save), 0));
  g.my_ref = my_ref_of(&m);
  return Err();
}

Err reply_scrap() {
  WimpEvent m = g.save;
  set(&m, 0, kScrapAckSize);
  set(&m, 12, my_ref_of(&g.save));
  set(&m, 16, kDataSaveAck);
  set(&m, kEstimate, -1);
  std::memset(bytes(&m) + kName, 0, kScrapAckSize - kName);
  std::memcpy(bytes(&m) + kName, kScrapPath, std::strlen(kScrapPath));
  QB_TRY(wimp_send_message(wimp::kUserMessage, m.data(), sender_of(&g.save), 0));
  g.scrap_used = true;
  g.first_fetch = false;
  g.my_ref = my_ref_of(&m);
  return Err();
}

Err load(const char* name, int32_t type, int safe) {
  char path[256];
  QB_TRY(host_path_of(name, path, sizeof path));
  if (g.loader) return g.loader(g.caller, path, type, safe);
  return xfer_load_or_save(g.finisher, g.grow, g.buffer, g.caller, path, type, safe);
}

// The sender saved into the scrap file: load it, end, acknowledge.
Err scrap_loaded(WimpEvent* e) {
  const char* path = nullptr;
  Err loaded = name_of(e, &path);
  if (!loaded) loaded = load(path, get(e, kType), 0);
  // The loader has the data; the finisher is not called again.
  g.finisher = nullptr;
  Err ended = cleanup(Err());
  WimpEvent m = *e;
  set(&m, 16, kDataLoadAck);
  set(&m, 12, my_ref_of(e));
  wimp_send_message(wimp::kUserMessage, m.data(), sender_of(e), 0).ignore();
  return loaded ? loaded : ended;
}

Err ram_transmit(WimpEvent* e) {
  Err checked = check_size(e, kRamMessageSize);
  const int32_t count = get(e, kBufferSize);
  if (!checked && (count < 0 || static_cast<uint32_t>(count) > g.buffer_size)) checked = err_make(1, "XferCount");
  if (checked) return finish(checked);
  g.first_fetch = false;
  g.received += static_cast<uint32_t>(count);
  if (static_cast<uint32_t>(count) < g.buffer_size) {
    Err trimmed = resize(g.received);
    WimpEvent m = *e;
    set(&m, 12, my_ref_of(e));
    wimp_send_message(wimp::kUserMessageAcknowledge, m.data(), sender_of(e), 0).ignore();  // only cancels
    return finish(trimmed);
  }
  g.buffer_size = kNextFetch;
  g.answering = my_ref_of(e);
  if (Err sent = send_ramfetch()) return finish(sent);
  return Err();
}

Err receive_handler(WimpEvent* e, void*, int* claimed) {
  if (!g.active) return Err();
  const int32_t reason = e->word[0];
  if (reason == wimp::kUserMessageAcknowledge) {
    if (my_ref_of(e) != g.my_ref) return Err();
    if (action_of(e) == kRamFetch && g.first_fetch) {
      // The sender cannot give the data in memory: a file it is.
      *claimed = 1;
      if (Err e2 = reply_scrap()) return cleanup(e2);
      return Err();
    }
    return finish(Err::status(1));
  }
  if ((reason != wimp::kUserMessage && reason != wimp::kUserMessageRecorded) || your_ref_of(e) != g.my_ref)
    return Err();
  switch (action_of(e)) {
    case kDataLoad:
      *claimed = 1;
      return scrap_loaded(e);
    case kRamTransmit:
      *claimed = 1;
      return ram_transmit(e);
    default:
      return Err();
  }
}

// A new transfer ends the one in progress (as if its sender went away);
// what that ending says is shown, not lost.
void end_active() {
  if (!g.active) return;
  if (Err e = finish(Err::status(1)); e.is_error()) report_error_box(e).ignore();
}

Err receive_begin(const WimpEvent* e, XferLoader loader, XferFinisher finisher, XferBuffer grow,
                  FlexAnchor* buffer, void* caller) {
  end_active();
  g = Incoming{};
  g.loader = loader;
  g.finisher = finisher;
  g.grow = grow;
  g.buffer = buffer;
  g.caller = caller;
  g.save = *e;
  g.answering = my_ref_of(e);
  // No estimate asks for a full step at once: a buffer of 0 bytes filled
  // "exactly" by nothing could not tell more to come from no data at all.
  const int32_t estimate = get(e, kEstimate);
  g.buffer_size = estimate <= 0 ? static_cast<uint32_t>(kNextFetch)
                                : std::min(static_cast<uint32_t>(estimate), kFirstFetchLimit);
  g.first_fetch = true;
  g.active = true;
  Err answered;
  if (wind_register_event_handler(0, kReceiverReasons, kReceiverActions, receive_handler, &g) || !finisher)
    answered = reply_scrap();
  else
    answered = send_ramfetch();
  if (answered) return cleanup(answered);
  return Err();
}

}  // namespace

Err xfer_reply(const WimpEvent* message, XferLoader loader, XferFinisher finisher, XferBuffer grow,
               FlexAnchor* buffer, void* caller) {
  QB_TRY(check_size(message, 20));
  const int32_t action = action_of(message);
  if (action != kDataSave && action != kDataLoad && action != kDataOpen) return err_make(1, "wndrec1");
  const char* name = nullptr;
  QB_TRY(name_of(message, &name));
  if (action == kDataSave) return receive_begin(message, loader, finisher, grow, buffer, caller);
  // A name that names no file here is refused before it is acknowledged.
  char path[256];
  QB_TRY(host_path_of(name, path, sizeof path));
  end_active();
  WimpEvent ack = *message;
  set(&ack, 16, kDataLoadAck);
  set(&ack, 12, my_ref_of(message));
  QB_TRY(wimp_send_message(wimp::kUserMessage, ack.data(), sender_of(message), 0));
  if (loader) return loader(caller, path, get(message, kType), 1);
  return xfer_load_or_save(finisher, grow, buffer, caller, path, get(message, kType), 1);
}

bool xfer_receiving() { return g.active; }

void xfer_receive_abandon() {
  if (!g.active) return;
  g.loader = nullptr;
  g.finisher = nullptr;
  cleanup(Err()).ignore();
}

Err xfer_ram_buffer(int32_t word, uint32_t size, char** at) {
  if (!g.active || word == 0 || word != g.fetch_word || size > g.buffer_size ||
      static_cast<uint64_t>(flex_size(g.buffer)) < uint64_t{g.received} + size)
    return err_make(1, "XferBuffer");
  *at = g.buffer->bytes() + g.received;
  return Err();
}

Err xfer_load_or_save(XferFinisher finisher, XferBuffer grow, FlexAnchor* buffer, void* caller, const char* path,
                      int32_t file_type, int safe) {
  char host_path[256];
  Err error = host_path_of(path, host_path, sizeof host_path);
  if (!error && file_type < 0) {
    int type = -1;
    error = file_read_catinfo(host_path, &type, nullptr, nullptr, nullptr);
    if (!error) file_type = type;
  }
  const auto make = [&](uint32_t length) {
    return grow ? grow(buffer, length, caller) : grow_buffer(buffer, length, nullptr);
  };
  uint64_t size = 0;
  WindHandle file = 0;
  if (!error) error = windfile_open(kOpenRead, host_path, &file);
  if (!error) error = windfile_size(file, &size);
  if (!error && size > static_cast<uint64_t>(INT32_MAX)) error = err_make(1, "flex2");
  if (!error) error = make(static_cast<uint32_t>(size));
  if (!error && size > 0) {
    // Exactly the length found first: a file that grows or shrinks while
    // it is read is not taken as it happens to stand.
    uint32_t left = static_cast<uint32_t>(size);
    uint64_t at = 0;
    error = windfile_getbytesatex(file, buffer->bytes(), &left, &at);
    if (!error && left != 0) error = err_make(1, "FileChanged", path);
  }
  if (!error && file) {
    char extra;
    uint32_t one = 1;
    uint64_t at = size;
    error = windfile_getbytesatex(file, &extra, &one, &at);
    if (!error && one == 0) error = err_make(1, "FileChanged", path);
  }
  error = windfile_close(&file, error);
  if (error) {
    make(0).ignore();
    size = 0;
  }
  if (!finisher) return error;
  Err result = finisher(caller, path, file_type, safe, buffer, static_cast<uint32_t>(size), error);
  return result.status_code() == 1 ? Err() : result;
}

Err save_to_new_file(MemorySaver saver, void* caller, const char* path, int32_t file_type, int safe) {
  if (!saver) return err_make(1, "XferNoData");
  char host_path[256];
  QB_TRY(host_path_of(path, host_path, sizeof host_path));
  const SaveProducer produce = [&](const SavePut& put) -> Err {
    const XferWrite write = [](const void* data, uint32_t length, void* word) {
      return (*static_cast<const SavePut*>(word))(data, length);
    };
    return saver(path, caller, safe, write, const_cast<SavePut*>(&put));
  };
  return windfile_save_pieces(host_path, file_type, produce, safe == 0);
}

Err xfer_save_dispatch(void* caller, const char* path, int32_t file_type, FileSaver file_saver,
                       MemorySaver memory_saver) {
  if (file_saver) return file_saver(path, caller, 1);
  return save_to_new_file(memory_saver, caller, path, file_type, 1);
}

void xfer_reset() {
  xfer_reset_send();
  cleanup(Err()).ignore();
  g = Incoming{};
}
