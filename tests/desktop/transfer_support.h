// Two windows of the program and what passes between them, for the tests
// of data transfer and drags.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/drag_drop.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/pointer.h"
#include "desktop/core/scrap.h"
#include "desktop/core/template_store.h"
#include "desktop/core/transfer.h"
#include "desktop/core/window.h"
#include "desktop_test_support.h"
#include "host/files/file_ops.h"
#include "host/files/riscos_names.h"
#include "host/services/upcalls.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "support/test_dir.h"

namespace testsupport {

// What a receiving window got.
struct Received {
  std::vector<uint32_t> buffer_sizes;  // every size the buffer was made
  int finished = 0;
  std::string name, data;
  // -1 here and in safe shows that finish hasn't run, since 0 could be a real value.
  int32_t type = -1;
  int safe = -1;
  Err error;
  std::vector<std::string> loads;  // "PATH safe=N", and what the file held
  std::string loaded;
  // xfer_reply is given this anchor's address, so the object must stay where it is until the
  // transfer is over.
  FlexAnchor buffer;
  ~Received() { flex_free(&buffer).ignore(); }

  // The size is noted before the buffer is extended, so a request that fails is recorded too.
  static Err grow(FlexAnchor* b, uint32_t length, void* caller) {
    static_cast<Received*>(caller)->buffer_sizes.push_back(length);
    return flex_extend(b, static_cast<long>(length));
  }
  // Called at the end of a transfer, whether it succeeded or not. The error is kept for the test
  // and not passed on, and data is filled only on success. An empty buffer may have null bytes, so
  // an empty string takes their place.
  static Err finish(void* caller, const char* name, int32_t type, int safe, FlexAnchor* b, uint32_t length,
                    Err so_far) {
    auto* r = static_cast<Received*>(caller);
    ++r->finished;
    r->name = name;
    r->type = type;
    r->safe = safe;
    r->error = so_far;
    if (!so_far) r->data.assign(b->bytes() ? b->bytes() : "", length);
    return Err();
  }
  // Takes the data from a file. The length comes from the file's catalogue entry, because the
  // string has to be at full size before windfile_load writes into it.
  static Err load(void* caller, const char* path, int32_t, int safe) {
    auto* r = static_cast<Received*>(caller);
    r->loads.push_back(std::string(path) + " safe=" + std::to_string(safe));
    int type = 0;
    uint32_t length = 0;
    QB_TRY(file_read_catinfo(path, &type, nullptr, nullptr, &length));
    r->loaded.assign(length, '\0');
    return windfile_load(path, r->loaded.data(), length);
  }
};

// Data given to a transfer in pieces of `piece` bytes.
struct Sent {
  std::string data;
  // Must be above zero, since the loop in memory advances by it.
  size_t piece = 1000;
  std::vector<std::string> files_saved;  // "PATH safe=N"
  int saver_runs = 0;

  // Passes the data on through write, handing word back unchanged. With 2500 bytes and the default
  // piece, the writes are 1000, 1000 and 500 long; empty data makes none. The first failing write
  // ends the run, which has already been counted.
  static Err memory(const char*, void* caller, int, XferWrite write, void* word) {
    auto* s = static_cast<Sent*>(caller);
    ++s->saver_runs;
    for (size_t at = 0; at < s->data.size(); at += s->piece) {
      const size_t n = std::min(s->piece, s->data.size() - at);
      QB_TRY(write(s->data.data() + at, static_cast<uint32_t>(n), word));
    }
    return Err();
  }
  // Saves everything in one go to the path the transfer chose, with the same file type that offer
  // announces.
  static Err file(const char* path, void* caller, int safe) {
    auto* s = static_cast<Sent*>(caller);
    s->files_saved.push_back(std::string(path) + " safe=" + std::to_string(safe));
    return windfile_save_typed(path, 0xFFF, s->data.data(), static_cast<uint32_t>(s->data.size()));
  }
};

// Collects the texts of error boxes while it lives.
class ErrorBoxes {
 public:
  // The hook holds this object's address, so the object mustn't be copied or moved while it is
  // installed. The destructor puts the earlier hook back, so nested collectors must end in reverse
  // order.
  ErrorBoxes() { old_ = set_error_box_hook([this](const std::string& t) { shown.push_back(t); }); }
  ~ErrorBoxes() { set_error_box_hook(old_); }
  std::vector<std::string> shown;

 private:
  ErrorBoxHook old_;
};

// Records the events of one window; optionally answers DataSave,
// DataLoad and DataOpen with xfer_reply into `received`.
struct WindowSpy {
  std::vector<WimpEvent> events;
  Received* received = nullptr;
  bool with_loader = false;
  bool with_finisher = true;
  // When false, ordinary events are recorded but left unclaimed for other handling. Replies to
  // data messages are claimed either way.
  bool claim = true;

  static Err handler(WimpEvent* e, void* handle, int* claimed) {
    auto* spy = static_cast<WindowSpy*>(handle);
    // Has to come before any use of the spy. One declared in a test body is already destroyed when
    // TearDown removes the handlers.
    if (e->word[0] == wimp::kRemoved) return Err();
    spy->events.push_back(*e);
    // The reason comes first and the message block follows it, so the block's fifth word, the
    // action, is word[5].
    const int32_t reason = e->word[0], action = e->word[5];
    if (spy->received && (reason == wimp::kUserMessage || reason == wimp::kUserMessageRecorded) &&
        (action == xfer::kDataSave || action == xfer::kDataLoad || action == xfer::kDataOpen)) {
      *claimed = 1;
      // Without a loader the data can come only through the buffer, and without a finisher nobody
      // is told of the end. The two switches let a test try each combination.
      return xfer_reply(e, spy->with_loader ? Received::load : nullptr,
                        spy->with_finisher ? Received::finish : nullptr, Received::grow, &spy->received->buffer,
                        spy->received);
    }
    // Null events and messages stay unclaimed, so that other handling still sees them.
    if (spy->claim && reason != wimp::kNull && reason < wimp::kUserMessage) *claimed = 1;
    return Err();
  }
  // Picks out the messages with this action, recorded ones included, in order of arrival. They are
  // copies, so they stay valid while events grows.
  std::vector<WimpEvent> messages(int32_t action) const {
    std::vector<WimpEvent> out;
    for (const WimpEvent& e : events)
      if (e.word[0] >= wimp::kUserMessage && e.word[5] == action) out.push_back(e);
    return out;
  }
};

// Two windows made from the test templates on recorded window-system
// windows, a scrap folder of the test's own.
class TransferFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_set_pixels(1024, 768);
    // Must precede the template load, which scales to it, just as the window factory must be set
    // before make creates a window.
    dialog_registry_set_scale(2048, 2048);
    set_host_window_factory(fake_factory);
    ASSERT_TRUE(template_store_load("TestTemplates").ok());
    // Keeps scrap files inside the test's own folder, so scrap_exists sees only what this test
    // left.
    scrap_use_folder(dir_.root().c_str());
    source_ = make("big", 100, 100);
    target_ = make("big", 800, 100);
  }
  void TearDown() override {
    // Drags and transfers end first because they refer to windows. Handlers and windows follow,
    // and then the queue is emptied so that no leftover event reaches the next test.
    drag_reset();
    xfer_reset();
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
    pointer_reset();
    set_host_window_factory(nullptr);
    templates_release_all();
    dialog_registry_set_scale(0, 0);
    clock_use_host();
  }

  // A window opened with its visible area's bottom left at (x, y).
  WindowHandle make(const char* name, int32_t x, int32_t y) {
    uint8_t* stored = template_find_block(name);
    EXPECT_NE(stored, nullptr);
    // When blocks_ grows, the inner vectors are moved but their bytes stay where they are, so the
    // blocks of earlier windows remain valid.
    blocks_.emplace_back(wimp::window_size(wimp::icon_count(stored)));
    EXPECT_TRUE(template_copy(blocks_.back().data(), blocks_.back().size(), stored).ok());
    WindowHandle w = 0;
    EXPECT_TRUE(wimp_create_window(blocks_.back().data(), &w).ok());
    WindowState s;
    EXPECT_TRUE(wimp_get_window_state(w, &s).ok());
    const int32_t width = s.visible[2] - s.visible[0], height = s.visible[3] - s.visible[1];
    // Keeps the template's size and moves only the corner: a window 400 by 300 at (800, 100) gets
    // the box 800, 100, 1200, 400. The scroll offsets are 0, and -1 opens it in front of the
    // others.
    WindowOpen open{w, {x, y, x + width, y + height}, 0, 0, -1};
    EXPECT_TRUE(wimp_open_window(&open).ok());
    return w;
  }

  // Offers the data from the source window to the target's icon 0, with
  // the savers the test chose, and lets the queue run.
  Err offer(Sent* sent, int32_t estimate, bool memory, bool file) {
    // save is a local, and the queue is drained before it goes out of scope. The result is only
    // that of xfer_send; what fails later, while the queue runs, shows in Received::error or an
    // error box.
    SaveDescription save;
    save.estimated_size = estimate;
    // A null saver means that way of sending isn't offered, so the two flags decide whether the
    // data can go through memory, a file or both.
    save.memory_saver = memory ? Sent::memory : nullptr;
    save.file_saver = file ? Sent::file : nullptr;
    save.caller = sent;
    save.window = target_;
    save.icon = 0;
    save.x = 900;
    save.y = 200;
    Err e = xfer_send(source_, "/home/ann/Letters/Reply", 0xFFF, save);
    wimp_drain_queue();
    return e;
  }

  void watch(WindowHandle w, WindowSpy* spy) {
    // Only the spy's address is registered, so it has to live for as long as the window gets
    // events.
    ASSERT_TRUE(wind_register_event_handler(w, nullptr, nullptr, WindowSpy::handler, spy).ok());
  }

  bool scrap_exists() {
    FsStat st;
    // stat returns an error when there is no such file, so the negation gives true when it exists.
    return !fs_posix()->stat(scrap_file_path(), &st);
  }

  // Made before SetUp runs, which loads the templates from it by name.
  ScopedResource templates_{"TestTemplates", test_templates()};
  TestDir dir_{"desktop_transfer"};
  // The windows' blocks. TearDown deletes the windows before the members are destroyed, so no
  // window outlives its block.
  std::vector<std::vector<uint8_t>> blocks_;
  WindowHandle source_ = 0, target_ = 0;
};

}  // namespace testsupport
