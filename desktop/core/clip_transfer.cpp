#include "desktop/core/clip_transfer.h"

#include <cstring>

#include "desktop/core/file_utils.h"
#include "desktop/core/handlers.h"
#include "desktop/core/transfer.h"
#include "desktop/core/wimp_blocks.h"
#include "host/clipboard/clip_services.h"

namespace {

// The largest user message the window system carries, in bytes.
constexpr int32_t kLargestMessage = static_cast<int32_t>(sizeof(WimpEvent) - 4);

// One transfer into the paste buffer: the receiver it delivers to and the
// block that data sent in memory arrives in first.
struct ClipTransfer {
  const XferReceiver* receiver = nullptr;
  FlexAnchor buffer;
  ~ClipTransfer() { flex_free(&buffer).ignore(); }
};

// A file arrived: safe 0 names the scrap file (the sender saved it there
// for us), anything else the sender's own file handed over.
Err take_file(void* caller, const char* path, int32_t type, int safe) {
  const auto* t = static_cast<ClipTransfer*>(caller);
  return t->receiver->file(path, type, safe == 0);
}

// Data sent in memory arrived whole: the receiver names where it goes.
Err take_memory(void* caller, const char*, int32_t type, int, FlexAnchor* buffer, uint32_t length, Err so_far) {
  if (so_far) return so_far;
  auto* t = static_cast<ClipTransfer*>(caller);
  FlexAnchor* anchor = nullptr;
  long offset = 0;
  QB_TRY(t->receiver->memory(type, static_cast<long>(length), &anchor, &offset));
  if (!anchor || offset < 0 || flex_size(anchor) - offset < static_cast<long>(length)) return err_make(1, "XferBuffer");
  if (length > 0) std::memcpy(anchor->bytes() + offset, buffer->bytes(), length);
  return Err();
}

// The paste buffer takes what it receives before its caller goes on, so
// a transfer that continues by messages (data sent in memory, or through
// the scrap file) is carried to its end here: the sender's answers are
// polled for until the transfer in has ended.
Err clip_xfer_reply(const int32_t* message, const XferReceiver& receiver) {
  const int32_t size = message[0];
  if (size < 20 || size > kLargestMessage || size % 4 != 0) return err_make(1, "wndrec1");
  WimpEvent event;
  event.word[0] = wimp::kUserMessage;
  std::memcpy(event.data(), message, static_cast<size_t>(size));
  ClipTransfer transfer;
  transfer.receiver = &receiver;
  Err e = xfer_reply(&event, take_file, take_memory, nullptr, &transfer.buffer, &transfer);
  while (!e && xfer_receiving()) {
    WimpEvent next;
    e = wind_poll(1, &next);
  }
  // Whatever stopped the wait also ends the transfer: nothing may arrive
  // later into a receiver that has gone.
  xfer_receive_abandon();
  return e;
}

// A file loaded whole into a block of exactly its length (the desktop's
// loader adds a terminator, which the paste buffer must not count).
Err clip_file_load_block(const char* path, int32_t* type_out, FlexAnchor* anchor) {
  FlexAnchor block;
  long length = 0;
  int type = -1;
  QB_TRY(file_load_block(path, &type, &block, &length));
  if (Err e = flex_realloc(length, &block)) return flex_free_pass(&block, e);
  flex_free(anchor).ignore();
  flex_move(anchor, &block);
  *type_out = type;
  return Err();
}

}  // namespace

void desktop_install_clip_services() {
  ClipServices clip = clip_services();
  clip.xfer_reply = clip_xfer_reply;
  clip.file_load_block = clip_file_load_block;
  clip_services_install(std::move(clip));
}
