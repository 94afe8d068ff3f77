// The shell's tests start from the program's own list of hooks, the one
// `main` runs (shell/app/app_start_up.cpp), never a copy of part of it.
#include "desktop/core/event_queue.h"
#include "desktop/core/menus.h"
#include "desktop/widgets/message_box.h"
#include "platform/event_pump.h"
#include "platform/modal_run.h"
#include "platform/window_system.h"
#include "shell/app/app_start_up.h"
#include "shell/app/main_frame.h"
#include "support/start_up.h"

[[maybe_unused]] static ::testing::Environment* const start_up =
    ::testing::AddGlobalTestEnvironment(new StartUp(app_install_hooks));

// What one test leaves behind must not reach the next: events left queued
// (a quit request from a start-up that stopped, say) would be routed in the
// middle of a later test, closing its windows while they are being shown; a
// quit asked for ends every later poll, so that a question box returns at
// once unanswered; a menu left waiting opens as a real pop-up at the next
// dispatch's end, running until someone chooses; and a child show state
// left maximised makes later frames open maximised, moving them as they show.
namespace QB_FILE_NS {
class LeftoverReset : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    wimp_queue_reset();
    event_pump_reset_quit();
    menu_open_reset();
    dbox_close().ignore();
    set_modal_script(nullptr);
    set_message_box_script(nullptr);
    set_child_show_state(kShowNormal);
  }
};
}  // namespace QB_FILE_NS

[[maybe_unused]] static const bool leftover_reset = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new QB_FILE_NS::LeftoverReset);
  return true;
}();
