#include "recordviews/portals/portal_notice.h"

#include <algorithm>
#include <unordered_set>

#include "host/services/upcalls.h"
#include "layouts/model/layout_object.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/portals/portal_rows.h"
#include "recordviews/portals/portal_run.h"
#include "recordviews/portals/portal_windows.h"
#include "storage/records/byte_buffer.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// A record's identity (its packed key, or its whole image when the table
// has no key fields) and its image.
Err identify(RecordBuffer* record, std::string* id, std::string* image) {
  ByteBuffer* b = nullptr;
  QB_TRY(buffer_create(0, &b));
  Err e = recbuf_pack(record, b, false);
  if (!e) {
    const char* p = reinterpret_cast<const char*>(buffer_bytes(b));
    try {
      image->assign(p, b->length);
      id->assign(p, std::min(b->key_length, b->length));
      if (id->empty()) *id = *image;
    } catch (const std::bad_alloc&) {
      e = err_make(0, "flex2");
    }
  }
  return buffer_free(&b, e);
}

struct Rows {
  std::vector<std::string> ids, images;
  std::string owner, owner_image;
  // Where they were read: the window and the related table's positions.
  DocumentWindow* window = nullptr;
  RelatedRows related;
};

// The portal's rows now, and the record they belong to.
Err rows_now(SubView* sv, Rows* rows) {
  PortalSource src;
  bool bound = false;
  QB_TRY(portal_source(sv, &src, &bound));
  if (!bound || !src.shown) return Err();
  if (cursor_has_record(src.shown))
    QB_TRY(identify(cursor_record_buffer(src.shown), &rows->owner, &rows->owner_image));
  rows->window = src.window;
  rows->related = src.rows;
  if (src.rows.positions.empty()) return Err();
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(src.rows.table, nullptr, kLockNone, kCursorKindTable, &c));
  Err e;
  for (int32_t position : src.rows.positions) {
    int32_t at = position;
    e = cursor_locate(c, &at, nullptr, nullptr);
    if (e) break;
    if (at < 0) continue;
    std::string id, image;
    if ((e = identify(cursor_record_buffer(c), &id, &image))) break;
    rows->ids.push_back(std::move(id));
    rows->images.push_back(std::move(image));
  }
  return cursor_close(c, e);
}

void keep(SubView* sv, Rows&& rows) {
  sv->row_ids = std::move(rows.ids);
  sv->row_images = std::move(rows.images);
  sv->owner_id = std::move(rows.owner);
  sv->rows_known = true;
  // From here on the run tells what changes among these rows.
  portal_run_start(sv, rows.window, rows.related, rows.owner_image);
}

// What the portal's run saw since the rows were taken, when the window
// still shows the record they belong to.
PortalRunNews run_news(SubView* sv, std::vector<PortalNotice>* notices) {
  if (!sv->rows_known || !sv->notice_run) return PortalRunNews::kCompare;
  DocumentWindow* window = nullptr;
  RecordCursor* shown = nullptr;
  if (portal_shown_cursor(sv, &window, &shown) || !shown || !window || !cursor_has_record(shown))
    return PortalRunNews::kCompare;
  std::string id, image;
  if (identify(cursor_record_buffer(shown), &id, &image) || id.empty() || id != sv->owner_id)
    return PortalRunNews::kCompare;
  return portal_run_take(sv, image, notices);
}

// The current row's record went: nothing typed there can be stored.
void drop_row(SubView* sv) {
  if (portal_holds_caret(sv)) texted_let_go();
  for (WindowRecord* r = sv->child; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) frame_clear_pending(o);
  sv->edited[0] = sv->edited[1] = -1;
}

}  // namespace

std::vector<PortalNotice> portal_notices_between(const std::vector<std::string>& before_ids,
                                                 const std::vector<std::string>& before_images,
                                                 const std::vector<std::string>& after_ids,
                                                 const std::vector<std::string>& after_images) {
  const std::unordered_set<std::string> in_before(before_ids.begin(), before_ids.end());
  const std::unordered_set<std::string> in_after(after_ids.begin(), after_ids.end());
  std::vector<PortalNotice> out;
  auto push = [&out](int32_t index, int32_t delta) {
    if (!out.empty()) {
      PortalNotice& last = out.back();
      if (delta < 0 && last.delta < 0 && last.index == index) {
        last.delta += delta;
        return;
      }
      if (delta > 0 && last.delta > 0 && int64_t(last.index) + last.delta == index) {
        last.delta += delta;
        return;
      }
    }
    out.push_back({index, delta});
  };
  // The list part way through is after[0, j) followed by before[i, end):
  // every step matches, deletes before[i] or inserts after[j] at j.
  size_t i = 0, j = 0;
  const size_t nb = before_ids.size(), na = after_ids.size();
  while (i < nb || j < na) {
    const int32_t at = int32_t(std::min<size_t>(j, INT32_MAX));
    if (i < nb && j < na && before_ids[i] == after_ids[j]) {
      const bool same = i < before_images.size() && j < after_images.size() && before_images[i] == after_images[j];
      if (!same) push(at, 0);
      ++i;
      ++j;
    } else if (i < nb && (j >= na || !in_after.count(before_ids[i]) || in_before.count(after_ids[j]))) {
      // Gone, or moved (it comes back where it stands now).
      push(at, -1);
      ++i;
    } else {
      push(at, 1);
      ++j;
    }
  }
  return out;
}

Err subview_notice(SubView* sv, const std::vector<PortalNotice>& notices, bool reposition) {
  if (!sv) return Err();
  const int32_t before = int32_t(sv->row_ids.size());
  const std::string current_id =
      sv->current >= 0 && sv->current < before && !sv->adding ? sv->row_ids[size_t(sv->current)] : std::string();
  int64_t count = before;
  bool whole = !sv->rows_known, gone = false;
  // The cells to paint again: [from, to), or from `from` to the end.
  int32_t from = INT32_MAX, to = -1;
  bool to_end = false;
  for (const PortalNotice& n : notices) {
    if (n.index < 0) {
      whole = true;
      continue;
    }
    from = std::min(from, n.index);
    if (n.delta == 0) {
      to = std::max(to, int32_t(std::min<int64_t>(int64_t(n.index) + 1, INT32_MAX)));
      continue;
    }
    to_end = true;
    count = std::max<int64_t>(0, count + n.delta);
    if (sv->adding) continue;  // the blank row stays after the last
    if (sv->current < 0 || sv->current < n.index) continue;
    if (n.delta > 0) {
      sv->current = int32_t(std::min<int64_t>(int64_t(sv->current) + n.delta, INT32_MAX));
    } else if (int64_t(sv->current) >= int64_t(n.index) - n.delta) {
      sv->current += n.delta;
    } else {
      sv->current = -7;
      gone = true;
    }
  }
  const int32_t after = int32_t(std::min<int64_t>(count, INT32_MAX));
  if (sv->adding) sv->current = after;
  Err e;
  PortalSource src;
  bool bound = false;
  if (reposition || gone) e = portal_source(sv, &src, &bound);
  // A record that moved is followed to where it went.
  if (!e && gone && bound && !current_id.empty()) {
    Rows now;
    e = rows_now(sv, &now);
    const auto it = std::find(now.ids.begin(), now.ids.end(), current_id);
    if (!e && it != now.ids.end()) {
      sv->current = int32_t(it - now.ids.begin());
      gone = false;
    }
  }
  if (gone) drop_row(sv);
  if (!e && reposition) {
    const int32_t n = bound ? int32_t(src.rows.positions.size()) : 0;
    if (!sv->adding && sv->current >= n) sv->current = -7;
    if (sv->current < 0 && !sv->adding && portal_holds_caret(sv)) drop_row(sv);
    // Typing goes on into the record it began in, now at its position.
    if (sv->current >= 0 && sv->current < n && sv->edited[1] >= 0) sv->edited[1] = src.rows.positions[size_t(sv->current)];
    if (bound) e = portal_show_current(sv, src, true);
    // The caret follows its row to where the row stands now.
    if (!e && bound && sv->current >= 0 && portal_holds_caret(sv) && src.window) {
      LayoutFrame* f = texted_state().frame;
      e = texted_set_caret(src.window, f, f->caret[0]);
    }
  }
  if (e) return e;
  if (whole) return portal_redraw(sv);
  if (from == INT32_MAX) return Err();
  // The blank row after the last record moves with the count.
  const int32_t end = to_end ? std::max(before, after) + 1 : to;
  return portal_redraw_cells(sv, from, end, after != before);
}

uint64_t& portal_row_compares() {
  static thread_local uint64_t count = 0;
  return count;
}

Err portal_take_rows(SubView* sv) {
  if (!sv) return Err();
  Rows rows;
  QB_TRY(rows_now(sv, &rows));
  keep(sv, std::move(rows));
  return Err();
}

Err portal_restart(SubView* sv) {
  if (!sv) return Err();
  // What was typed into a row is stored when it still can be (it was,
  // when the window moved); the caret leaves the row whatever became of
  // it, and nothing typed is kept for another record.
  if (portal_holds_caret(sv)) {
    if (Err e = texted_finish_edit()) report_error_box(e).ignore();
  }
  drop_row(sv);
  sv->current = -7;
  sv->adding = 0;
  sv->scroll[0] = sv->scroll[1] = 0;
  Err e = portal_take_rows(sv);
  if (e) sv->rows_known = false;
  Err shown = portal_redraw(sv);
  return e ? e : shown;
}

Err portal_show_record(SubView* sv) {
  if (!sv) return Err();
  std::vector<PortalNotice> told;
  switch (run_news(sv, &told)) {
    case PortalRunNews::kNothing:
      return Err();
    case PortalRunNews::kNotices: {
      // The rows are taken again for their identities and images, which
      // also starts the run over them afresh.
      Err e = subview_notice(sv, told, true);
      Err taken = portal_take_rows(sv);
      if (taken) sv->rows_known = false;
      return e ? e : taken;
    }
    case PortalRunNews::kCompare:
      break;
  }
  ++portal_row_compares();
  Rows now;
  QB_TRY(rows_now(sv, &now));
  if (!sv->rows_known || now.owner != sv->owner_id || now.owner.empty()) return portal_restart(sv);
  const std::vector<PortalNotice> notices = portal_notices_between(sv->row_ids, sv->row_images, now.ids, now.images);
  Err e = notices.empty() ? Err() : subview_notice(sv, notices, true);
  keep(sv, std::move(now));
  return e;
}

void portals_show_record(WindowRecord* chain, DocumentWindow* window) {
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (SubView* sv = object_subview(o)) {
        portal_use_window(sv, window);
        if (Err e = portal_show_record(sv)) report_error_box(e).ignore();
      }
}

}  // namespace qb::recordviews
