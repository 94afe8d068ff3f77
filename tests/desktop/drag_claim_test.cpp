// A window's drag held through a DragClaim: misuse reported and survived,
// events passed on with the owner's scale, and nothing left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/drag_claim.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "host/services/upcalls.h"
#include "support/drag_calls.h"

namespace QB_FILE_NS {

// The one owner the context knows; any other has gone.
int32_t g_owner_state[4];
void context(void* owner, double* scale, int32_t** state) {
  if (owner != g_owner_state) return;
  *scale = 0.005;
  *state = g_owner_state;
}

class DragClaims : public ::testing::Test {
 protected:
  void SetUp() override {
    drag_calls().clear();
    claim.context = context;
    old = set_error_box_hook([this](const std::string& t) { shown.push_back(t); });
    claims_before = wind_null_claims();
  }
  void TearDown() override {
    set_error_box_hook(old);
    wind_free_all();
    wimp_queue_reset();
  }
  // A click on `window`, offered to its handlers.
  static int click(WindowHandle window) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = 4;
    e.word[4] = window;
    int claimed = 0;
    EXPECT_FALSE(wind_process_event(&e, &claimed));
    return claimed;
  }
  DragClaim claim;
  std::vector<std::string> shown;
  ErrorBoxHook old;
  int claims_before = 0;
};

TEST_F(DragClaims, MisuseIsShownAndTheProgramGoesOn) {
  struct Step {
    WindowHandle window;
    DragProc proc;
  };
  const struct {
    std::vector<Step> steps;
    std::vector<std::string> shown;
    bool held;
    WindowHandle events_to;  // the window whose clicks reach a procedure (0: none)
  } cases[] = {
      {{{7, nullptr}}, {"Drag already released"}, false, 0},
      {{{7, drag_proc_a}, {7, nullptr}}, {}, false, 0},
      {{{7, drag_proc_a}, {8, nullptr}}, {"Wrong window handle when releasing drag"}, false, 0},
      {{{7, drag_proc_a}, {8, drag_proc_b}}, {"Drag already registered"}, true, 8},
      {{{7, drag_proc_a}, {7, drag_proc_b}}, {"Drag already registered"}, true, 7},
      {{{7, drag_proc_a}, {8, drag_proc_b}, {8, nullptr}}, {"Drag already registered"}, false, 0},
      {{{7, drag_proc_a}, {7, nullptr}, {7, nullptr}}, {"Drag already released"}, false, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n++);
    shown.clear();
    drag_calls().clear();
    for (const Step& s : c.steps) drag_claim_set(&claim, s.window, g_owner_state, s.proc);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(drag_claim_held(&claim), c.held);
    // One null claim while a drag lasts, whatever came before it.
    EXPECT_EQ(wind_null_claims(), claims_before + (c.held ? 1 : 0));
    // Only the drag's own window still passes its events on.
    for (WindowHandle w : {7, 8}) EXPECT_EQ(click(w), w == c.events_to ? 1 : 0) << w;
    EXPECT_EQ(drag_calls().size(), c.events_to ? 1u : 0u);
    if (c.held) drag_claim_set(&claim, c.events_to, nullptr, nullptr);
  }
}

TEST_F(DragClaims, EventsReachTheProcedureWithTheOwnersScaleAndState) {
  drag_claim_set(&claim, 7, g_owner_state, drag_proc_a);
  EXPECT_EQ(click(7), 1);
  // The drag's end comes to its window, as the drag owner.
  WimpEvent end;
  end.word[0] = wimp::kUserDragBox;
  int claimed = 0;
  EXPECT_FALSE(wind_process_event(&end, &claimed));
  EXPECT_EQ(claimed, 1);
  ASSERT_EQ(drag_calls().size(), 2u);
  EXPECT_EQ(drag_calls()[0].reason, wimp::kMouseClick);
  EXPECT_EQ(drag_calls()[1].reason, wimp::kUserDragBox);
  for (const DragCall& c : drag_calls()) {
    EXPECT_EQ(c.proc, 'a');
    EXPECT_DOUBLE_EQ(c.scale, 0.005);
    EXPECT_EQ(c.state, g_owner_state);
  }
  // An owner the part no longer knows: 100 per cent and no layout state.
  int32_t gone[4];
  drag_claim_set(&claim, 7, nullptr, nullptr);
  drag_claim_set(&claim, 7, gone, drag_proc_b);
  EXPECT_EQ(click(7), 1);
  ASSERT_EQ(drag_calls().size(), 3u);
  EXPECT_DOUBLE_EQ(drag_calls()[2].scale, 0.0025);
  EXPECT_EQ(drag_calls()[2].state, nullptr);
  drag_claim_set(&claim, 7, nullptr, nullptr);
  EXPECT_TRUE(shown.empty());
}

TEST_F(DragClaims, AnEventWithoutAProcedureShowsTheClaimsOwnMessage) {
  WimpEvent e;
  e.word[0] = wimp::kNull;
  for (const char* token : {"ErDrag4", "GrDrag4"}) {
    shown.clear();
    claim.no_proc_token = token;
    int claimed = 0;
    const Err r = drag_claim_event(&e, &claim, &claimed);
    EXPECT_STREQ(r.token(), token);
    EXPECT_EQ(claimed, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::string(token) == "ErDrag4" ? "wind__dragevent called with DragProc == NULL"
                                                        : "Graph_dragevent called with DragProc == NULL");
  }
  EXPECT_TRUE(drag_calls().empty());
}

TEST_F(DragClaims, AWindowDeletedDuringItsDragEndsItQuietly) {
  drag_claim_set(&claim, 7, g_owner_state, drag_proc_a);
  EXPECT_EQ(wind_null_claims(), claims_before + 1);
  // What deleting the window does to its handlers.
  EXPECT_FALSE(wind_deregister_event_handler(7, nullptr, nullptr));
  EXPECT_FALSE(drag_claim_held(&claim));
  EXPECT_EQ(wind_null_claims(), claims_before);
  EXPECT_EQ(click(7), 0);
  // A later drag starts afresh: nothing to report.
  drag_claim_set(&claim, 8, g_owner_state, drag_proc_b);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(click(8), 1);
  drag_claim_set(&claim, 8, nullptr, nullptr);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(wind_null_claims(), claims_before);
}

}  // namespace QB_FILE_NS
