/*
 * Runs two dialogues on a join view's selected join: one sets which sides the join keeps, the
 * other its enforcement and cascade flags. Each is a single static window that remembers the view
 * that last filled it. Opening creates the window if needed and fills it from the model. Applying
 * reads the icons back, changes the join's flags, then redraws and commits the view. Filling with
 * a null view closes the dialogue.
 */
#include "dbwindows/queries/join_dialogues.h"

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "dbwindows/queries/join_list.h"
#include "dbwindows/queries/join_window.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window_place.h"
#include "host/text/messages.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// A zero window means closed. The owner is only borrowed, and is forgotten when the dialogue
// closes.
struct Dialogue {
  WindowHandle window = 0;
  JoinView* owner = nullptr;
  uint32_t flags = 0;  // the relationships dialogue's flags being edited
};

Dialogue& join_dlg() {
  static Dialogue d;
  return d;
}
Dialogue& rel_dlg() {
  static Dialogue d;
  return d;
}

constexpr int kOk = 1, kCancel = 2, kApply = 3;
// The two dialogues number their icons separately: 4 is a choice button in the join dialogue but a
// label in the relationships one.
constexpr int kInner = 4, kKeepA = 6, kKeepB = 8, kKeepBoth = 10;
constexpr int kRelLabel = 4, kCascadeUpdate = 5, kCascadeDelete = 6, kPrimaryLabel = 7, kPrimary = 8,
              kRelatedLabel = 9, kRelated = 10, kJoinType = 11, kEnforce = 12;
constexpr uint32_t kRelBits = kJoinEnforced | kJoinCascadeUpdate | kJoinCascadeDelete;

bool is_stored_table(int32_t n) { return n >= 0 && n <= 0xFFFF; }
// The upper bound is exclusive: 0x1000FFFF passes and 0x10010000 does not, a span as long as the
// stored tables' 0 to 0xFFFF.
bool is_table_standin(int32_t n) { return n >= 0x10000000 && n < 0x10010000; }

// The handle is cleared before the deletion, so even when that fails the dialogue counts as closed
// and the next open makes a new window.
Err close(Dialogue& d) {
  if (!d.window) return Err();
  const WindowHandle w = d.window;
  d.window = 0;
  d.owner = nullptr;
  return wind_delete_window(w);
}

// An open window is reused, so its handler is registered only when the window is made.
Err create(Dialogue& d, const char* name, WindHandler handler) {
  if (d.window) return Err();
  uint8_t* definition = template_find_block(name);
  if (!definition) return err_make(1, "ErrListTempl", name);
  QB_TRY(wimp_create_window(definition, &d.window));
  return wind_register_event_handler(d.window, nullptr, nullptr, handler, &d);
}

// A result of -1 makes the handlers leave the event unclaimed. The Wimp also gives -1 as the icon
// for a click on the window's background, which is therefore passed on too.
int clicked_icon(const WimpEvent* e, const Dialogue& d, int* buttons) {
  if (e->reason() != wimp::kMouseClick || e->word[4] != d.window) return -1;
  *buttons = e->word[3];
  if (*buttons != 4 && *buttons != 1 && *buttons != 1024 && *buttons != 256) return -1;
  return e->word[5];
}

bool adjust(int buttons) { return buttons == 1 || buttons == 256; }

Err join_click(WimpEvent* e, void*, int* claimed) {
  Dialogue& d = join_dlg();
  int buttons = 0;
  const int icon = clicked_icon(e, d, &buttons);
  if (icon < 0) return Err();
  *claimed = 1;
  if (icon == kOk) {
    // An error returns before the close, so the dialogue stays open with its choices. Adjust
    // applies them and keeps it open as well.
    QB_TRY(joindlg_apply());
    return adjust(buttons) ? Err() : close(d);
  }
  if (icon == kCancel) return close(d);
  if (icon == kApply) return joindlg_apply();
  return Err();
}

Err rel_click(WimpEvent* e, void*, int* claimed) {
  Dialogue& d = rel_dlg();
  int buttons = 0;
  const int icon = clicked_icon(e, d, &buttons);
  if (icon < 0) return Err();
  *claimed = 1;
  if (icon == kOk) {
    QB_TRY(reldlg_apply());
    return adjust(buttons) ? Err() : close(d);
  }
  if (icon == kCancel) return close(d);
  if (icon == kJoinType) return joindlg_open(d.owner);
  if (icon == kEnforce) {
    // Only the dialogue's copy changes; the join itself is untouched until OK.
    d.flags ^= kJoinEnforced;
    return reldlg_update();
  }
  if (icon == kCascadeUpdate || icon == kCascadeDelete) {
    d.flags ^= icon == kCascadeUpdate ? kJoinCascadeUpdate : kJoinCascadeDelete;
    return reldlg_update();
  }
  return Err();
}

std::string table_name(const QueryTable* t) { return query_table_title(t); }

}  // namespace

// --- The relationship kind ---------------------------------------------------------------

void rel_dialog_kind(const QueryModel* model, RelationKind* out) {
  *out = RelationKind();
  const QueryJoin* j = model ? model->selected_join : nullptr;
  if (!j) return;
  const QueryTable* a = j->a.table;
  const QueryTable* b = j->b.table;
  // u says that side A is unique on the joined fields, w that side B is.
  const bool u = join_fields_unique(a, b), w = join_fields_unique(b, a);
  // The primary table is the unique one, even when it is side B.
  if (w && !u) std::swap(a, b);
  out->primary = table_name(a);
  out->related = table_name(b);
  out->flags = j->flags;
  const int32_t na = a->item ? a->item->number : -1, nb = b->item ? b->item->number : -1;
  const bool a_ok = is_stored_table(na) || is_table_standin(na), b_ok = is_stored_table(nb) || is_table_standin(nb);
  // Tables 3 and 7 with only 7 unique give kind 2 with 7 as primary; both unique give 1, neither
  // gives 3. A table joined to itself, a side without an item, or a stored query such as 0x10000
  // is kind 3 whatever the uniqueness.
  if (!a_ok || !b_ok || na == nb || !(u || w)) out->kind = 3;
  else out->kind = u && w ? 1 : 2;
}

Err rel_set_flags(JoinView* view, uint32_t flags) {
  QueryJoin* j = view && view->model ? view->model->selected_join : nullptr;
  if (!j) return Err();
  // Only the relationship bits are replaced: a join that keeps side A still does so after
  // enforcement is turned off.
  join_set_kind(j->a.table, j->b.table, (j->flags & ~kRelBits) | (flags & kRelBits));
  QB_TRY(joinwin_redraw_box(view, j->line_box));
  return joinwin_commit(view);
}

// --- The join dialogue -------------------------------------------------------------------

WindowHandle joindlg_window() { return join_dlg().window; }

Err joindlg_open(JoinView* view) {
  Dialogue& d = join_dlg();
  QB_TRY(create(d, "JoinEdit", join_click));
  QB_TRY(joindlg_fill(view));
  // Filling with a null view has closed the window again, so the handle is tested before opening.
  return d.window ? wimp_open_window_at(d.window, kPlaceWhereItIs) : Err();
}

Err joindlg_fill(JoinView* view) {
  Dialogue& d = join_dlg();
  if (!view) return close(d);
  if (!d.window) return Err();
  d.owner = view;
  const QueryJoin* j = view->model->selected_join;
  std::string a = j ? table_name(j->a.table) : msgs_lookup("Table1");
  std::string b = j ? table_name(j->b.table) : msgs_lookup("Table2");
  // Without a join, 0xFF matches none of the four tests below, so no button is selected.
  const uint32_t keep = j ? j->flags & (kJoinKeepA | kJoinKeepB) : 0xFF;
  QB_TRY(wimp_set_icon_selected(d.window, kInner, keep == 0));
  QB_TRY(wimp_set_icon_selected(d.window, kKeepA, keep == kJoinKeepA));
  QB_TRY(wimp_set_icon_selected(d.window, kKeepB, keep == kJoinKeepB));
  QB_TRY(wimp_set_icon_selected(d.window, kKeepBoth, keep == (kJoinKeepA | kJoinKeepB)));
  // The texts are bounded by their icons' 400-byte buffers.
  QB_TRY(wimp_set_icon_textf(d.window, 7, msgs_lookup("JoinL"), a.c_str(), b.c_str()));
  // Side B's text names B first; the other two name A first.
  QB_TRY(wimp_set_icon_textf(d.window, 9, msgs_lookup("JoinR"), b.c_str(), a.c_str()));
  QB_TRY(wimp_set_icon_textf(d.window, 11, msgs_lookup("JoinO"), a.c_str(), b.c_str()));
  for (int icon = 4; icon <= 11; ++icon) QB_TRY(wimp_set_icon_shaded(d.window, icon, !j));
  return Err();
}

Err joindlg_apply() {
  Dialogue& d = join_dlg();
  JoinView* view = d.owner;
  QueryJoin* j = view && d.window ? view->model->selected_join : nullptr;
  if (!j) return Err();
  uint32_t keep = 0;
  // With no button selected the result is also 0, the same as the inner join.
  if (wimp_icon_is_selected(d.window, kInner)) keep = 0;
  else if (wimp_icon_is_selected(d.window, kKeepBoth)) keep = kJoinKeepA | kJoinKeepB;
  else keep = (wimp_icon_is_selected(d.window, kKeepA) ? uint32_t(kJoinKeepA) : 0u) |
              (wimp_icon_is_selected(d.window, kKeepB) ? uint32_t(kJoinKeepB) : 0u);
  // The kind is set for the pair of tables and not for this one join object, and all the view's
  // join lines are redrawn after it.
  join_set_kind(j->a.table, j->b.table, (j->flags & ~(kJoinKeepA | kJoinKeepB)) | keep);
  for (const QueryJoin* k = view->model->joins; k; k = k->next) QB_TRY(joinwin_redraw_box(view, k->line_box));
  QB_TRY(joinwin_commit(view));
  return joindlg_fill(view);
}

// Closes both dialogues where the view owns them, or whoever owns them when it is null. The second
// is closed even if the first fails, and the first error is returned.
Err joindlg_close(JoinView* view) {
  Err e;
  if (!view || join_dlg().owner == view) e = close(join_dlg());
  if (!view || rel_dlg().owner == view) {
    Err r = close(rel_dlg());
    if (!e) e = std::move(r);
  }
  return e;
}

// A dialogue showing another view keeps its contents and owner.
Err joindlg_refill(JoinView* view) {
  if (join_dlg().window && join_dlg().owner == view) QB_TRY(joindlg_fill(view));
  if (rel_dlg().window && rel_dlg().owner == view) QB_TRY(reldlg_fill(view));
  return Err();
}

// --- The relationships dialogue ------------------------------------------------------------

WindowHandle reldlg_window() { return rel_dlg().window; }
// These can differ from the join's flags until OK is clicked, and closing does not reset them.
uint32_t reldlg_flags() { return rel_dlg().flags; }

Err reldlg_open(JoinView* view) {
  Dialogue& d = rel_dlg();
  QB_TRY(create(d, "Relation", rel_click));
  QB_TRY(reldlg_fill(view));
  return d.window ? wimp_open_window_at(d.window, kPlaceWhereItIs) : Err();
}

Err reldlg_fill(JoinView* view) {
  Dialogue& d = rel_dlg();
  if (!view) return close(d);
  if (!d.window) return Err();
  d.owner = view;
  RelationKind k;
  rel_dialog_kind(view->model, &k);
  // Edits not yet applied are lost here, as the flags are taken from the join again.
  d.flags = k.flags;
  QB_TRY(window_set_icon_text(d.window, kPrimary, k.kind ? k.primary.c_str() : msgs_lookup("Table1")));
  QB_TRY(window_set_icon_text(d.window, kRelated, k.kind ? k.related.c_str() : msgs_lookup("Table2")));
  // Kind 2 gives the token "Rel2"; the single digit holds only for kinds 0 to 9.
  const char token[] = {'R', 'e', 'l', char('0' + k.kind), 0};
  QB_TRY(window_set_icon_text(d.window, kEnforce, msgs_lookup(token)));
  for (int icon : {kPrimaryLabel, kRelatedLabel, kPrimary, kRelated, kOk, kJoinType})
    QB_TRY(wimp_set_icon_shaded(d.window, icon, k.kind == 0));
  // Kind 3 cannot be enforced, but its join type and OK stay usable; kind 0 shades these too.
  for (int icon : {kRelLabel, kCascadeUpdate, kCascadeDelete, kEnforce})
    QB_TRY(wimp_set_icon_shaded(d.window, icon, k.kind == 0 || k.kind == 3));
  // Must come last: the loop above unshades the cascade icons for kinds 1 and 2, and this shades
  // them again when enforcement is off.
  return reldlg_update();
}

Err reldlg_update() {
  Dialogue& d = rel_dlg();
  if (!d.window) return Err();
  // Cascading means nothing without enforcement.
  if (!(d.flags & kJoinEnforced)) d.flags &= ~(kJoinCascadeUpdate | kJoinCascadeDelete);
  // Switching enforcement off and on again therefore leaves both cascades off.
  const bool enforce = d.flags & kJoinEnforced;
  QB_TRY(wimp_set_icon_selected(d.window, kEnforce, enforce));
  QB_TRY(wimp_set_icon_selected(d.window, kCascadeUpdate, d.flags & kJoinCascadeUpdate));
  QB_TRY(wimp_set_icon_selected(d.window, kCascadeDelete, d.flags & kJoinCascadeDelete));
  RelationKind k;
  if (d.owner) rel_dialog_kind(d.owner->model, &k);
  const bool usable = k.kind == 1 || k.kind == 2;
  QB_TRY(wimp_set_icon_shaded(d.window, kCascadeUpdate, !enforce || !usable));
  QB_TRY(wimp_set_icon_shaded(d.window, kCascadeDelete, !enforce || !usable));
  return Err();
}

// Reads the icons and not the edited flags; reldlg_update keeps the two in step after each toggle.
Err reldlg_apply() {
  Dialogue& d = rel_dlg();
  if (!d.window || !d.owner) return Err();
  uint32_t flags = 0;
  if (wimp_icon_is_selected(d.window, kEnforce)) flags |= kJoinEnforced;
  if (wimp_icon_is_selected(d.window, kCascadeUpdate)) flags |= kJoinCascadeUpdate;
  if (wimp_icon_is_selected(d.window, kCascadeDelete)) flags |= kJoinCascadeDelete;
  return rel_set_flags(d.owner, flags);
}

// Null closes the dialogue whoever owns it; a view can close only its own.
Err reldlg_close(JoinView* view) {
  if (view && rel_dlg().owner != view) return Err();
  return close(rel_dlg());
}

}  // namespace qb::dbwindows
