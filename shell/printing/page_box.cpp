#include "shell/printing/page_box.h"

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_pages.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/page_preview.h"
#include "desktop/widgets/updown.h"
#include "layouts/model/layout_object.h"
#include "shell/app/change_counter.h"
#include "shell/app/choices.h"
#include "shell/menus/command_names.h"
#include "shell/app/main_frame.h"
#include "shell/menus/measure_field.h"
#include "shell/printing/page_size.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kSelectButton = 4, kAdjustButton = 1, kKeyReturn = 13;
constexpr uint32_t kLandscape = 0x1, kCustom = 0x2, kPrinterSize = 0x4, kFixedDown = 0x8, kColumnsDown = 0x10;
constexpr int32_t kMinimumLength = 10, kMaximumLength = 1999999999, kMaximumAcross = 2000000000;
// A0 to A6, portrait.
constexpr int32_t kPapers[7][2] = {{2381102, 3367559}, {1683779, 2381102}, {1190551, 1683779}, {841889, 1190551},
                                   {595275, 841889},   {419527, 595275},   {297637, 419527}};

struct PageBox {
  int32_t words[8] = {};
  int32_t down = 1;
  bool down_typed = false;  // the fixed count was typed or stepped here
  std::vector<uint8_t> block;
  WindowHandle window = 0;
  DocumentWindow* owner = nullptr;
  MeasureField fields[6];  // width, height, left, bottom, right, top
  UpDown across, down_field;  // records across and down, with their arrows
  PagePreview preview;     // icons 27 (the sheet) and 28 (its text area)
  bool previewing = false;
  bool reading = false;    // the fields are being read in turn
};
PageBox g_box;

constexpr int32_t kFieldIcons[6] = {kPageBoxWidth, kPageBoxHeight, kPageBoxLeft, kPageBoxBottom, kPageBoxRight,
                                    kPageBoxTop};
constexpr int kFieldWords[6] = {1, 2, 4, 5, 6, 7};

DocumentWindow* live_owner() { return g_box.owner && dbwin_is_window(g_box.owner) ? g_box.owner : nullptr; }

Err close_box(bool close_menus) {
  g_box.previewing = false;
  return app_close_box_window(&g_box.window, close_menus);
}

// The window's layout's header (page header, else title), footer and
// record heights.
WindowRecord* layout_heights(int32_t* header, int32_t* footer, int32_t* record) {
  *header = *footer = *record = 0;
  DocumentWindow* owner = live_owner();
  WindowRecord* chain = owner && owner->view ? owner->view->first_chain : nullptr;
  if (!chain) return nullptr;
  int32_t cell[4];
  record_print_cell(chain, cell);
  *record = cell[3] - cell[1];
  for (const WindowRecord* r = chain->next; r; r = r->next) {
    const int kind = section_kind_index(r->flags);
    const int32_t h = r->box[3] > r->box[1] ? r->box[3] - r->box[1] : 0;
    if (kind == kKindPageHeader || (kind == kKindHeader && !*header)) *header = h;
    if (kind == kKindPageFooter) *footer = h;
  }
  return chain;
}

// The derived records down from the window's layout: with a fixed number
// down the record height is the pitch that count was stored as.
void derive() {
  int32_t header = 0, footer = 0, record = 0;
  layout_heights(&header, &footer, &record);
  if (!(uint32_t(g_box.words[0]) & kFixedDown) || !g_box.down_typed)
    g_box.down = page_box_records_down(g_box.words, header, footer, record);
}

// A number shown afresh, as by a new field, even when the field last held
// it: its text may have been typed over since.
Err show_number(UpDown* field, int32_t value) {
  field->current = UpDown{}.current;
  return widupdown_set(field, value, -1);
}

// The preview: the sheet as turned, the margins, the columns across, the
// header, a line a record at the pitch (the height left over the fixed
// number down, else the record's height) and the footer.
Err show_preview(WindowHandle window) {
  int32_t header = 0, footer = 0, record = 0;
  layout_heights(&header, &footer, &record);
  const int32_t* w = g_box.words;
  const int32_t paper[4] = {0, 0, std::max(w[1], 1), std::max(w[2], 1)};
  const int32_t margins[4] = {w[4], w[5], w[6], w[7]};
  int32_t pitch = record;
  if (uint32_t(w[0]) & kFixedDown) {
    const int64_t available = int64_t(w[2]) - w[5] - w[7] - header - footer;
    pitch = int32_t(std::clamp<int64_t>(available / std::max(g_box.down, 1), 0, kMaximumLength));
  }
  const int32_t columns = std::clamp(w[3], 1, kMaximumAcross);
  // The path through the records shows the order they fill the page in.
  const bool down_first = (uint32_t(w[0]) & kColumnsDown) != 0;
  if (!g_box.previewing) {
    QB_TRY(pageview_create(&g_box.preview, window, kPageBoxPreview, kPageBoxPreviewText, nullptr, nullptr, paper,
                           margins, columns, header, pitch, footer, -1));
    g_box.previewing = true;
    return pageview_set_order(&g_box.preview, down_first);
  }
  QB_TRY(pageview_set_order(&g_box.preview, down_first));
  return pageview_set(&g_box.preview, paper, margins, columns, header, pitch, footer, -1);
}

Err show(WindowHandle window) {
  const uint32_t flags = uint32_t(g_box.words[0]);
  const int32_t paper = flags & (kCustom | kPrinterSize) ? -1 : page_box_paper_icon(g_box.words[1], g_box.words[2]);
  for (int32_t icon = kPageBoxA0; icon <= kPageBoxA6; ++icon) QB_TRY(wimp_set_icon_selected(window, icon, icon == paper));
  QB_TRY(wimp_set_icon_selected(window, kPageBoxCustom, (flags & kCustom) != 0));
  QB_TRY(wimp_set_icon_selected(window, kPageBoxPrinterSize, (flags & kPrinterSize) != 0));
  QB_TRY(wimp_set_icon_selected(window, kPageBoxPortrait, !(flags & kLandscape)));
  QB_TRY(wimp_set_icon_selected(window, kPageBoxLandscape, (flags & kLandscape) != 0));
  for (int32_t icon : {kPageBoxPortrait, kPageBoxLandscape})
    QB_TRY(wimp_set_icon_shaded(window, icon, (flags & kPrinterSize) != 0));
  for (int32_t icon : {kPageBoxWidth, kPageBoxHeight}) QB_TRY(wimp_set_icon_shaded(window, icon, !(flags & kCustom)));
  QB_TRY(wimp_set_icon_selected(window, kPageBoxFixedDown, (flags & kFixedDown) != 0));
  for (int32_t icon : {kPageBoxDown, kPageBoxDownDown, kPageBoxDownUp})
    QB_TRY(wimp_set_icon_shaded(window, icon, !(flags & kFixedDown)));
  QB_TRY(wimp_set_icon_selected(window, kPageBoxColumnsDown, (flags & kColumnsDown) != 0));
  QB_TRY(wimp_set_icon_shaded(window, kPageBoxColumnsDown, g_box.words[3] < 2));
  QB_TRY(show_number(&g_box.across, g_box.words[3]));
  QB_TRY(show_number(&g_box.down_field, g_box.down));
  for (int i = 0; i < 6; ++i) QB_TRY(measure_field_set(&g_box.fields[i], g_box.words[kFieldWords[i]], -1));
  return show_preview(window);
}

// The fields as typed into the work copy.
Err read_fields(WindowHandle window) {
  const uint32_t flags = uint32_t(g_box.words[0]);
  for (int i = 0; i < 6; ++i) {
    if (i < 2 && !(flags & kCustom)) continue;
    // A field left as shown keeps its exact value (the text is rounded).
    MeasureField& f = g_box.fields[i];
    char shown[64];
    measure_format(f.value, f.units[f.unit], shown, sizeof shown);
    const char* typed = wimp_get_icon_text(window, kFieldIcons[i]);
    if (typed && std::string(typed) == shown) continue;
    int32_t value = g_box.words[kFieldWords[i]];
    QB_TRY(measure_field_read(&f, &value));
    g_box.words[kFieldWords[i]] = value;
  }
  // The numbers tell number_changed of what was typed.
  g_box.reading = true;
  int32_t value = 0;
  Err e = widupdown_read(&g_box.across, &value);
  if (!e && (flags & kFixedDown)) e = widupdown_read(&g_box.down_field, &value);
  g_box.reading = false;
  return e;
}

// Records across or down typed or stepped: the box shows the new page,
// with whatever else was typed read first.
Err number_changed(void* field, int32_t value, int32_t) {
  if (field == &g_box.down_field) {
    g_box.down = value;
    g_box.down_typed = true;
  } else {
    g_box.words[3] = value;
  }
  if (g_box.reading) return Err();
  QB_TRY(read_fields(g_box.window));
  derive();
  return show(g_box.window);
}

Err store() {
  DocumentWindow* owner = live_owner();
  LayoutEntry* entry = owner ? view_current_layout(owner->view) : nullptr;
  if (!entry) return Err();
  // A fixed number down is kept as the record pitch: the height left for
  // records over the count, as the record section's stored height (the
  // cell is never lower than its frames need); the section keeps its
  // natural height again when the number is no longer fixed.
  const bool fixed = uint32_t(g_box.words[0]) & kFixedDown, was_fixed = uint32_t(entry->page[8]) & kFixedDown;
  int32_t header = 0, footer = 0, record = 0;
  bool changed = false;
  if (WindowRecord* chain = layout_heights(&header, &footer, &record); chain && (fixed || was_fixed)) {
    if (fixed) {
      const int64_t available =
          int64_t(g_box.words[2]) - g_box.words[5] - g_box.words[7] - header - footer;
      const int32_t pitch = int32_t(std::clamp<int64_t>(available / std::max(g_box.down, 1), 1, kMaximumLength));
      changed = chain->model_words[1] != pitch;
      chain->model_words[1] = pitch;
    } else {
      changed = chain->model_words[1] != 0;
      chain->model_words[1] = 0;
    }
  }
  if (!changed && std::equal(g_box.words, g_box.words + 8, entry->page + 8)) return Err();
  std::copy(g_box.words, g_box.words + 8, entry->page + 8);
  view_mark_modified(owner);
  return dbwin_force_redraw(owner);
}

void take_paper(int32_t icon) {
  uint32_t flags = uint32_t(g_box.words[0]) & ~(kCustom | kPrinterSize);
  const int32_t* size = kPapers[icon - kPageBoxA0];
  const bool landscape = flags & kLandscape;
  g_box.words[1] = landscape ? size[1] : size[0];
  g_box.words[2] = landscape ? size[0] : size[1];
  g_box.words[0] = int32_t(flags);
}

}  // namespace

int32_t page_box_paper_icon(int32_t width, int32_t height) {
  for (int i = 0; i < 7; ++i)
    if ((width == kPapers[i][0] && height == kPapers[i][1]) || (width == kPapers[i][1] && height == kPapers[i][0]))
      return kPageBoxA0 + i;
  return -1;
}

int32_t page_box_records_down(const int32_t w[8], int32_t header, int32_t footer, int32_t record_height) {
  if (record_height <= 0) return 1;
  const int64_t available = int64_t(w[2]) - w[5] - w[7] - header - footer;
  return int32_t(std::clamp<int64_t>(available / record_height, 1, kMaximumAcross));
}

WindowHandle page_box_window() { return g_box.window; }
const int32_t* page_box_words() { return g_box.words; }
void page_box_preview_boxes(int32_t sheet[4], int32_t text[4]) {
  pageview_sheet(&g_box.preview, sheet);
  pageview_text_area(&g_box.preview, text);
}

Err page_box_open(DocumentWindow* owner, SubmenuRecord* record) {
  QB_TRY(close_box(false));
  g_box.owner = owner;
  const LayoutEntry* entry = owner && owner->view ? view_current_layout(owner->view) : nullptr;
  static constexpr int32_t kDefaults[8] = {0, 595275, 841889, 1, 0, 0, 0, 0};
  std::copy(entry ? entry->page + 8 : kDefaults, (entry ? entry->page + 8 : kDefaults) + 8, g_box.words);
  // A set-up without the printer's size and no width is A4.
  if (!(uint32_t(g_box.words[0]) & kPrinterSize) && g_box.words[1] <= 0) {
    g_box.words[1] = 595275;
    g_box.words[2] = std::max(g_box.words[2], 841889);
  }
  g_box.words[3] = std::clamp(g_box.words[3], 1, kMaximumAcross);
  g_box.down_typed = false;
  derive();
  const uint8_t* stored = template_find_block("PageBox");
  if (!stored) {
    QB_TRY(template_store_load("Template3D"));
    stored = template_find_block("PageBox");
  }
  if (!stored) return err_make(0x81A07, "NoTemp", "PageBox");
  g_box.block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(g_box.block.data(), g_box.block.size(), stored));
  WindowHandle window = 0;
  QB_TRY(wimp_create_window(g_box.block.data(), &window));
  g_box.window = window;
  Err e = wind_register_event_handler(window, nullptr, nullptr, page_box_event, nullptr);
  for (int i = 0; i < 6 && !e; ++i) {
    g_box.fields[i] = MeasureField();
    e = measure_field_create(&g_box.fields[i], window, kFieldIcons[i], -1, -1, nullptr, nullptr,
                             std::clamp(g_box.words[kFieldWords[i]], 0, kMaximumLength), i < 2 ? kMinimumLength : 0,
                             kMaximumLength, g_choices.pageunits, kMeasureUnits, -1);
  }
  // After the box's own handler, so that the arrows reach the numbers.
  if (!e)
    e = widupdown_create(&g_box.across, window, kPageBoxAcross, kPageBoxAcrossUp, kPageBoxAcrossDown, CaretRing{},
                         number_changed, &g_box.across, g_box.words[3], 1, kMaximumAcross, -1);
  if (!e)
    e = widupdown_create(&g_box.down_field, window, kPageBoxDown, kPageBoxDownUp, kPageBoxDownDown, CaretRing{},
                         number_changed, &g_box.down_field, g_box.down, 1, kMaximumAcross, -1);
  if (!e) e = show(window);
  if (e) {
    close_box(false).ignore();
    return e;
  }
  if (record) record->window = window;
  return Err();
}

Err page_box_open_entry(void*, const int32_t*, void* handle, SubmenuRecord* record) {
  DocumentWindow* owner = handle && dbwin_is_window(handle) ? static_cast<DocumentWindow*>(handle) : nullptr;
  if (!owner)
    if (MainFrame* f = main_frame(); f && f->menu_owner() && dbwin_is_window(f->menu_owner()))
      owner = static_cast<DocumentWindow*>(f->menu_owner());
  return page_box_open(owner, record);
}

Err page_box_event(WimpEvent* event, void*, int* claimed) {
  const WindowHandle window = g_box.window;
  if (!window) return Err();
  if (event->reason() == wimp::kKeyPressed) {
    if (event->word[7] != kKeyReturn) return Err();
    *claimed = 1;
    QB_TRY(read_fields(window));
    QB_TRY(store());
    return close_box(true);
  }
  if (event->reason() != wimp::kMouseClick) return Err();
  const int32_t buttons = event->word[3], icon = event->word[5];
  if (buttons != kSelectButton && buttons != kAdjustButton) return Err();
  *claimed = 1;
  if (icon == kPageBoxCancel) return buttons == kSelectButton ? close_box(true) : Err();
  QB_TRY(read_fields(window));
  uint32_t flags = uint32_t(g_box.words[0]);
  if (icon >= kPageBoxA0 && icon <= kPageBoxA6) {
    take_paper(icon);
  } else if (icon == kPageBoxCustom) {
    g_box.words[0] = int32_t((flags | kCustom) & ~kPrinterSize);
  } else if (icon == kPageBoxPrinterSize) {
    g_box.words[0] = int32_t((flags | kPrinterSize) & ~kCustom);
    int32_t description[6];
    if (app_page_size(description, int(flags & kLandscape))) {
      g_box.words[1] = description[0];
      g_box.words[2] = description[1];
    }
  } else if ((icon == kPageBoxPortrait && (flags & kLandscape)) || (icon == kPageBoxLandscape && !(flags & kLandscape))) {
    if (!(flags & kPrinterSize)) {
      g_box.words[0] = int32_t(flags ^ kLandscape);
      std::swap(g_box.words[1], g_box.words[2]);
    }
  } else if (icon == kPageBoxFixedDown) {
    g_box.words[0] = int32_t(flags ^ kFixedDown);
  } else if (icon == kPageBoxColumnsDown && g_box.words[3] >= 2) {
    g_box.words[0] = int32_t(flags ^ kColumnsDown);
  } else if (icon == kPageBoxSet) {
    QB_TRY(store());
    return buttons == kSelectButton ? close_box(true) : Err();
  }
  derive();
  return show(window);
}

Err page_box_attach_entry() {
  // Again after the menus were loaded anew (a fresh record: the old one
  // may have gone with the last menus).  "Item3" is the same box, from the
  // records' tool menu and the design window's page set-up key.
  for (const char* name : {"PageSize", "Item3"}) {
    const int32_t entry = command_name_find(name);
    if (entry < 0 || menu_kind(entry) == kMenuDialogue) continue;
    uint32_t record = 0;
    QB_TRY(submenu_new_record(const_cast<char*>("PageSize"), page_box_open_entry, &record));
    menu_set_kind4(entry, record);
  }
  return Err();
}

}  // namespace qb::shell
