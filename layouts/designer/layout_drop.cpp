#include "layouts/designer/layout_drop.h"

#include <memory>

#include "desktop/core/transfer.h"
#include "desktop/core/transfer_messages.h"
#include "host/base/flex.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_place.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

LayoutDropCalls g_calls;

// The drop coming in: where it was dropped and the buffer the data fills.
struct PendingDrop {
  WindowRecord* record = nullptr;  // the window's record the drop reached
  uint32_t window = 0;
  double zoom = 0;
  int32_t screen_x = 0, screen_y = 0;  // window (screen) units
  int32_t x = 0, y = 0;                // units of `under`
  WindowRecord* under = nullptr;       // the record under the drop point
  FlexAnchor buffer;
  ~PendingDrop() { flex_free(&buffer).ignore(); }
};
std::unique_ptr<PendingDrop> g_pending;

// Places the data where the dragged box lands.
Err land(const PendingDrop& d, const uint8_t* data, size_t length) {
  if (!g_calls.place || !d.under) return Err();
  int32_t dragged[4] = {};
  if (!g_calls.data_box || !g_calls.data_box(data, length, dragged)) return g_calls.place(d.under, 0, 0, data, length);
  const int64_t w = int64_t(dragged[2]) - dragged[0], h = int64_t(dragged[3]) - dragged[1];
  int32_t landed[4];
  WindowRecord* section = nullptr;
  layout_place_box(d.under, d.zoom, d.x, d.y, saturate32(-w / 2), saturate32(h - h / 2), saturate32(w), saturate32(h), landed, &section);
  if (!section) section = d.under;
  return g_calls.place(section, saturate32(int64_t(landed[0]) - dragged[0]), saturate32(int64_t(landed[3]) - dragged[3]), data,
                       length);
}

// The transfer's end: the data placed when it all came, of its type,
// without error, for the drop still waited for.  The buffer goes in every
// case; the first error wins.
Err receive(void* caller, const char*, int32_t file_type, int, FlexAnchor* buffer, uint32_t length, Err so_far) {
  if (!g_pending || caller != g_pending.get()) return so_far;  // a drop replaced by a newer one
  std::unique_ptr<PendingDrop> d = std::move(g_pending);
  Err e;
  if (so_far.ok() && file_type == kLayoutDragType && d->under && buffer && !buffer->empty())
    e = land(*d, buffer->as<uint8_t>(), length);
  flex_free(buffer).ignore();
  return so_far.is_error() ? so_far : e;
}

}  // namespace

void layout_set_drop_calls(const LayoutDropCalls& calls) { g_calls = calls; }
const LayoutDropCalls& layout_drop_calls() { return g_calls; }

Err layout_drop_take(WindowRecord* record, uint32_t window, double zoom, const WimpEvent* message) {
  const int32_t type = xfer::get(message, xfer::kType);
  bool accepted = false;
  QB_TRY(layout_drop_accept(record, type, &accepted));
  if (!accepted) return Err();
  auto d = std::make_unique<PendingDrop>();
  d->record = record;
  d->window = window;
  d->zoom = zoom > 0 ? zoom : kLayoutScale100;
  d->screen_x = xfer::get(message, xfer::kX);
  d->screen_y = xfer::get(message, xfer::kY);
  d->under = record;
  QB_TRY(layout_window_to_layout(&d->under, window, d->zoom, d->screen_x, d->screen_y, &d->x, &d->y));
  // The drop before this one, if still coming in, ends in xfer_reply
  // (unplaced): it is kept until then so that its buffer stays valid.
  std::unique_ptr<PendingDrop> before = std::move(g_pending);
  g_pending = std::move(d);
  PendingDrop* now = g_pending.get();
  Err e = xfer_reply(message, nullptr, receive, nullptr, &now->buffer, now);
  if (e && g_pending.get() == now) g_pending.reset();
  return e;
}

bool layout_drop_pending() { return g_pending != nullptr; }

void layout_drop_forget(const WindowRecord* record) {
  if (!g_pending || !record) return;
  if (g_pending->record == record || g_pending->under == record) {
    g_pending->record = nullptr;
    g_pending->under = nullptr;
  }
}

}  // namespace qb::layouts
