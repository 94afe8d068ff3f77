// The data transfer protocol: saving a document into another window,
// dragging data between windows, opening a file by double-click, dropping
// a file from the file manager and printing.
//
// Everything runs as user messages between a sending and a receiving
// window of this one program, through the event queue
// (desktop/core/event_queue.h): the sender offers the data with DataSave;
// the receiver either fetches it into its memory (RAMFetch, answered by
// RAMTransmit until a short one ends it) or names a file for it
// (DataSaveAck), after which the sender writes the file and says so
// (DataLoad, answered by DataLoadAck).  A receiver without a file of its
// own names the scrap file "<Wimp$Scrap>" (desktop/core/scrap.h), which is
// deleted when the transfer ends.
//
// Messages (byte offsets from the message's start; words 0-4 size, sender,
// my_ref, your_ref, action):
//   DataSave 1, DataSaveAck 2, DataLoad 3, DataLoadAck 4, DataOpen 5,
//   PrintFile &80140, PrintSave &80142, PrintTypeOdd &80145 and their
//   answers: 20 window, 24 icon, 28 x, 32 y, 36 estimated size (-1 in a
//   DataSaveAck: the file is not safe), 40 file type, 44 a name ending in
//   0: the leaf in DataSave, a full path in the others.  Size 44 + length
//   + 1 rounded up to 4; the DataOpen of a file opened here and the
//   DataLoad of a dropped file (length + 52) rounded down to 4; the scrap
//   DataSaveAck 60.
//   RAMFetch 6 and RAMTransmit 7 (size 28): 20 the receiver's buffer, 24
//   its size / the bytes written into it.  The buffer word is a handle of
//   the receiving transfer's buffer, not an address: the sender resolves it
//   at every write (xfer_ram_buffer), so the block may move meanwhile and
//   may be larger than an address word can reach.
//   PrintError &80144: 20 an error block when the size is not 20.
// A name in a message is a host path, or begins with a path variable
// ("<Wimp$Scrap>"); savers, loaders and finishers are given the host path
// it names.  Names that do not fit a message are refused ("ErBuffOv"),
// never cut to name another file.  Messages from outside a sender's own making are
// checked before use: a name not ended inside the message, a count beyond
// the buffer asked for, an unknown buffer are errors, never reads past the
// message.
//
// One transfer out and one transfer in run at a time, as the protocol
// lets a program have: a new DataSave ends the transfer in first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "host/base/flex.h"

struct HostDrop;
struct WindowObject;

namespace xfer {
// Actions.
constexpr int32_t kDataSave = 1, kDataSaveAck = 2, kDataLoad = 3, kDataLoadAck = 4, kDataOpen = 5, kRamFetch = 6,
                  kRamTransmit = 7, kPrintFile = 0x80140, kWillPrint = 0x80141, kPrintSave = 0x80142,
                  kPrintError = 0x80144, kPrintTypeOdd = 0x80145, kPrintTypeKnown = 0x80146;
// Byte offsets.
constexpr size_t kWindow = 20, kIcon = 24, kX = 28, kY = 32, kEstimate = 36, kType = 40, kName = 44;
constexpr size_t kBuffer = 20, kBufferSize = 24;
// Sizes.
constexpr int32_t kRamMessageSize = 28, kScrapAckSize = 60, kMaxMessageSize = 252;
// The longest name a DataSave, DataSaveAck or DataLoad can carry, and the
// longest path of a DataOpen or a dropped file's DataLoad.
constexpr size_t kMaxName = kMaxMessageSize - kName - 1, kMaxOpenPath = kMaxMessageSize - 52 + 3;
// The buffer asked for after the first.
constexpr int32_t kNextFetch = 8192;
}  // namespace xfer

// --- Sending ---------------------------------------------------------------------------

// Writes one piece of the data to wherever it goes.
using XferWrite = Err (*)(const void* data, uint32_t length, void* word);
// Writes the data to a file (`safe` 0: a scrap file, whose name the
// receiver must not keep).
using FileSaver = Err (*)(const char* path, void* caller, int safe);
// Writes all the data through `write`, in pieces of any size.
using MemorySaver = Err (*)(const char* name, void* caller, int safe, XferWrite write, void* word);
// Prints, or saves for printing: sets *took when it took the request.
using PrintProc = Err (*)(int32_t* file_type, const char* path, void* caller, int32_t* took);
// Told once how the transfer out ended: ok when the receiver took all the
// data (the last RAMTransmit sent, or DataLoadAck), else the error or a
// status (not taken: the offer or the load bounced, the receiver or the
// sending window went away, another transfer replaced it).
using XferDone = void (*)(void* caller, const Err& outcome);

struct SaveDescription {
  int32_t estimated_size = 0;  // negative: measured by running the memory saver first
  FileSaver file_saver = nullptr;
  MemorySaver memory_saver = nullptr;
  PrintProc print = nullptr;
  void* caller = nullptr;
  int32_t task = 0;            // non-zero: to that task (negative: the printer, as PrintSave)
  WindowHandle window = 0;     // else to this window and icon, at x, y
  int32_t icon = -1, x = 0, y = 0;
  int32_t your_ref = 0;        // non-zero when the save answers a message
  XferDone done = nullptr;     // null: nobody asks how it ended
};

// Offers the data: DataSave (PrintSave for the printer) with the leaf of
// `name` when there is a saver or print procedure, else DataLoad of the
// file `name`.  The window becomes the transfer owner and gets the
// sender's handler until the transfer ends; `done` hears how it ended
// (also when the offer itself fails here).
Err xfer_send(WindowHandle window, const char* name, int32_t file_type, const SaveDescription& save);
// Whether a transfer out is under way.
bool xfer_sending();

// --- Receiving -------------------------------------------------------------------------

// Loads a file (`safe` 0: the scrap file, to be read and forgotten).
using XferLoader = Err (*)(void* caller, const char* path, int32_t file_type, int safe);
// Takes the data received: `length` bytes in `buffer`, or the error that
// ended the transfer (status 1: the sender went away).  A result of status
// 1 counts as success.
using XferFinisher = Err (*)(void* caller, const char* name, int32_t file_type, int safe, FlexAnchor* buffer,
                             uint32_t length, Err so_far);
// Makes the buffer `length` bytes long, keeping its contents (0: frees it).
using XferBuffer = Err (*)(FlexAnchor* buffer, uint32_t length, void* caller);

// Answers a DataSave, DataLoad or DataOpen that a window's handler got.
// Data offered in memory arrives in `buffer` (through `grow`, null: the
// block is resized as it is) and goes to the finisher; a file goes to the
// loader, or without one is read into the buffer for the finisher.
Err xfer_reply(const WimpEvent* message, XferLoader loader, XferFinisher finisher, XferBuffer grow,
               FlexAnchor* buffer, void* caller);
// Whether a transfer in is under way.
bool xfer_receiving();
// Ends the transfer in, if any, without handing anything more to its
// loader or finisher (their caller is going away).
void xfer_receive_abandon();
// The buffer that a RAMFetch's buffer word names: where the next bytes go
// and how many it holds.  "XferBuffer" for a word that names no buffer of
// the transfer in (or a size beyond the one asked for).
Err xfer_ram_buffer(int32_t word, uint32_t size, char** at);

// Reads a file whole into the buffer and hands it to the finisher, with
// any error on the way; the finisher's result.  A negative type is found
// out.  A file whose length changes while it is read is an error.
Err xfer_load_or_save(XferFinisher finisher, XferBuffer grow, FlexAnchor* buffer, void* caller, const char* path,
                      int32_t file_type, int safe);
// Saves through the memory saver into the file: a new file beside it
// replaces it only when the whole save succeeded (host/files/file_ops.h).
Err save_to_new_file(MemorySaver saver, void* caller, const char* path, int32_t file_type, int safe);
// The file saver, or without one save_to_new_file; safe.
Err xfer_save_dispatch(void* caller, const char* path, int32_t file_type, FileSaver file_saver,
                       MemorySaver memory_saver);

// --- Files from outside ------------------------------------------------------------------

// Creates a save window from a template block: the title, the file type's
// sprite "file_xxx" in icon 0 (when it is a sprite icon) and the leaf name
// in icon 1.
Err saveas_create_window(uint8_t* definition, const char* title, const char* leaf, int32_t file_type,
                         WindowHandle* handle_out);
// Opens a file by DataOpen: 1 when a handler took it, else 0 with the
// reason shown ("ErNoFile", "ErNotFile", "ErUnrecog", "ErBuffOv").
int file_type_check(const char* path);
// A file dropped on the window: DataLoad of the first file at the drop
// point, dispatched at once; the dispatch result (0 when nothing was sent).
int wimp_drop_files(WindowObject* o, const HostDrop& drop);

// Tests: ends both transfers and forgets them.
void xfer_reset();
