// The sending side of the data transfer protocol: xfer_send and the
// sender's handler, memory transfers into the receiver's buffer, printing.
#include <algorithm>
#include <cstring>
#include <string>

#include "desktop/core/event_queue.h"
#include "desktop/core/file_utils.h"
#include "desktop/core/handlers.h"
#include "desktop/core/transfer.h"
#include "desktop/core/transfer_messages.h"
#include "host/services/upcalls.h"

namespace {

using namespace xfer;

// The transfer out.  The protocol lets a program have one at a time.
struct SendState {
  bool active = false;
  WindowHandle window = 0;
  std::string name;
  int32_t file_type = 0;
  SaveDescription save;
  int32_t my_ref = 0;  // of the last message sent
  bool print = false;  // the coming DataSaveAck goes to the print procedure
  // The receiver's buffer of the RAMFetch being answered.
  int32_t receiver = 0;
  int32_t fetch_ref = 0;
  int32_t buffer_word = 0;
  uint32_t buffer_size = 0, written = 0;
  bool busy = false, fetch_pending = false, finished = false;
};
SendState g;

constexpr int32_t kSenderReasons[] = {wimp::kUserMessage, wimp::kUserMessageRecorded, wimp::kUserMessageAcknowledge,
                                      -1};
constexpr int32_t kSenderActions[] = {kDataSave, kDataSaveAck, kDataLoad, kDataLoadAck, kRamFetch, kRamTransmit, -1};

Err sender_handler(WimpEvent* e, void* handle, int* claimed);

// Tells the saver's owner once how the transfer ended.
void tell_done(const SaveDescription& save, const Err& outcome) {
  if (save.done) save.done(save.caller, outcome);
}

// Ends the transfer out; `outcome` ok only when the receiver has the data.
Err end_send(const Err& outcome = Err::status(1)) {
  const bool was_active = g.active;
  g.active = false;
  g.busy = g.fetch_pending = false;
  Err e = wind_deregister_event_handler(0, sender_handler, &g);
  if (was_active) {
    const SaveDescription save = g.save;
    g.save.done = nullptr;
    tell_done(save, outcome);
  }
  return e;
}

Err count_bytes(const void*, uint32_t length, void* word) {
  auto* size = static_cast<int32_t*>(word);
  *size = static_cast<int32_t>(std::min<int64_t>(int64_t{*size} + length, INT32_MAX));
  return Err();
}

// Sends a message that answers `to` (your_ref = its my_ref) to its sender.
Err answer(int32_t reason, WimpEvent* m, const WimpEvent* to) {
  set(m, 12, my_ref_of(to));
  return wimp_send_message(reason, m->data(), sender_of(to), 0);
}

Err send_ramtransmit() {
  WimpEvent m;
  set(&m, 0, kRamMessageSize);
  set(&m, 12, g.fetch_ref);
  set(&m, 16, kRamTransmit);
  set(&m, kBuffer, g.buffer_word);
  set(&m, kBufferSize, static_cast<int32_t>(g.written));
  QB_TRY(wimp_send_message(wimp::kUserMessageRecorded, m.data(), g.receiver, 0));
  g.my_ref = my_ref_of(&m);
  g.written = 0;
  g.fetch_pending = false;
  return Err();
}

// Routes queued events one at a time until the receiver asks for more or
// the transfer ends.  A queue that runs dry means that nobody will ask.
Err wait_for_fetch() {
  while (!g.finished && !g.fetch_pending) {
    WimpEvent e;
    if (!wimp_take_event(&e)) return err_make(1, "XferStall");
    int claimed = 0;
    if (Err error = wind_process_event(&e, &claimed); error.is_error()) report_error_box(error).ignore();
  }
  return Err();
}

// The memory saver's write callback: fills the receiver's buffer, and each
// time it is full hands it over and waits for the next one.
Err ram_write(const void* data, uint32_t length, void*) {
  const char* p = static_cast<const char*>(data);
  for (;;) {
    if (g.finished) return Err::status(1);  // the receiver went away: the saver stops
    const uint32_t n = std::min(g.buffer_size - g.written, length);
    if (n > 0) {
      char* at = nullptr;
      QB_TRY(xfer_ram_buffer(g.buffer_word, g.buffer_size, &at));
      std::memmove(at + g.written, p, n);
      g.written += n;
      p += n;
      length -= n;
    }
    if (g.written < g.buffer_size) return Err();
    QB_TRY(send_ramtransmit());
    QB_TRY(wait_for_fetch());
    if (g.finished) return Err::status(1);
    if (length == 0) return Err();
  }
}

Err ram_fetch(WimpEvent* e) {
  QB_TRY(check_size(e, kRamMessageSize));
  const int32_t size = get(e, kBufferSize);
  g.fetch_ref = my_ref_of(e);
  g.receiver = sender_of(e);
  g.buffer_word = get(e, kBuffer);
  g.buffer_size = static_cast<uint32_t>(std::max(size, 0));
  g.written = 0;
  if (g.busy) {
    g.fetch_pending = true;
    return Err();
  }
  g.busy = true;
  Err saved = g.save.memory_saver(nullptr, g.save.caller, 0, ram_write, &g);
  g.busy = false;
  if (saved) {
    Err ended = end_send(saved);
    return saved.is_status() ? ended : saved;
  }
  Err sent = send_ramtransmit();
  Err ended = end_send(sent);
  return sent ? sent : ended;
}

Err print_reply(WimpEvent* e) {
  int32_t took = 0;
  int32_t type = get(e, kType);
  const char* name = nullptr;
  QB_TRY(name_of(e, &name));
  char path[256];
  QB_TRY(host_path_of(name, path, sizeof path));
  if (g.save.print) QB_TRY(g.save.print(&type, path, g.save.caller, &took));
  if (!took) {
    g.print = true;
    return Err();
  }
  WimpEvent m = *e;
  set(&m, 16, action_of(e) == kPrintFile ? kWillPrint : kPrintTypeKnown);
  QB_TRY(answer(wimp::kUserMessage, &m, e));
  return end_send(Err());
}

Err save_ack(WimpEvent* e) {
  const char* name = nullptr;
  QB_TRY(name_of(e, &name));
  char path[256];
  QB_TRY(host_path_of(name, path, sizeof path));
  const int safe = get(e, kEstimate) >= 0 ? 1 : 0;
  int32_t type = g.file_type;
  Err saved;
  if (g.print && g.save.print) {
    int32_t took = 0;
    saved = g.save.print(&type, path, g.save.caller, &took);
  } else if (!g.save.file_saver) {
    saved = save_to_new_file(g.save.memory_saver, g.save.caller, path, g.file_type, safe);
  } else {
    saved = g.save.file_saver(path, g.save.caller, safe);
  }
  if (saved) {
    end_send(saved).ignore();
    return saved;
  }
  WimpEvent m = *e;
  set(&m, 16, kDataLoad);
  QB_TRY(answer(wimp::kUserMessage, &m, e));
  g.my_ref = my_ref_of(&m);
  return Err();
}

Err print_error(const WimpEvent* e) {
  Err told;
  if (size_of(e) == 20) {
    told = err_make(1, "PrBusy");
  } else if (Err short_message = check_size(e, 28)) {
    told = short_message;
  } else {
    const char* text = bytes(e) + 24;
    const size_t room = static_cast<size_t>(size_of(e)) - 24;
    told = Err::block(static_cast<uint32_t>(get(e, 20)), std::string(text, strnlen(text, room)));
  }
  end_send(told).ignore();
  return told;
}

Err bounce(WimpEvent* e) {
  if (action_of(e) == kPrintSave) {
    if (!g.save.print) {
      report_error_box(err_make(1, "ErrNoPr")).ignore();
    } else {
      int32_t type = g.file_type, took = 0;
      g.save.print(&type, nullptr, g.save.caller, &took).ignore();
    }
  }
  if (g.busy) g.finished = true;
  return end_send();
}

Err sender_handler(WimpEvent* e, void*, int* claimed) {
  const int32_t reason = e->word[0];
  if (reason == wimp::kRemoved) {
    // The sending window went while the transfer was under way: nothing
    // will answer for it now, and a memory saver still running stops.
    if (g.active) {
      // Told at once: nothing will answer for the window now.  A memory
      // saver still running stops, and no other transfer starts meanwhile.
      const bool busy = g.busy;
      end_send().ignore();
      g.busy = busy;
      if (busy) g.finished = true;
    }
    return Err();
  }
  if (reason == wimp::kUserMessageAcknowledge) {
    if (!g.active || my_ref_of(e) != g.my_ref) return Err();
    *claimed = 1;
    return bounce(e);
  }
  if ((reason != wimp::kUserMessage && reason != wimp::kUserMessageRecorded) || !g.active ||
      your_ref_of(e) != g.my_ref)
    return Err();
  switch (action_of(e)) {
    case kDataSaveAck:
      *claimed = 1;
      return save_ack(e);
    case kDataLoadAck: {
      *claimed = 1;
      WimpEvent m = *e;
      answer(wimp::kUserMessageAcknowledge, &m, e).ignore();  // only cancels
      return end_send(Err());
    }
    case kRamFetch:
      if (!g.save.memory_saver) return Err();  // bounces: the receiver turns to the scrap file
      *claimed = 1;
      return ram_fetch(e);
    case kPrintError:
      *claimed = 1;
      return print_error(e);
    case kPrintTypeOdd:
      *claimed = 1;
      return print_reply(e);
    default:
      return Err();
  }
}

}  // namespace

namespace {

Err offer(WindowHandle window, const char* name, int32_t file_type, const SaveDescription& save) {
  if (g.busy) return err_make(1, "XferBusy");
  if (g.active) end_send().ignore();  // one transfer out at a time: the new one replaces it
  SaveDescription s = save;
  if (s.estimated_size < 0 && s.memory_saver) {
    s.estimated_size = 0;
    QB_TRY(s.memory_saver(nullptr, s.caller, 0, count_bytes, &s.estimated_size));
  }
  WimpEvent m;
  set(&m, kWindow, s.window);
  set(&m, kIcon, s.icon);
  set(&m, kX, s.x);
  set(&m, kY, s.y);
  set(&m, kEstimate, s.estimated_size);
  set(&m, kType, file_type);
  if (s.file_saver || s.memory_saver || s.print) {
    set(&m, 16, s.task < 0 ? kPrintSave : kDataSave);
    char leaf[kMaxName + 1];
    QB_TRY(copy_leafname(name, leaf, sizeof leaf));
    QB_TRY(put_name(&m, leaf));
  } else {
    set(&m, 16, kDataLoad);
    QB_TRY(put_name(&m, name));
  }
  set(&m, 12, s.your_ref);
  if (s.task > 0)
    QB_TRY(wimp_send_message(wimp::kUserMessageRecorded, m.data(), s.task, 0));
  else
    QB_TRY(wimp_send_message(wimp::kUserMessageRecorded, m.data(), s.window, s.icon));
  g = SendState{};
  g.window = window;
  g.name = name;
  g.file_type = file_type;
  g.save = s;
  g.my_ref = my_ref_of(&m);
  wind_set_transfer_owner(window);
  QB_TRY(wind_register_event_handler(window, kSenderReasons, kSenderActions, sender_handler, &g));
  g.active = true;
  return Err();
}

}  // namespace

Err xfer_send(WindowHandle window, const char* name, int32_t file_type, const SaveDescription& save) {
  Err e = offer(window, name, file_type, save);
  if (e && !g.active) tell_done(save, e);
  return e;
}

bool xfer_sending() { return g.active; }

void xfer_reset_send() {
  end_send().ignore();
  g = SendState{};
}
