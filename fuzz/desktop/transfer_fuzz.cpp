// Any bytes as a run of messages to the receiving side of the data
// transfer and drag protocols: DataSave, DataLoad, DataOpen (as a window's
// handler passes them to xfer_reply), RAMTransmit, Dragging (through
// drag_receive) and DragClaim (to a drag under way), each routed through
// the real queue and handler registry.  Whatever the messages say, nothing
// is read outside them or the buffers their transfer made.
//
// Input: records of [kind][length][length bytes of message]; the message
// is copied into an event block, the rest of which stays zero.  The kind
// picks the message (low 3 bits; one of them is the end of a drag, not a
// message), whether it goes recorded (bit 3), whether its your_ref answers
// the receiver's last RAMFetch or DataSaveAck (bit 4),
// whether a drag is started first (bit 5), whether the receiver has a
// finisher for data in memory (bit 6 clear), and whether the message goes
// through the queue (bit 7) or straight to where a window's handler would
// pass it.  Files are given to a loader
// that reads nothing: the paths in the messages are not the fuzzer's to open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "desktop/core/drag_drop.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/scrap.h"
#include "desktop/core/transfer.h"
#include "desktop/core/transfer_messages.h"
#include "desktop/core/upper_hooks.h"
#include "host/base/flex.h"
#include "host/services/upcalls.h"

namespace {

constexpr WindowHandle kWindow = 0x10003;
constexpr uint32_t kLargestBuffer = 1u << 20;  // a receiver short of memory beyond this

struct Receiver {
  FlexAnchor buffer;
  int32_t answer_ref = 0;  // my_ref of the receiver's last RAMFetch or DataSaveAck
};
Receiver g;

Err grow(FlexAnchor* b, uint32_t length, void*) {
  if (length > kLargestBuffer) return err_make(1, "flex2");
  return flex_extend(b, static_cast<long>(length));
}
Err finish(void*, const char*, int32_t, int, FlexAnchor* b, uint32_t length, Err so_far) {
  if (!so_far && length > 0) {
    volatile char touch = b->bytes()[length - 1];  // the data is all there
    (void)touch;
  }
  return Err();
}
Err load(void*, const char* path, int32_t, int) {
  volatile size_t n = std::strlen(path);
  (void)n;
  return Err();
}


Err drag_hook(WindowHandle window, DragEventHandler handler) {
  if (handler) return wind_register_event_handler(window, nullptr, nullptr, handler, nullptr);
  return wind_deregister_event_handler(window, nullptr, nullptr);
}

// Routes what the messages made the program send.  A RAMFetch stops it,
// as a sender would be asked: the next record may answer it (its
// acknowledgement waits at the head of the queue meanwhile), as it may a
// DataSaveAck naming the scrap file.
void drain() {
  WimpEvent e;
  for (int guard = 0; guard < 64 && wimp_take_event(&e); ++guard) {
    if (e.word[0] == wimp::kUserMessageRecorded && xfer::action_of(&e) == xfer::kRamFetch) {
      g.answer_ref = xfer::my_ref_of(&e);
      return;
    }
    if (e.word[0] == wimp::kUserMessage && xfer::action_of(&e) == xfer::kDataSaveAck)
      g.answer_ref = xfer::my_ref_of(&e);
    int claimed = 0;
    wind_process_event(&e, &claimed).ignore();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // drags set the pointer's shape
  set_error_box_hook([](const std::string&) {});
  static char folder[] = "/tmp/qb_transfer_fuzz_XXXXXX";
  if (!::mkdtemp(folder)) return 0;
  scrap_use_folder(folder);
  std::atexit([] { ::rmdir(folder); });  // empty: each transfer removes its scrap file
  UpperHooks h{};
  h.drag_hook = drag_hook;
  set_upper_hooks(h);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // 0: the drag's end (User_Drag_Box), not a message.
  static const int32_t kActions[] = {xfer::kDataSave, xfer::kDataLoad, xfer::kDataOpen, xfer::kRamTransmit,
                                     17 /* Dragging */, 18 /* DragClaim */, 0, 0x80144};
  static const int32_t kTypes[] = {0xFFF, -1};
  g.answer_ref = 0;
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t kind = data[at];
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    at += 2;
    WimpEvent e;
    std::memcpy(e.data(), data + at, std::min<size_t>(length, sizeof e.word - 4));
    at += length;
    e.word[0] = (kind & 8) ? wimp::kUserMessageRecorded : wimp::kUserMessage;
    const int32_t action = kActions[kind & 7];
    xfer::set(&e, 16, action);
    if (kind & 16) xfer::set(&e, 12, g.answer_ref);
    if ((kind & 32) && !drag_active()) {
      const int32_t pointer[5] = {100, 100, 0, kWindow, -1}, offsets[4] = {}, box[4] = {};
      drag_start(0, drag::kBoxHidden, pointer, offsets, box, kTypes, 27, 0).ignore();
    }
    int claimed = 0;
    if (action == 0) {
      e.word[0] = wimp::kUserDragBox;
      wind_set_drag_owner(kWindow);
      wind_process_event(&e, &claimed).ignore();
    } else if (kind & 128) {  // through the queue, as a sender sends it
      wimp_send_message(e.word[0], e.data(), 1, 0).ignore();
    } else if (action == xfer::kDataSave || action == xfer::kDataLoad || action == xfer::kDataOpen) {
      xfer_reply(&e, load, (kind & 64) ? nullptr : finish, grow, &g.buffer, nullptr).ignore();
    } else if (action == 17) {
      drag_receive(&e, &claimed).ignore();
    } else {
      wind_process_event(&e, &claimed).ignore();
    }
    drain();
  }
  drag_reset();
  xfer_reset();
  wind_free_all();
  wimp_queue_reset();
  flex_free(&g.buffer).ignore();
  return 0;
}
