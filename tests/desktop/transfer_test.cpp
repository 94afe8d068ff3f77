// The data transfer protocol between two windows of the program, through
// the real event queue.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/core/file_utils.h"
#include "desktop/core/pointer_shapes.h"
#include "desktop/core/transfer_messages.h"
#include "desktop/core/wimp_calls.h"
#include "host/files/filetype.h"
#include "platform/fault_fs.h"
#include "transfer_support.h"

namespace QB_FILE_NS {

using testsupport::ErrorBoxes;
using testsupport::Received;
using testsupport::Sent;
using testsupport::WindowSpy;

// Each test plays one transfer by putting messages on the real queue: the sender's side starts it
// from source_, and a WindowSpy watching target_ answers as the receiver. xfer_send on its own
// only queues the offer, so a test can act between the offer and wimp_drain_queue, which delivers
// what is waiting.
class TransferTest : public testsupport::TransferFixture {
 protected:
  // The two flags say which savers the sender offers, one that writes to memory and one that
  // writes a file. Which of them is present decides whether the data can go by RAMTransmit or must
  // pass through the scrap file.
  Err send(Sent* sent, int32_t estimate, bool memory, bool file) { return offer(sent, estimate, memory, file); }

  // A save of `sent` from memory to the target window.
  SaveDescription memory_save(Sent* sent) const {
    // The description holds a bare pointer to `sent`, so the Sent has to outlive the transfer. No
    // done procedure is set here; tests that want to hear of the end add one to the copy they get
    // back.
    SaveDescription save;
    save.memory_saver = Sent::memory;
    save.caller = sent;
    save.window = target_;
    save.x = save.y = 300;
    return save;
  }

  // The letters repeat every 26 bytes, and 8192 leaves a remainder of 2 when divided by 26. A
  // block written one 8192-byte step too early or too late therefore holds the wrong letters and
  // fails the comparison, which a fill of one repeated byte would not show.
  static std::string bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
  }
};

// The receiver starts with a buffer of the estimated size and adds 8192 bytes whenever a
// RAMTransmit fills what was offered. A transmit that leaves room is the last. In each row the
// final size is the length that really arrived, because the buffer is cut to fit at the end. With
// estimate 1000 and 9000 bytes, 1000 are filled, 9192 leaves 192 spare, and the buffer is cut to
// 9000.
TEST_F(TransferTest, DataInMemoryArrivesWholeWhateverTheEstimate) {
  struct Case {
    int32_t estimate;
    size_t length;
    std::vector<uint32_t> sizes;  // the receiver's buffer, each time it was made
  } cases[] = {
      // An estimate filled exactly: one more 8192-byte buffer is asked for
      // and the last RAMTransmit carries nothing.
      {5000, 5000, {5000, 13192, 5000}},
      // Too small an estimate: 8192 bytes more each time.
      {1000, 9000, {1000, 9192, 9000}},
      // Too large: the short first RAMTransmit ends it.
      {6000, 2500, {6000, 2500}},
      // Nothing known: steps of 8192 from the first.
      {0, 10000, {8192, 16384, 10000}},
      // Nothing to send, and so said: still a whole transfer, of no bytes.
      {0, 0, {8192, 0}},
  };
  for (const Case& c : cases) {
    Received r;
    WindowSpy spy;
    spy.received = &r;
    watch(target_, &spy);
    Sent sent;
    sent.data = bytes(c.length);
    // An Err tests true when it carries an error, so ASSERT_FALSE around a call means that the
    // call succeeded.
    ASSERT_FALSE(send(&sent, c.estimate, true, false)) << c.estimate;
    EXPECT_EQ(r.buffer_sizes, c.sizes) << c.estimate;
    EXPECT_EQ(r.finished, 1);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.data, sent.data) << c.estimate;
    EXPECT_EQ(r.name, "Reply");
    EXPECT_EQ(r.type, 0xFFF);
    EXPECT_EQ(r.safe, 0);
    EXPECT_FALSE(xfer_sending());
    EXPECT_FALSE(xfer_receiving());
    WimpEvent left;
    EXPECT_FALSE(wimp_take_event(&left)) << "every recorded message was answered";
    // The spy and its Received are locals of this loop, so the handler must come off the window
    // before they go. Otherwise the next case's messages would also reach a dead object.
    ASSERT_FALSE(wind_deregister_event_handler(target_, WindowSpy::handler, &spy));
  }
}

// With an estimate of -1 the sender runs its saver once just to count, and the DataSave then
// carries the measured 3000 instead of the -1.
TEST_F(TransferTest, ANegativeEstimateIsMeasuredByTheSenderFirst) {
  Received r;
  WindowSpy spy;
  spy.received = &r;
  watch(target_, &spy);
  Sent sent;
  sent.data = bytes(3000);
  ASSERT_FALSE(send(&sent, -1, true, false));
  EXPECT_EQ(sent.saver_runs, 2);  // once counting, once sending
  ASSERT_EQ(spy.messages(xfer::kDataSave).size(), 1u);
  // word[0] holds the kind of event, so the message itself starts at word[1]. Its word 9, at byte
  // offset 36, is the estimate.
  EXPECT_EQ(spy.messages(xfer::kDataSave)[0].word[1 + 9], 3000);
  // Even an exact estimate costs a second buffer. 3000 bytes fill the first one, which doesn't
  // tell the receiver that nothing follows, so it offers 3000 + 8192 = 11192 and is then cut back
  // to 3000.
  EXPECT_EQ(r.buffer_sizes, (std::vector<uint32_t>{3000, 11192, 3000}));
  EXPECT_EQ(r.data, sent.data);
}

// Our own sender replaces a negative estimate before the message goes out, so the DataSave is
// built by hand here and given straight to xfer_reply. It must not be taken as a huge unsigned
// length; the first buffer is one plain step of 8192.
TEST_F(TransferTest, AnEstimateBelowZeroInTheDataSaveStartsWithAFullStep) {
  Received r;
  WindowSpy spy;
  spy.received = &r;
  watch(target_, &spy);
  WimpEvent save;
  save.word[0] = wimp::kUserMessage;
  xfer::set(&save, 16, xfer::kDataSave);
  xfer::set(&save, xfer::kEstimate, -1);
  ASSERT_FALSE(xfer::put_name(&save, "Data"));
  ASSERT_FALSE(xfer_reply(&save, nullptr, Received::finish, Received::grow, &r.buffer, &r));
  // Only the first buffer is seen, since nothing drains the queue and so nobody answers the
  // request for data.
  EXPECT_EQ(r.buffer_sizes, (std::vector<uint32_t>{8192}));
}

TEST_F(TransferTest, ASenderWithoutAMemorySaverSavesIntoTheScrapFile) {
  // DataSave, the RAMFetch bounced, DataSaveAck naming the scrap file,
  // DataLoad of it, DataLoadAck.
  Received r;
  WindowSpy spy;
  spy.received = &r;
  spy.with_loader = true;
  watch(target_, &spy);
  Sent sent;
  sent.data = "Dear Ann,\nthank you.\n";
  ASSERT_FALSE(send(&sent, static_cast<int32_t>(sent.data.size()), false, true));
  // The messages name "<Wimp$Scrap>"; savers and loaders get the file it names.
  const std::string scrap = std::string(scrap_file_path()) + " safe=0";
  // The spy notes the path together with the safe flag. Data that came through the scrap file is
  // handed over with safe=0, unlike a file loaded from its own place, which gets 1.
  EXPECT_EQ(sent.files_saved, (std::vector<std::string>{scrap}));
  EXPECT_EQ(r.loads, (std::vector<std::string>{scrap}));
  EXPECT_EQ(r.loaded, sent.data);
  EXPECT_EQ(r.finished, 0) << "the loader took it";
  EXPECT_FALSE(scrap_exists()) << "the scrap file goes with the transfer";
  EXPECT_FALSE(xfer_sending());
  EXPECT_FALSE(xfer_receiving());
  WimpEvent left;
  EXPECT_FALSE(wimp_take_event(&left));
}

// Here neither side's own routine suits the other: the sender can only write to memory and the
// receiver can only load a file. The memory saver's output has to be written to the scrap file on
// the sender's behalf, and 20000 bytes is more than two steps of 8192, so this covers more than
// one block.
TEST_F(TransferTest, AReceiverWithoutAFinisherGetsTheMemorySaversDataThroughTheScrapFile) {
  Received r;
  WindowSpy spy;
  spy.received = &r;
  spy.with_loader = true;
  spy.with_finisher = false;
  watch(target_, &spy);
  Sent sent;
  sent.data = bytes(20000);
  ASSERT_FALSE(send(&sent, 20000, true, false));
  EXPECT_EQ(r.loads, (std::vector<std::string>{std::string(scrap_file_path()) + " safe=0"}));
  EXPECT_EQ(r.loaded, sent.data);
  EXPECT_FALSE(scrap_exists());
}

TEST_F(TransferTest, ADataLoadOfAWholeFileIsAcknowledgedAndLoadedAsSafe) {
  // A host file's name may hold what looks like a path variable.
  const std::string path = dir_.path("Notes <Wimp$Scrap>");
  ASSERT_FALSE(windfile_save_typed(path.c_str(), 0xFFF, "notes", 5));
  Received r;
  WindowSpy spy;
  spy.received = &r;
  watch(target_, &spy);
  SaveDescription save;  // no saver: the file itself is offered
  save.window = target_;
  save.x = save.y = 300;
  // Without a saver there is nothing to negotiate. The offer goes out as a DataLoad naming the
  // full path, not as a DataSave with a leafname.
  ASSERT_FALSE(xfer_send(source_, path.c_str(), 0xFFF, save));
  wimp_drain_queue();
  ASSERT_EQ(spy.messages(xfer::kDataLoad).size(), 1u);
  EXPECT_EQ(r.finished, 1);
  // The name has to come through unchanged. If the "<Wimp$Scrap>" in it were expanded, the
  // receiver would look for some other file.
  EXPECT_EQ(r.name, path);
  EXPECT_EQ(r.safe, 1);
  EXPECT_EQ(r.data, "notes");
  EXPECT_FALSE(xfer_sending()) << "the DataLoadAck ended it";
}

TEST_F(TransferTest, ASendingWindowThatGoesEndsItsTransferAndTheNextOneRuns) {
  Received r;
  WindowSpy spy;
  spy.received = &r;
  watch(target_, &spy);
  Sent gone;
  gone.data = bytes(20000);
  ASSERT_FALSE(xfer_send(source_, "Reply", 0xFFF, memory_save(&gone)));
  ASSERT_TRUE(xfer_sending());
  // The DataSave is still in the queue when its window goes. Deleting the window must end the
  // transfer at once, because a later request for data would otherwise run the saver of a sender
  // that is no longer there.
  ASSERT_FALSE(wind_delete_window(source_));
  EXPECT_FALSE(xfer_sending()) << "nothing is left to answer for the window";
  wimp_drain_queue();
  EXPECT_EQ(gone.saver_runs, 0);
  EXPECT_EQ(r.finished, 0) << "the receiver waits for the file it named";

  // The next transfer ends the one left waiting, then runs whole.
  const WindowHandle other = make("big", 100, 500);
  Sent next;
  next.data = bytes(30000);
  ASSERT_FALSE(xfer_send(other, "Reply", 0xFFF, memory_save(&next)));
  wimp_drain_queue();
  // Two calls of the finisher: one for the transfer that was still waiting for its file, and one
  // for the new data. Without the first, the receiver would never learn that the old transfer had
  // ended.
  EXPECT_EQ(r.finished, 2);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.data, next.data);
  EXPECT_FALSE(xfer_receiving());
  EXPECT_FALSE(xfer_sending());
  EXPECT_FALSE(scrap_exists());
}

// How each transfer out ended, as its done procedure heard it: the
// sender's data and whether the receiver had it all.
std::vector<std::pair<const void*, bool>> g_ends;
// `caller` is the address of the Sent given in the SaveDescription. It is only compared, to tell
// which transfer ended, and the outcome is reduced to whether it was ok.
void note_end(void* caller, const Err& outcome) { g_ends.emplace_back(caller, outcome.ok()); }

// Each of the four transfers must add exactly one entry, so the size is checked after each ending
// before the entry is read. The endings come at different moments: two while the queue drains, one
// inside the next xfer_send, and one inside wind_delete_window.
TEST_F(TransferTest, TheSenderHearsOnceHowEachTransferEnded) {
  // The list outlives a single test run, so entries from a repeated run must go first or the
  // counts below would be off.
  g_ends.clear();
  Received r;
  WindowSpy spy;
  spy.received = &r;
  watch(target_, &spy);
  // Taken whole, in several buffers.
  Sent taken;
  taken.data = bytes(20000);
  SaveDescription save = memory_save(&taken);
  save.done = note_end;
  ASSERT_FALSE(xfer_send(source_, "Reply", 0xFFF, save));
  wimp_drain_queue();
  EXPECT_EQ(r.data, taken.data);
  ASSERT_EQ(g_ends.size(), 1u);
  EXPECT_EQ(g_ends[0], std::make_pair(static_cast<const void*>(&taken), true));
  // Offered to a window that nobody answers for: the offer bounces.
  const WindowHandle silent = make("big", 100, 500);
  Sent refused;
  refused.data = "never";
  save = memory_save(&refused);
  save.window = silent;
  save.done = note_end;
  // xfer_send succeeds even though nobody will answer. The refusal is known only when the message
  // bounces during the drain, and it reaches the sender through the done procedure alone.
  ASSERT_FALSE(xfer_send(source_, "Reply", 0xFFF, save));
  wimp_drain_queue();
  ASSERT_EQ(g_ends.size(), 2u);
  EXPECT_EQ(g_ends[1], std::make_pair(static_cast<const void*>(&refused), false));
  // Replaced by the next transfer before anyone answered, then the
  // sending window goes while the next waits.
  Sent first, second;
  first.data = second.data = "data";
  save = memory_save(&first);
  save.done = note_end;
  ASSERT_FALSE(xfer_send(source_, "Reply", 0xFFF, save));
  save = memory_save(&second);
  save.done = note_end;
  ASSERT_FALSE(xfer_send(source_, "Reply", 0xFFF, save));
  // No drain comes between the two sends, so this shows that starting a transfer reports the one
  // it replaces before returning.
  ASSERT_EQ(g_ends.size(), 3u);
  EXPECT_EQ(g_ends[2], std::make_pair(static_cast<const void*>(&first), false));
  ASSERT_FALSE(wind_delete_window(source_));
  ASSERT_EQ(g_ends.size(), 4u);
  EXPECT_EQ(g_ends[3], std::make_pair(static_cast<const void*>(&second), false));
  // The messages of both ended transfers may still be queued. Delivering or bouncing them now must
  // not report either ending a second time.
  wimp_drain_queue();
  EXPECT_EQ(g_ends.size(), 4u) << "each heard once";
  EXPECT_FALSE(xfer_sending());
}

// The offer is addressed to no window but to the task -1, and nothing here claims it. The send
// itself succeeds; the box appears once the unclaimed message comes back in the drain.
TEST_F(TransferTest, APrintSaveNobodyTakesAsksForThePrinters) {
  ErrorBoxes boxes;
  Sent sent;
  SaveDescription save = memory_save(&sent);
  save.window = 0;
  save.task = -1;  // the printer
  ASSERT_FALSE(xfer_send(source_, "Report", 0xFFF, save));
  wimp_drain_queue();
  EXPECT_EQ(boxes.shown, (std::vector<std::string>{"Please load !Printers, then try again"}));
  EXPECT_FALSE(xfer_sending());
}

TEST_F(TransferTest, APrintErrorEndsTheTransferWithTheErrorItCarries) {
  Sent sent;
  const SaveDescription save = memory_save(&sent);
  // The printer's answer to the last message sent: with an error block, or
  // without one (busy).
  const auto answer = [&](int32_t size) {
    // The checks in this lambda are EXPECTs because a failing ASSERT returns without a value,
    // which a function returning Err can't do.
    EXPECT_FALSE(xfer_send(source_, "Report", 0xFFF, save));
    WimpEvent sent_message;
    // Taking the offer off the queue stops it from being delivered and gives the test the
    // reference that the printer's answer must quote.
    EXPECT_TRUE(wimp_take_event(&sent_message));
    WimpEvent e;
    e.word[0] = wimp::kUserMessage;
    // The size alone says whether an error block is present. The number and text are written below
    // in both cases, but with a size of 20, the bare header, they lie outside the message and must
    // be ignored.
    xfer::set(&e, 0, size);
    // Offset 12 holds the reference of the message being answered. It ties this PrintError to the
    // transfer under way.
    xfer::set(&e, 12, xfer::my_ref_of(&sent_message));
    xfer::set(&e, 16, xfer::kPrintError);
    xfer::set(&e, 20, 0x123);
    std::strcpy(xfer::bytes(&e) + 24, "Paper jam");
    int claimed = 0;
    Err got = wind_process_event(&e, &claimed);
    EXPECT_EQ(claimed, 1);
    EXPECT_FALSE(xfer_sending());
    // Whatever is still queued is dropped, so that the second call takes its own offer and not a
    // leftover.
    wimp_queue_reset();
    return got;
  };
  // The 36 comes from a 20-byte header, 4 bytes of error number and the 10 bytes of "Paper jam"
  // with its terminator. That makes 34, rounded up to a multiple of 4.
  Err with_block = answer(36);
  EXPECT_EQ(with_block.number(), 0x123u);
  EXPECT_STREQ(with_block.text(), "Paper jam");
  EXPECT_STREQ(answer(20).text(), "Printer is currently busy");
}

// The first part gives xfer_reply damaged offers, each of which must fail without starting a
// transfer. The second part starts a good one, with the test playing the sender, and then breaks
// the rules of the buffer.
TEST_F(TransferTest, DamagedMessagesAreRefusedWithoutReadingPastThem) {
  Received r;
  WimpEvent save;
  save.word[0] = wimp::kUserMessage;
  xfer::set(&save, 16, xfer::kDataSave);
  xfer::set(&save, 0, 64);
  std::memset(xfer::bytes(&save) + xfer::kName, 'x', 64 - xfer::kName);  // no terminator inside
  EXPECT_STREQ(xfer_reply(&save, nullptr, Received::finish, Received::grow, &r.buffer, &r).text(),
               "A data transfer message was refused: its file name does not end inside it");
  // A Wimp message is at most 256 bytes long, so a size of 300 has to be refused before anything
  // uses it as a bound for reading.
  xfer::set(&save, 0, 300);
  EXPECT_EQ(xfer_reply(&save, nullptr, Received::finish, Received::grow, &r.buffer, &r).number(), 1u);
  // The name still has no terminator at this point, yet the error is about the action. The kind of
  // message is thus judged before its name is looked at.
  xfer::set(&save, 16, 99);
  xfer::set(&save, 0, 48);
  EXPECT_STREQ(xfer_reply(&save, nullptr, Received::finish, Received::grow, &r.buffer, &r).text(),
               "A window was offered a message that is not a data transfer");
  EXPECT_FALSE(xfer_receiving());

  // A RAMTransmit that claims more than the buffer held ends the transfer
  // with an error that reaches the finisher.
  xfer::set(&save, 16, xfer::kDataSave);
  xfer::set(&save, xfer::kEstimate, 100);
  ASSERT_FALSE(xfer::put_name(&save, "Data"));
  xfer::set(&save, 4, 1);
  ASSERT_FALSE(xfer_reply(&save, nullptr, Received::finish, Received::grow, &r.buffer, &r));
  WimpEvent fetch;
  ASSERT_TRUE(wimp_take_event(&fetch));
  ASSERT_EQ(xfer::action_of(&fetch), xfer::kRamFetch);
  char* at = nullptr;
  // The buffer in a RAMFetch is accepted only at the exact start that was offered and for at most
  // the offered length. One byte further on fails, 101 bytes at the right place fail, and 100
  // bytes succeed and set `at`.
  EXPECT_STREQ(xfer_ram_buffer(xfer::get(&fetch, xfer::kBuffer) + 1, 100, &at).text(),
               "A data transfer was stopped: the sender wrote to a buffer that the receiver did not offer");
  EXPECT_TRUE(xfer_ram_buffer(xfer::get(&fetch, xfer::kBuffer), 101, &at).is_error());
  ASSERT_FALSE(xfer_ram_buffer(xfer::get(&fetch, xfer::kBuffer), 100, &at));
  WimpEvent transmit;
  transmit.word[0] = wimp::kUserMessage;
  xfer::set(&transmit, 0, xfer::kRamMessageSize);
  xfer::set(&transmit, 12, xfer::my_ref_of(&fetch));
  xfer::set(&transmit, 16, xfer::kRamTransmit);
  // One byte more than the 100 offered. Believing this count would make the receiver treat memory
  // beyond its buffer as data.
  xfer::set(&transmit, xfer::kBufferSize, 101);
  int claimed = 0;
  // The error has one destination. Since the finisher is told, wind_process_event returns success
  // and the event still counts as claimed; returning the error too would report it twice.
  EXPECT_FALSE(wind_process_event(&transmit, &claimed)) << "the finisher took the error";
  EXPECT_EQ(claimed, 1);
  EXPECT_STREQ(r.error.text(), "A data transfer was stopped: the sender wrote more bytes than the buffer holds");
  EXPECT_FALSE(xfer_receiving());
}

TEST_F(TransferTest, NamesThatDoNotFitAMessageAreRefusedNotCut) {
  Sent sent;
  const SaveDescription save = memory_save(&sent);
  // One character over the limit. Dropping the first one with substr(1) gives the longest name
  // allowed, so both sides of the boundary are tried.
  const std::string leaf(xfer::kMaxName + 1, 'n');
  Err e = xfer_send(source_, ("/tmp/" + leaf).c_str(), 0xFFF, save);
  EXPECT_EQ(e.number(), 484u);
  EXPECT_STREQ(e.text(), "Buffer overflow");
  EXPECT_FALSE(xfer_send(source_, ("/tmp/" + leaf.substr(1)).c_str(), 0xFFF, save)) << "the longest that fits";
  WimpEvent m;
  ASSERT_TRUE(wimp_take_event(&m));
  // The longest name fills the message exactly to its limit. Only the leaf counts towards it, as
  // the "/tmp/" is not sent.
  EXPECT_EQ(xfer::size_of(&m), xfer::kMaxMessageSize);
  EXPECT_EQ(std::string(xfer::bytes(&m) + xfer::kName), leaf.substr(1));
}

TEST_F(TransferTest, AFailedSaveLeavesTheOldFileWholeAndNothingBesideIt) {
  const std::string path = dir_.path("Kept");
  ASSERT_FALSE(windfile_save_typed(path.c_str(), 0xFFF, "old", 3));
  Sent sent;
  sent.data = bytes(5000);
  // The fault layer lets 1000 bytes through and then reports a full disc, so the 5000-byte save
  // breaks off partway, after something has been written.
  FaultFs fault;
  fs_install(&fault);
  fault.set_space_left(1000);
  Err e = save_to_new_file(Sent::memory, &sent, path.c_str(), 0xDFE, 1);
  // The real file system goes back before the first check. A failing ASSERT would otherwise leave
  // the installed pointer aimed at a local that is gone.
  fs_install(nullptr);
  EXPECT_TRUE(e.is_error());
  std::string kept(3, '\0');
  ASSERT_FALSE(windfile_load(path.c_str(), kept.data(), 3));
  EXPECT_EQ(kept, "old");
  std::vector<std::string> names;
  ASSERT_FALSE(fs_posix()->list_dir(dir_.root(), &names));
  // The folder listing goes past the layer under test to the plain file system. Finding "Kept"
  // alone proves that the half-written data was not left under another name.
  EXPECT_EQ(names, (std::vector<std::string>{"Kept"}));

  // The same call with room to write replaces both the contents and the type, 0xFFF by 0xDFE, so
  // the failure above was due to the space alone.
  ASSERT_FALSE(save_to_new_file(Sent::memory, &sent, path.c_str(), 0xDFE, 1));
  EXPECT_EQ(file_type_of(path), 0xDFE);
  std::string now(5000, '\0');
  ASSERT_FALSE(windfile_load(path.c_str(), now.data(), 5000));
  EXPECT_EQ(now, sent.data);
}

TEST_F(TransferTest, LoadingAFileReadsExactlyTheLengthFoundFirst) {
  const std::string path = dir_.path("Table.csv");
  ASSERT_FALSE(windfile_save_typed(path.c_str(), 0xDFE, "a,b\n1,2\n", 8));
  Received r;
  ASSERT_FALSE(xfer_load_or_save(Received::finish, Received::grow, &r.buffer, &r, path.c_str(), -1, 1));
  EXPECT_EQ(r.type, 0xDFE) << "a negative type is found out";
  EXPECT_EQ(r.data, "a,b\n1,2\n");
  // A file's length is known before it is read, so one buffer of exactly 8 bytes is made, with
  // none of the 8192-byte steps of a transfer between windows.
  EXPECT_EQ(r.buffer_sizes, (std::vector<uint32_t>{8}));

  // A file that changes while it is read: the finisher hears of it.
  Received changed;
  // The buffer is asked for after the length was found and before the bytes are read, which makes
  // this callback the place to change the file in between. It appends 4 bytes at offset 8, so the
  // file has grown to 12 when the 8 measured bytes are read.
  const XferBuffer grow_file = [](FlexAnchor* b, uint32_t length, void* caller) -> Err {
    auto* rr = static_cast<Received*>(caller);
    if (rr->buffer_sizes.empty()) {  // another program appends a row meanwhile
      std::unique_ptr<FsFile> f;
      size_t put = 0;
      if (fs_posix()->open(rr->name, FsOpenMode::kUpdate, &f) || f->write_at(8, "3,4\n", 4, &put) || f->close())
        return err_make(1, "Cannot append");
    }
    return Received::grow(b, length, caller);
  };
  // The callback captures nothing, so the path reaches it through the name field of the Received.
  changed.name = path;
  ASSERT_FALSE(xfer_load_or_save(Received::finish, grow_file, &changed.buffer, &changed, path.c_str(), 0xDFE, 1));
  EXPECT_EQ(std::string(changed.error.text()), "The file '" + path + "' changed while it was being read");
  EXPECT_TRUE(changed.data.empty());

  Received missing;
  // A file that can't be opened is treated like one that changed: the call itself succeeds and the
  // finisher gets the error.
  ASSERT_FALSE(xfer_load_or_save(Received::finish, Received::grow, &missing.buffer, &missing,
                                 dir_.path("None").c_str(), 0xFFF, 1));
  EXPECT_TRUE(missing.error.is_error());
}

// The result is 1 when some handler took the file and 0 otherwise, and each 0 here comes with one
// error box. The four boxes are compared in the order of the calls.
TEST_F(TransferTest, OpeningAFileSendsDataOpenOrSaysWhyNot) {
  ErrorBoxes boxes;
  EXPECT_EQ(file_type_check(dir_.root().c_str()), 0);
  EXPECT_EQ(file_type_check(dir_.path("None").c_str()), 0);
  const std::string csv = dir_.path("People");
  ASSERT_FALSE(windfile_save_typed(csv.c_str(), 0xDFE, "x,y\n", 4));
  EXPECT_EQ(file_type_check(csv.c_str()), 0) << "nobody takes it";
  // The leading slash makes this path one character longer than the limit.
  EXPECT_EQ(file_type_check(("/" + std::string(xfer::kMaxOpenPath, 'p')).c_str()), 0);
  EXPECT_EQ(boxes.shown, (std::vector<std::string>{"'" + dir_.root() + "' is not a file",
                                                    "File '" + dir_.path("None") + "' not found",
                                                    csv + " is not a recognized type of file", "Buffer overflow"}));

  Received r;
  WindowSpy task;  // the application's task handler, which loads what it is offered
  task.received = &r;
  // Window 0 stands for the application as a whole. The same file that nobody took above is now
  // accepted, so only the presence of this handler differs.
  watch(0, &task);
  EXPECT_EQ(file_type_check(csv.c_str()), 1);
  EXPECT_EQ(r.data, "x,y\n");
  EXPECT_EQ(r.safe, 1);
  const std::vector<WimpEvent> opens = task.messages(xfer::kDataOpen);
  ASSERT_EQ(opens.size(), 1u);
  const WimpEvent& m = opens[0];
  // Adding 52 and clearing the low two bits keeps the size a multiple of 4 with room for the
  // terminator. A path of 30 characters gives 82, and so 80.
  EXPECT_EQ(xfer::size_of(&m), static_cast<int32_t>((csv.size() + 52) & ~size_t{3}));
  EXPECT_EQ(xfer::your_ref_of(&m), 0);
  EXPECT_EQ(xfer::get(&m, xfer::kWindow), 0);
  EXPECT_EQ(xfer::get(&m, xfer::kIcon), -1);
  EXPECT_EQ(xfer::get(&m, xfer::kEstimate), 4);
  EXPECT_EQ(xfer::get(&m, xfer::kType), 0xDFE);
  EXPECT_EQ(std::string(xfer::bytes(&m) + xfer::kName), csv);
}

// The size given includes the terminator: "Plan" fails with 4 and fits with 5. A failure leaves
// the buffer as it was. Both slash and backslash end a folder name, and a name without either is
// copied whole.
TEST_F(TransferTest, LeafNamesFitTheirBufferOrFail) {
  char buffer[8] = "same";
  Err e = copy_leafname("/data/Year\\Plan", buffer, 4);
  EXPECT_EQ(e.number(), 484u);
  EXPECT_STREQ(buffer, "same");
  ASSERT_FALSE(copy_leafname("/data/Year\\Plan", buffer, 5));
  EXPECT_STREQ(buffer, "Plan");
  ASSERT_FALSE(copy_leafname("Plain", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "Plain");
}

TEST_F(TransferTest, ASaveWindowShowsTheTypesIconTheLeafAndTheTitle) {
  ASSERT_TRUE(template_store_load("Template3D").ok());
  uint8_t* stored = template_find_block("SaveBox");
  ASSERT_NE(stored, nullptr);
  // A window block has a header followed by its icons, so the copy's size depends on the icon
  // count read from the stored template.
  std::vector<uint8_t> block(wimp::window_size(wimp::icon_count(stored)));
  ASSERT_TRUE(template_copy(block.data(), block.size(), stored).ok());
  WindowHandle w = 0;
  ASSERT_FALSE(saveas_create_window(block.data(), "Export as", "People", 0xDFE, &w));
  // The sprite name is "file_" followed by the type in lower-case hex, so 0xDFE gives "file_dfe".
  EXPECT_STREQ(wimp_get_icon_text(w, 0), "file_dfe");
  EXPECT_STREQ(wimp_get_icon_text(w, 1), "People");
  EXPECT_STREQ(wimp_window_title_text(w), "Export as");
  EXPECT_EQ(wimp::word(wimp::icon(window_definition(w), 0), wimp::kIconData + 4), 1) << "the desktop's sprites";
}

}  // namespace

namespace QB_FILE_NS {

// Several shapes share one cursor. A result of 0 means that the shape has none, which also covers
// numbers outside the table such as -1 and 32.
TEST(PointerShapes, EachShapeNamesItsCursorAndShapesWithoutOneAreNeverSelected) {
  struct Case {
    int32_t shape, cursor;
  } cases[] = {{27, 32512}, {31, 32512}, {16, 32513}, {18, 32513}, {1, 32644}, {21, 32644}, {2, 32645},
               {23, 32645}, {3, 32643}, {12, 32643}, {6, 32642}, {9, 32642}, {15, 345}, {19, 345},
               {17, 346},   {24, 344},   {25, 355},   {26, 356},   {28, 348}, {29, 347}, {0, 0},
               {5, 0},      {30, 0},     {32, 0},     {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(pointer_shape_cursor(c.shape), c.cursor) << c.shape;
  ASSERT_FALSE(pointer_set(24)) << "a pointer of the program's own";
  EXPECT_EQ(pointer_current_shape(), 24);
  ASSERT_FALSE(pointer_set(30)) << "no cursor: the pointer stays as it is";
  // The shape is recorded even when no cursor belongs to it, so the current shape tells what was
  // last asked for and not what is on the screen.
  EXPECT_EQ(pointer_current_shape(), 30);
  ASSERT_FALSE(pointer_set_default());
  EXPECT_EQ(pointer_current_shape(), kPointerDefault);
}

TEST(Scrap, TheScrapFileLivesInAFolderOfThisProcessOnlyInTheSessionFolder) {
  TestDir session("desktop_session");
  ::chmod(session.root().c_str(), 0700);
  const char* was = std::getenv("XDG_RUNTIME_DIR");
  // The value is copied because setenv may invalidate the pointer that getenv returned. After
  // that, `was` serves only to tell an unset variable from an empty one.
  const std::string old = was ? was : "";
  ::setenv("XDG_RUNTIME_DIR", session.root().c_str(), 1);
  scrap_stop();  // a start before this one (the test repeated) would be kept
  Err started = scrap_start();
  // The environment is put back before the first check, so a failure here can't send later tests
  // to a folder that has been deleted.
  was ? ::setenv("XDG_RUNTIME_DIR", old.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
  ASSERT_FALSE(started);
  const std::string file = scrap_file_path();
  const std::string folder = file.substr(0, file.rfind('/'));
  EXPECT_EQ(file.substr(file.rfind('/')), "/ScrapFile");
  EXPECT_EQ(folder.substr(folder.rfind('/')), "/quillbase-" + std::to_string(::getpid()));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  char expanded[256];
  // The variable used in messages and the path used by savers must lead to the same file, or the
  // two sides of a transfer would miss each other.
  ASSERT_FALSE(path_expand_variables(kScrapPath, expanded, sizeof expanded));
  EXPECT_EQ(std::string(expanded), file);
  ASSERT_FALSE(windfile_save_typed(file.c_str(), 0xFFF, "left", 4));
  scrap_stop();
  EXPECT_NE(::stat(folder.c_str(), &st), 0) << "the folder goes with what was left in it";
}

// A killed program leaves its folder behind; the next start removes the
// folders whose process is gone and leaves every other one alone.
TEST(Scrap, AStartSweepsTheFoldersOfProcessesThatAreGone) {
  TestDir session("desktop_session_sweep");
  const pid_t gone = ::fork();
  // _exit leaves the child without running the exit handlers or flushing the output buffers it
  // inherited from the test program.
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  // A finished child keeps its process number until it is waited for. Only after this call does
  // the number belong to no process.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string root = session.root();
  struct Folder {
    std::string name;
    bool kept;
  };
  // A folder goes only if its name is the prefix followed by nothing but a number, and that number
  // is no running process. "12x" begins with digits but isn't a number, and "other-" has a dead
  // process's number behind the wrong prefix.
  const std::vector<Folder> folders = {
      {"quillbase-" + std::to_string(gone), false},
      {"quillbase-" + std::to_string(::getppid()), true},  // still running
      {"quillbase-open-AbC123", true},                    // not a scrap folder
      {"quillbase-12x", true},
      {"other-" + std::to_string(gone), true},
  };
  for (const Folder& f : folders) {
    ASSERT_EQ(::mkdir((root + "/" + f.name).c_str(), 0700), 0) << f.name;
    // Each folder gets a file, because removing an empty directory would be easier than what a
    // killed program leaves behind.
    ASSERT_FALSE(windfile_save_typed((root + "/" + f.name + "/ScrapFile").c_str(), 0xFFF, "left", 4));
  }
  scrap_sweep_stale(root);
  struct stat st {};
  for (const Folder& f : folders) EXPECT_EQ(::stat((root + "/" + f.name).c_str(), &st) == 0, f.kept) << f.name;
}

}  // namespace
