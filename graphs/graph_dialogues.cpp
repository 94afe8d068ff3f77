/*
 * Runs the graph dialogue boxes, one at a time, from window templates. Opening a box copies its
 * template, points its texts at buffers held here, creates the window, registers the event
 * handler, fills the icons and centres it. Clicks then go through handler() to click(), which
 * reads the icons back, applies them to the graph and closes the box. The helpers all work on the
 * single static OpenDialogue, so its window must exist before an icon is set or read. The colour
 * box shares that state but hands control to the colour picker.
 */
#include "graphs/graph_dialogues.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "desktop/classes/colour_dialogue.h"
#include "desktop/core/desktop_services.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/updown.h"
#include "graphs/graph_fields.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_grouping.h"
#include "graphs/graph_keys.h"
#include "graphs/graph_limits.h"
#include "graphs/graph_toolbox.h"
#include "graphs/graph_window.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/text/c_locale.h"
#include "host/text/messages.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {

// The most icons whose text gets a buffer here; bind_texts leaves icons numbered 32 and up
// pointing where the template points them.
constexpr int kTexts = 32;

struct Texts {
  char title[64] = "";
  char text[kTexts][256] = {};
};

// The state of the one box. A window of 0 means that none is open; block, texts and region outlive
// a close and are used again by the next box.
struct OpenDialogue {
  Graph* graph = nullptr;
  GraphDialogue which = GraphDialogue::kScaling;
  WindowHandle window = 0;
  // The window definition made from the template. It is still needed after the window is created,
  // as the box's size is read from it for centring.
  std::vector<uint8_t> block;
  Texts texts;
  // The 32-bit address region covering texts, or 0 before the first opening. It is added once and
  // kept, which holds because texts lives in a static object and is only ever assigned in place.
  uint32_t region = 0;
  // The print box's copies (icon 4, arrows 5 and 3).
  UpDown number;
  // The axis limits of the "Scaling" box, the grouping numbers, or the zoom
  // box's scale.
  DUpDown numbers[4];
};

// A number field of a box with its arrows, and its limits.
struct NumberField {
  int icon, up, down;
  double minimum, maximum;
};
// The "Scaling" box: Y maximum, Y minimum, X minimum, X maximum.
constexpr NumberField kLimitFields[4] = {{3, 8, 9, -DBL_MAX, DBL_MAX},
                                         {7, 14, 15, -DBL_MAX, DBL_MAX},
                                         {5, 13, 12, -DBL_MAX, DBL_MAX},
                                         {6, 11, 10, -DBL_MAX, DBL_MAX}};
// The grouping box: width, start and count.
constexpr NumberField kGroupingFields[3] = {
    {4, 5, 6, -DBL_MAX, DBL_MAX}, {8, 9, 10, -DBL_MAX, DBL_MAX}, {12, 13, 14, 1, 10000}};
// A dialogue box is a single thing on the screen, as a menu is.
OpenDialogue& open_dialogue() {
  static OpenDialogue d;
  return d;
}

const char* template_name(GraphDialogue which) {
  switch (which) {
    case GraphDialogue::kScaling: return "Scaling";
    case GraphDialogue::kDataTreat: return "DataTreat";
    case GraphDialogue::kZoom: return "magnifier";
    case GraphDialogue::kGroupingX:
    case GraphDialogue::kGroupingZ: return "histograms";
    case GraphDialogue::kProgInfo: return "proginfo";
    case GraphDialogue::kPrint: return "PrintBoxGr";
    default: return "fileInfoGr";
  }
}

void set_text(int icon, const std::string& text) {
  window_set_icon_text(open_dialogue().window, icon, text.c_str()).ignore();
}
// A missing text reads as an empty string, so callers need no null check.
std::string text_of(int icon) {
  const char* t = wimp_get_icon_text(open_dialogue().window, icon);
  return t ? t : "";
}
// The last argument is the mask: only the selected bit changes, and the icon's other flags stay as
// they are.
void set_selected(int icon, bool on) {
  wimp_set_icon_state(open_dialogue().window, icon, on ? wimp::kIconSelected : 0, wimp::kIconSelected).ignore();
}
// An icon whose state cannot be read counts as not selected.
bool selected(int icon) {
  uint8_t b[wimp::kIconSize];
  if (wimp_get_icon_state(open_dialogue().window, icon, b)) return false;
  return (get_le32(b + wimp::kIconFlags) & wimp::kIconSelected) != 0;
}

std::string number_text(double d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", d);
  return buffer;
}
// A number typed into a box: not a number gives NaN, which the checks
// refuse.
double number_of(int icon) {
  CLocaleScope c_locale;
  const std::string t = text_of(icon);
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  return end == t.c_str() ? NAN : d;
}

// Binds the number fields with their arrows, showing the values.
template <size_t N>
Err bind_numbers(const NumberField (&fields)[N], const double (&values)[N]) {
  OpenDialogue& d = open_dialogue();
  for (size_t i = 0; i < N; ++i) {
    const NumberField& f = fields[i];
    QB_TRY(widdupdown_create(&d.numbers[i], d.window, f.icon, f.up, f.down, CaretRing{}, nullptr, nullptr, values[i],
                             f.minimum, f.maximum, 1, -1));
  }
  return Err();
}

// The origin goes into a single icon: "2,5" for x 2 and y 5 when X takes part in the limits,
// otherwise just "5". apply_scaling hands that text back whole, together with the same test of X.
Err fill_scaling(const Graph& g) {
  const GraphAxes& a = g.record.axes;
  QB_TRY(bind_numbers(kLimitFields, {a.max_y, a.min_y, a.min_x, a.max_x}));
  set_text(4, graph_limits_x_takes_part(g.record) ? number_text(a.origin_x) + "," + number_text(a.origin_y)
                                                  : number_text(a.origin_y));
  set_selected(29, g.record.automatic_limits != 0);
  return Err();
}

// The box has one setting for the whole graph, so the first data set's treatment stands for all;
// with no data sets, button 1 is shown.
void fill_data_treat(const Graph& g) {
  const int treatment = g.record.data_sets.empty() ? 1 : g.record.data_sets.front()->treatment;
  for (int i = 0; i < 3; ++i) set_selected(i, i == treatment);
}

void fill_file_info(const Graph& g) {
  set_text(1, g.name);
  set_text(2, msgs_lookup(g.modified ? "Yes" : "No"));
  set_text(3, msgs_lookup("GrType"));
  set_text(5, "");
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%H:%M:%S %d-%b-%Y", &local);
  set_text(6, when);
}

// Gives the axis number that the grouping calls take: 2 for Z, 0 for X.
int grouping_axis(GraphDialogue which) { return which == GraphDialogue::kGroupingZ ? 2 : 0; }

Err fill_grouping(const Graph& g, GraphDialogue which) {
  const int axis = grouping_axis(which);
  GraphGrouping gr;
  QB_TRY(graph_grouping_fill(g.record, axis, &gr));
  const int32_t field = axis == 2 ? g.record.z_field : g.record.x_field;
  // A field of 0 means that the axis has none, and the name is shown empty.
  set_text(0, field ? graph_field_name(g.record, field) : std::string());
  set_selected(3, gr.width_auto);
  set_selected(7, gr.start_auto);
  set_selected(11, gr.count_auto);
  QB_TRY(bind_numbers(kGroupingFields, {gr.width, gr.start, double(gr.count)}));
  // Icons 15 and 16 are a pair with opposite states; apply_grouping reads only 16 and derives the
  // other choice from it.
  set_selected(15, !gr.list);
  set_selected(16, gr.list);
  set_text(17, gr.list_text);
  return Err();
}

// The graph after a change: its toolbox, its modified mark, its chart.
Err changed(Graph* g) {
  QB_TRY(toolbox_refresh(g));
  QB_TRY(graph_set_modified(g, nullptr, true));
  return graph_redraw(g);
}

// The icon numbers must agree with kLimitFields: 3 and 7 are the Y maximum and minimum, 5 and 6
// the X minimum and maximum. Fields that hold no number arrive as NaN in the input to
// graph_limits_apply.
Err apply_scaling(Graph* g) {
  GraphLimitsInput in;
  in.automatic = selected(29);
  in.x_takes_part = graph_limits_x_takes_part(g->record);
  in.y_max = number_of(3);
  in.y_min = number_of(7);
  in.x_min = number_of(5);
  in.x_max = number_of(6);
  in.origin = text_of(4);
  QB_TRY(graph_limits_apply(&g->record, in));
  return changed(g);
}

Err apply_grouping(Graph* g, GraphDialogue which) {
  GraphGrouping gr;
  gr.list = selected(16);
  gr.steps = !gr.list;
  gr.width_auto = selected(3);
  gr.start_auto = selected(7);
  gr.count_auto = selected(11);
  gr.width = number_of(4);
  gr.start = number_of(8);
  const double count = number_of(12);
  // Clamped while still a double, because converting an out-of-range double to an integer is
  // undefined. So 20000 becomes 10000, 12.7 becomes 12, and text that is no number becomes 1.
  gr.count = std::isfinite(count) ? static_cast<int32_t>(std::clamp(count, 1.0, 10000.0)) : 1;
  // Numbers that are not numbers count only where they are not automatic.
  if ((!gr.width_auto && !std::isfinite(gr.width)) || (!gr.start_auto && !std::isfinite(gr.start)))
    return err_make(1, "ArithG");
  // Only automatic values can still be non-finite here; they get a plain 1 so that no NaN goes
  // into the grouping.
  if (!std::isfinite(gr.width)) gr.width = 1;
  if (!std::isfinite(gr.start)) gr.start = 1;
  gr.list_text = text_of(17);
  QB_TRY(graph_grouping_apply(&g->record, grouping_axis(which), gr));
  return changed(g);
}

Err apply_data_treat(Graph* g) {
  int treatment = -1;
  for (int i = 0; i < 3; ++i)
    if (selected(i)) treatment = i;
  // With no button selected nothing is changed, and as this is no error, click() still closes the
  // box.
  if (treatment < 0) return Err();
  // The choice is written to every data set, even if they differed before. The fields are rebuilt
  // from the record afterwards, before the graph is redrawn.
  for (auto& set : g->record.data_sets) set->treatment = treatment;
  graph_fields_build(&g->record);
  return changed(g);
}

// Acts on an icon of the open box. A break leads to the close at the end, so a cancel icon breaks
// straight away and an apply icon breaks after its work. Other icons return with the box left
// open, and so does a failed apply, which lets the user correct the entry.
Err click(int32_t icon) {
  OpenDialogue& d = open_dialogue();
  Graph* g = d.graph;
  switch (d.which) {
    case GraphDialogue::kScaling:
      if (icon == 30) break;
      if (icon != 1) return Err();
      QB_TRY(apply_scaling(g));
      break;
    case GraphDialogue::kDataTreat:
      if (icon == 4) break;
      if (icon != 3) return Err();
      QB_TRY(apply_data_treat(g));
      break;
    case GraphDialogue::kFileInfo:
    case GraphDialogue::kProgInfo:
      if (icon != 0) return Err();
      break;
    case GraphDialogue::kGroupingX:
    case GraphDialogue::kGroupingZ: {
      if (icon == 18) break;
      if (icon != 1) return Err();
      QB_TRY(apply_grouping(g, d.which));
      break;
    }
    case GraphDialogue::kPrint: {
      if (icon == 2) break;
      if (icon != 1) return Err();
      int32_t copies = 1;
      QB_TRY(widupdown_read(&d.number, &copies));
      g->record.print_copies = copies;
      // Closed before printing starts. The close clears d.graph, but g was copied from it at the
      // top and still names the graph.
      graph_dialogue_close();
      return graph_frame_calls().print ? graph_frame_calls().print(g, true) : Err();
    }
    case GraphDialogue::kZoom: {
      if (icon != 5) return Err();
      double zoom = 1;
      QB_TRY(widdupdown_read(&d.numbers[0], &zoom));
      QB_TRY(graph_set_zoom_scale(g, static_cast<int32_t>(zoom)));
      break;
    }
  }
  graph_dialogue_close();
  return Err();
}

Err handler(WimpEvent* e, void*, int* claimed) {
  OpenDialogue& d = open_dialogue();
  // Nothing is open, so no event can belong to a box; without this test a window word of 0 would
  // match.
  if (!d.window) return Err();
  if (e->word[0] == wimp::kMouseClick && e->word[4] == d.window) {
    *claimed = 1;
    // The program's information belongs to no graph.
    if (d.which != GraphDialogue::kProgInfo && !graph_is_graph(d.graph)) {
      // The graph went away while its box was open, so the box is closed and the click does
      // nothing.
      graph_dialogue_close();
      return Err();
    }
    return click(e->word[5]);
  }
  // Return in the print box's copies prints.
  if (e->word[0] == wimp::kKeyPressed && d.which == GraphDialogue::kPrint &&
      e->word[1] == d.window && e->word[7] == 13) {
    *claimed = 1;
    if (!graph_is_graph(d.graph)) {
      graph_dialogue_close();
      return Err();
    }
    // Icon 1 is the print icon in click(), so the key takes the same path as the mouse.
    return click(1);
  }
  if (e->word[0] == wimp::kCloseWindow && e->word[1] == d.window) {
    *claimed = 1;
    graph_dialogue_close();
  }
  return Err();
}

// Points every indirected text icon (and the title) at the dialogue's own
// buffers, filled with the template's texts.
void bind_texts(OpenDialogue& d) {
  uint8_t* b = d.block.data();
  auto own = [&](uint8_t* data, char* buffer, size_t size) {
    // Copies the template's text until its stated length, a control character, or one byte short
    // of the buffer, which leaves room for the terminator. With no old text the buffer is just
    // empty.
    const char* old = static_cast<const char*>(addr32_resolve(get_le32(data)));
    const size_t length = get_le32(data + 8);
    size_t n = 0;
    if (old)
      while (n + 1 < size && n < length && old[n] >= 32) buffer[n] = old[n], ++n;
    buffer[n] = '\0';
    // The address is the region plus the buffer's offset within Texts. The length word is then
    // raised to the buffer's full size, so that a longer text fits than the template allowed.
    put_le32(data, addr32_make(d.region, size_t(buffer - reinterpret_cast<char*>(&d.texts))));
    put_le32(data + 8, static_cast<uint32_t>(size));
  };
  const uint32_t title_flags = get_le32(b + wimp::kTitleFlags);
  if ((title_flags & wimp::kIconText) && (title_flags & wimp::kIconIndirected))
    own(b + wimp::kTitleData, d.texts.title, sizeof d.texts.title);
  const int count = std::min(wimp::icon_count(b), kTexts);
  for (int i = 0; i < count; ++i) {
    uint8_t* ic = wimp::icon(b, i);
    const uint32_t flags = get_le32(ic + wimp::kIconFlags);
    if ((flags & wimp::kIconText) && (flags & wimp::kIconIndirected))
      own(ic + wimp::kIconData, d.texts.text[i], sizeof d.texts.text[i]);
  }
}

}  // namespace

Err graph_dialogue_open(Graph* g, GraphDialogue which) {
  // The window, block and texts are shared by all boxes, so the old box must go before they are
  // overwritten.
  graph_dialogue_close();
  OpenDialogue& d = open_dialogue();
  const char* name = template_name(which);
  const uint8_t* stored = template_find_block(name);
  if (!stored) return err_make(1, "ErrListTempl", name);
  d.block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(d.block.data(), d.block.size(), stored));
  // Empties the buffers left by the previous box, in place, so the region's address for them stays
  // valid.
  d.texts = Texts();
  if (!d.region) QB_TRY(addr32_region_add(&d.texts, sizeof d.texts, &d.region));
  bind_texts(d);
  QB_TRY(wimp_create_window(d.block.data(), &d.window));
  d.graph = g;
  d.which = which;
  // From here on a window exists, so each failure closes the box before it returns the error.
  if (Err e = wind_register_event_handler(d.window, nullptr, nullptr, handler, nullptr)) {
    graph_dialogue_close();
    return e;
  }
  switch (which) {
    case GraphDialogue::kScaling:
      if (Err e = fill_scaling(*g)) {
        graph_dialogue_close();
        return e;
      }
      break;
    case GraphDialogue::kDataTreat: fill_data_treat(*g); break;
    case GraphDialogue::kFileInfo: fill_file_info(*g); break;
    case GraphDialogue::kProgInfo: set_text(3, msgs_lookup("version")); break;
    case GraphDialogue::kZoom:
    case GraphDialogue::kPrint: {
      // After the box's own handler, so that the arrows reach the number.
      // The zoom steps by ten per cent, whole numbers only.
      const bool zoom = which == GraphDialogue::kZoom;
      // The zoom is clamped to the field's range of 1 to 999 first, so a graph zoomed to 1500
      // opens the box showing 999.
      if (Err e = zoom ? widdupdown_create(&d.numbers[0], d.window, 3, 1, 2, CaretRing{}, nullptr, nullptr,
                                           std::clamp(g->zoom, 1, 999), 1, 999, 10, -1)
                       : widupdown_create(&d.number, d.window, 4, 5, 3, CaretRing{}, nullptr, nullptr,
                                          g->record.print_copies, 1, 999, -1)) {
        graph_dialogue_close();
        return e;
      }
      break;
    }
    case GraphDialogue::kGroupingX:
    case GraphDialogue::kGroupingZ:
      if (Err e = fill_grouping(*g, which)) {
        graph_dialogue_close();
        return e;
      }
      break;
  }
  // Centred on the screen.
  ScreenInfo screen;
  screen_info_read(&screen, -1);
  const uint8_t* b = d.block.data();
  const int32_t w = wimp::word(b, 8) - wimp::word(b, 0), h = wimp::word(b, 12) - wimp::word(b, 4);
  // A box 600 wide on a screen 1280 wide starts at (1280 - 600) / 2 = 340. A box larger than the
  // screen would start below 0, so it is held at 0.
  const int32_t x0 = std::max(0, (screen.width_os - w) / 2), y0 = std::max(0, (screen.height_os - h) / 2);
  WindowOpen o{d.window, {x0, y0, x0 + w, y0 + h}, 0, 0, -1};
  if (Err e = wimp_open_window(&o)) {
    graph_dialogue_close();
    return e;
  }
  return Err();
}

WindowHandle graph_dialogue_window() { return open_dialogue().window; }
Graph* graph_dialogue_graph() { return open_dialogue().graph; }

// With a graph given, only a box opened for that graph closes; with null, whichever is open does.
// Calling it with nothing open is harmless, since the window is deleted only if there is one.
void graph_dialogue_close(const Graph* graph) {
  OpenDialogue& d = open_dialogue();
  if (graph && d.graph != graph) return;
  if (d.window) wind_delete_window(d.window).ignore();
  d.window = 0;
  d.graph = nullptr;
}

Err graph_colour_dialogue(Graph* g, uint32_t initial, Err (*chosen)(void* graph, uint32_t colour)) {
  graph_dialogue_close();
  OpenDialogue& d = open_dialogue();
  const uint8_t* stored = template_find_block("dboxtcol");
  if (!stored) return err_make(1, "ErrListTempl", "dboxtcol");
  d.block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(d.block.data(), d.block.size(), stored));
  d.texts = Texts();
  if (!d.region) QB_TRY(addr32_region_add(&d.texts, sizeof d.texts, &d.region));
  bind_texts(d);
  // Set after bind_texts, which has just filled the title buffer with the template's own title.
  std::snprintf(d.texts.title, sizeof d.texts.title, "%s", msgs_lookup("ColT"));
  QB_TRY(wimp_create_window(d.block.data(), &d.window));
  // Records the owner, so that graph_dialogue_close(g) recognises this box too.
  d.graph = g;
  Err e = colour_picker_target(d.window, 0, initial, 0, chosen, g);
  if (!e) e = colour_picker_run();
  // The picker is detached from the window before the window is deleted, and this happens whether
  // or not it ran. Its own result is ignored so that the error from the picker's run is the one
  // returned.
  colour_picker_target(0, 0, 0, 0, nullptr, nullptr).ignore();
  graph_dialogue_close();
  return e;
}

}  // namespace qb::graphs
