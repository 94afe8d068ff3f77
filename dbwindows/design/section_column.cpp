#include "dbwindows/design/section_column.h"

#include <algorithm>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/design/report_sections.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/label_column.h"
#include "host/text/messages.h"
#include "layouts/model/layout_coords.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr int32_t kColumnIcon = 15;

// The sections of a chain, highest first.
std::vector<WindowRecord*> sections_of(WindowRecord* head) {
  std::vector<WindowRecord*> out;
  for (WindowRecord* r = head; r; r = r->next) out.push_back(r);
  std::stable_sort(out.begin(), out.end(),
                   [](const WindowRecord* a, const WindowRecord* b) { return section_top(a) > section_top(b); });
  return out;
}

// A band reaches from its section's top to the next section's top (the
// body, whose own height counts only what stands below its frames, takes
// all the room down to the section under it); the last band is as tall
// as its section's box.
int32_t band_size(const std::vector<WindowRecord*>& sections, size_t i) {
  const WindowRecord* r = sections[i];
  const int64_t size = i + 1 < sections.size() ? int64_t(section_top(r)) - section_top(sections[i + 1])
                                               : int64_t(r->box[3]) - r->box[1];
  return int32_t(std::clamp<int64_t>(size, 0, INT32_MAX));
}

// A band chosen with Select or Adjust is shown chosen.
Err band_chosen(void* handle, const void* label, int32_t selected, int32_t /*size*/, int32_t /*reason*/) {
  auto* w = static_cast<DocumentWindow*>(handle);
  if (!dbwin_is_window(w) || !w->section_column.window) return Err();
  return vlab_set(&w->section_column, label, selected, -1, -1);
}

// The work-area y of the top of the chain's highest section.
int32_t top_work_y(DocumentWindow* w, WindowRecord* top) {
  const int32_t box[4] = {top->box[0], top->box[3], top->box[0], top->box[3]};
  int32_t screen[4];
  WindowState st;
  if (layout_box_to_screen(top, uint32_t(w->handle), document_window_zoom(w), box, screen) ||
      wimp_get_window_state(w->handle, &st))
    return 0;
  return screen[3] - (st.visible[3] - st.scroll_y);
}

// Each section hook walks the design windows on the chain.
Err each_design_window(WindowRecord* head, Err (*step)(DocumentWindow*)) {
  WindowRecord* top = section_head(head);
  Err first;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (w->view_kind != 0 || !w->handle || section_head(dbwin_shown_chain(w)) != top) continue;
    Err e = step(w);
    if (e && !first) first = std::move(e);
  }
  return first;
}

Err redraw_and_refresh(DocumentWindow* w) {
  QB_TRY(wimp_force_redraw(w->handle, nullptr));
  return dbwin_section_column_refresh(w);
}

}  // namespace

Err dbwin_section_column_open(DocumentWindow* w, const unsigned char* band) {
  if (!w || !w->handle || !band) return Err();
  w->section_column = LabelColumn{};
  QB_TRY(vlab_create(&w->section_column, w->handle, kColumnIcon, band, band_chosen, w, uint32_t(w->tool_font), 0,
                     document_window_zoom(w)));
  return dbwin_section_column_refresh(w);
}

Err dbwin_section_column_refresh(DocumentWindow* w) {
  if (!dbwin_is_window(w) || w->view_kind != 0 || !w->section_column.window) return Err();
  LabelColumn* c = &w->section_column;
  WindowRecord* head = section_head(dbwin_shown_chain(w));
  std::vector<WindowRecord*> sections;
  if (head && (head->next || (head->flags & kSectionWindow))) sections = sections_of(head);
  // The bands are made again when the sections differ; else only sized.
  bool same = true;
  LabelBand* b = c->items;
  for (WindowRecord* r : sections) {
    if (!b || b->label != r) same = false;
    b = b ? b->next : nullptr;
  }
  if (b) same = false;
  if (!same) {
    while (c->items) QB_TRY(vlab_remove(c, c->items->label));
    for (size_t i = 0; i < sections.size(); ++i) {
      WindowRecord* r = sections[i];
      QB_TRY(vlab_add(c, nullptr, r, msgs_lookup(section_title(section_kind_index(r->flags))), 0,
                      band_size(sections, i)));
    }
  } else {
    for (size_t i = 0; i < sections.size(); ++i)
      QB_TRY(vlab_set(c, sections[i], vlab_get_selected(c, sections[i]), band_size(sections, i), -1));
  }
  // Level with the sections: the column's origin is the top of the highest.
  const int32_t offset = sections.empty() ? 0 : c->box[3] - top_work_y(w, sections.front());
  return vlab_set_view(c, uint32_t(w->tool_font), offset, document_window_zoom(w));
}

void dbwin_section_hooks_install() {
  SectionHooks hooks;
  hooks.create = [](WindowRecord* head, WindowRecord*, WindowRecord*, const char*) {
    return each_design_window(head, redraw_and_refresh);
  };
  hooks.remove = [](WindowRecord* head, WindowRecord*) { return each_design_window(head, redraw_and_refresh); };
  hooks.move = [](WindowRecord* head, WindowRecord*, int32_t, int32_t height, int) {
    // A negative height only moves the band: no redraw.
    return each_design_window(head, height < 0 ? dbwin_section_column_refresh : redraw_and_refresh);
  };
  section_hooks_set(hooks);
}

}  // namespace qb::dbwindows
