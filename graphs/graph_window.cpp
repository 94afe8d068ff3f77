#include "graphs/graph_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "desktop/core/caret.h"
#include "desktop/core/coroutine.h"
#include "desktop/core/desktop_services.h"
#include "desktop/core/handlers.h"
#include "desktop/core/pointer.h"
#include "desktop/widgets/message_box.h"
#include "desktop/core/redraw.h"
#include "desktop/core/template_store.h"
#include "desktop/core/transfer.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_info.h"
#include "graphs/graph_draw.h"
#include "graphs/graph_file.h"
#include "graphs/graph_frame_io.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_keys.h"
#include "graphs/graph_layout.h"
#include "graphs/graph_save.h"
#include "graphs/graph_toolbox.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/text/utf8.h"
#include "layouts/designer/designer_keys.h"
#include "layouts/designer/designer_select.h"
#include "layouts/designer/drop_feedback.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "layouts/drawing/layout_redraw.h"
#include "layouts/drawing/layout_view_click.h"
#include "platform/keyboard.h"
#include "render/drawfiles/draw_render.h"
#include "render/graphics/palette.h"
#include "render/drawfiles/drawfile_prepare.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {

// How many windows have opened since the first place (the part's own).
int32_t& place_step() {
  static int32_t step = 0;
  return step;
}

double view_scale(const Graph& g) { return double(g.zoom) / double(g.reference_zoom > 0 ? g.reference_zoom : 100); }

constexpr int32_t kGraphFileType = 0xC28, kCsvFileType = 0xDFE;

// Opens the window showing its whole width (the toolbox at the work
// area's left, the chart from x 0) with the toolbox pane over its left
// edge.
Err open_with_toolbox(Graph* g, WindowOpen* open) {
  int32_t extent[4];
  graph_window_extent(*g, extent);
  QB_TRY(graph_window_fit_extent(g, open->visible));
  open->scroll_x = extent[0];
  QB_TRY(wimp_open_window(open));
  if (!g->toolbox.window) return Err();
  WindowState st;
  QB_TRY(wimp_get_window_state(g->window, &st));
  const uint8_t* b = g->toolbox.block.data();
  const int32_t width = wimp::word(b, 8) - wimp::word(b, 0);
  // The column is as tall as the window's visible area, maximised too.
  WindowOpen pane{g->toolbox.window,
                  {st.visible[0], std::max(st.visible[1], st.visible[3] + kToolboxDepth),
                   std::min(st.visible[2], st.visible[0] + width), st.visible[3]},
                  0, 0, -1};
  return wimp_open_window_nested(&pane, g->window);
}

// The text frame of the page under a screen point, or null: the chart and
// the key are the graph's own pictures, and a file dropped on them is
// refused as one dropped beside them is.
LayoutObject* page_frame_at(Graph* g, int32_t x, int32_t y) {
  if (!g->layout) return nullptr;
  WindowRecord* record = g->layout;
  int32_t lx = 0, ly = 0;
  if (layout_window_to_layout(&record, uint32_t(g->window), graph_layout_scale(*g), x, y, &lx, &ly)) return nullptr;
  LayoutObject* o = layout_hit_object(g->layout, lx, ly, 0, 0);
  return o && o->frame && o->style_number != kGraphPictureStyle ? o : nullptr;
}

// A file dropped on a frame (selected by then): into that frame.
Err import_into_frame(void* caller, const char* path, int32_t, int) {
  Graph* g = static_cast<Graph*>(caller);
  if (!graph_is_graph(g)) return Err();
  return graph_frame_import(g, path);
}

// The page's own handler (layouts/drawing/layout_view_click.h): redraws, the
// pointer over it, its keys and layout data.
Err to_layout(Graph* g, WimpEvent* e, int* claimed) {
  if (!g->layout) return Err();
  return layout_view_click(g->layout, graph_layout_scale(*g), uint32_t(g->window), e, claimed);
}

// The page in every rectangle of a redraw pass, as the layout's own
// handler draws it; right of the page (a window wider than it, maximised)
// the colour the layout shows below its end.
Err page_redraw(Graph* g) {
  RedrawBlock b;
  b.handle = g->window;
  int more = 0;
  QB_TRY(wimp_redraw_window(&b, &more));
  const double scale = graph_layout_scale(*g);
  const int32_t page_right = static_cast<int32_t>(std::floor(double(kGraphPageWidth) * 25.0 / 16.0 * scale));
  Err kept;
  while (more) {
    Err d = layout_redraw(g->layout, uint32_t(g->window), scale, nullptr, b);
    const int32_t beyond[4] = {std::max(b.clip[0], b.box[0] - b.scroll_x + page_right), b.clip[1], b.clip[2],
                               b.clip[3]};
    if (!d && beyond[0] < beyond[2]) d = frame_fill_box(beyond, desktop_palette()[1]);
    if (d && !kept) kept = d;
    QB_TRY(wimp_get_rectangle(&b, &more));
  }
  return kept;
}

// A click on the page: Adjust selects as Select does and then opens the
// effects menu; with Ctrl held Select's clicks act as Adjust's.
Err page_click(Graph* g, WimpEvent* e, int* claimed) {
  int32_t buttons = e->word[3];
  const bool adjust = buttons == 1 || buttons == 256;
  if (adjust) e->word[3] = 1024;
  else if (keyboard_is_down(HostKey::kCtrl) && (buttons == 4 || buttons == 64 || buttons == 1024))
    e->word[3] = buttons >> 2;
  QB_TRY(to_layout(g, e, claimed));
  e->word[3] = buttons;
  if (adjust && graph_frame_calls().open_menu) {
    *claimed = 1;
    return graph_frame_calls().open_menu(g, "EffectMenu");
  }
  return Err();
}

Err handler(WimpEvent* e, void* handle, int* claimed) {
  Graph* g = static_cast<Graph*>(handle);
  switch (e->word[0]) {
    case wimp::kRedrawWindow:
      if (e->word[1] != g->window) return Err();
      *claimed = 1;
      if (!g->layout) {
        // No page yet: the work area's white.
        RedrawBlock b;
        b.handle = g->window;
        int more = 0;
        QB_TRY(wimp_redraw_window(&b, &more));
        while (more) QB_TRY(wimp_get_rectangle(&b, &more));
        return Err();
      }
      return page_redraw(g);
    case wimp::kOpenWindow: {
      if (e->word[1] != g->window) return Err();
      *claimed = 1;
      WindowOpen open;
      std::memcpy(static_cast<void*>(&open), e->data(), sizeof open);
      return open_with_toolbox(g, &open);
    }
    case wimp::kCloseWindow: {
      if (e->word[1] != g->window) return Err();
      *claimed = 1;
      // Shift held keeps the window; an Adjust click on the close icon
      // leaves a modified graph alone.
      return graph_close_query(g, !keyboard_is_down(HostKey::kShift), (pointer_state().buttons & 1) != 0);
    }
    case wimp::kMouseClick:
      if (e->word[4] != g->window) return Err();
      // A Menu click on the chart opens the graph's menu.
      if (e->word[3] == 2) {
        *claimed = 1;
        return graph_frame_calls().open_menu ? graph_frame_calls().open_menu(g, "ViewerMenu") : Err();
      }
      // The window takes the caret (invisible) so that keys reach it.
      if (int32_t caret[6] = {}; !wimp_get_caret_position(caret) && caret[0] != int32_t(g->window))
        wimp_set_caret_position(int32_t(g->window), -1, 0, 0, 0x2000000, -1).ignore();
      return page_click(g, e, claimed);
    case wimp::kKeyPressed: {
      if (e->word[1] != g->window) return Err();
      const int32_t code = e->word[7];
      // Ctrl-F2 closes the window, Shift-Ctrl-F2 is taken and does nothing.
      if (code == 0x1A2 || code == 0x1B2) {
        *claimed = 1;
        return graph_close_query(g, code == 0x1A2, false);
      }
      bool handled = false;
      QB_TRY(graph_key(g, code, &handled));
      if (handled) {
        *claimed = 1;
        return Err();
      }
      // The Edit keys act on the page's selection (as its Edit entries
      // do); other keys go on to the desktop.
      if (g->layout && (code == 1 || code == 3 || code == 22 || code == 24 || code == 26 || code == 127))
        return layout_designer_key(g->layout, uint32_t(g->window), code, false, claimed);
      return Err();
    }
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded: {
      const int32_t* m = e->data();
      // Help for the page: the help service answers nothing here.
      if (m[4] == wimp::kActionHelpRequest && m[8] == g->window) {
        *claimed = 1;
        return Err();
      }
      // Shown in small, the window stands for its graph by the file's leaf
      // name (a path cut to 20 characters would show only its folders).
      if (window_info_asked(e, g->window)) {
        *claimed = 1;
        const size_t slash = g->name.find_last_of('/');
        return window_info_answer(e, "file_c28", g->name.c_str() + (slash == std::string::npos ? 0 : slash + 1));
      }
      if ((m[4] != xfer::kDataSave && m[4] != xfer::kDataLoad) || m[5] != g->window) return Err();
      *claimed = 1;
      // Data for the graph comes as graph or CSV files; a palette goes to
      // the toolbox; any other file dropped on a text of the page goes into
      // that frame, as "Import into frame..." takes it.
      if (m[10] == kGraphFileType || m[10] == kCsvFileType)
        return xfer_reply(e, graph_load_data_file, nullptr, nullptr, nullptr, g);
      LayoutObject* target = page_frame_at(g, m[7], m[8]);
      if (!target) return err_make(1, "BadImpGr");
      QB_TRY(layout_select_frame(g->layout, target, uint32_t(g->window)));
      return xfer_reply(e, import_into_frame, nullptr, nullptr, nullptr, g);
    }
    case wimp::kNull:
    case wimp::kPointerLeaving:
    case wimp::kPointerEntering:
    case wimp::kLoseCaret:
    case wimp::kGainCaret:
      return to_layout(g, e, claimed);
    default:
      return Err();
  }
}

}  // namespace

Err graph_load_data_file(void* caller, const char* path, int32_t, int) {
  Graph* g = static_cast<Graph*>(caller);
  if (!graph_is_graph(g)) return Err();
  std::ifstream in(latin1_to_utf8(path), std::ios::binary);
  if (!in) return err_make(1, "ErNoFile", path);
  std::stringstream bytes;
  bytes << in.rdbuf();
  size_t replaced = 0;
  GraphDefaults unused;
  QB_TRY(graphfile_read(&g->record, &unused, 0, graph_text_from_file(bytes.str(), &replaced)));
  // Its fields may allow other kinds now.
  QB_TRY(toolbox_refresh(g));
  QB_TRY(graph_set_modified(g, nullptr, true));
  return graph_redraw(g);
}

int32_t graph_window_next_step(int32_t step, int32_t template_bottom, int32_t screen_bottom) {
  if (step < 0 || int64_t(template_bottom) - 64 * int64_t(step) < int64_t(screen_bottom) + 16) return 0;
  return step;
}

void graph_window_place(const int32_t templ[4], const int32_t extent[4], int32_t step, int32_t screen_width,
                        int32_t screen_height, int32_t box[4]) {
  const int32_t width = extent[2] - extent[0], height = extent[3] - extent[1];
  int32_t top = templ[3] - 64 * step;
  int32_t left = templ[0];
  // 40 units are left for the vertical scroll bar (as the zoom rule does).
  if (screen_width > 0 && left + width + 40 > screen_width) left = std::max(0, screen_width - width - 40);
  // As tall as the template's box at the chart's scale, never taller than
  // the chart nor reaching below the screen.
  const double scale = double(width) / 1052.0;
  int32_t shown = static_cast<int32_t>(double(templ[3] - templ[1]) * scale);
  shown = std::clamp(shown, 1, std::max(1, height));
  // Moved up rather than cut, so that a chart the screen can hold shows whole.
  if (screen_height > 0 && top < shown) top = std::min(screen_height, shown);
  if (top > 0) shown = std::min(shown, top);
  box[0] = left;
  box[2] = left + width;
  box[3] = top;
  box[1] = top - shown;
}

void graph_window_reset_places() { place_step() = 0; }

void graph_window_extent(const Graph& g, int32_t extent[4]) {
  const double s = view_scale(g);
  // The toolbox stands left of the chart, at negative x.
  extent[0] = g.toolbox.window ? -toolbox_width() : 0;
  extent[1] = -static_cast<int32_t>(std::floor(double(kGraphPageHeight) * s / 256.0));
  extent[2] = static_cast<int32_t>(std::floor(double(kGraphPageWidth) * s / 256.0));
  extent[3] = 0;
}

Err graph_window_create(Graph* g) {
  QB_TRY(toolbox_create(g));
  const uint8_t* stored = template_find_block("viewer");
  if (!stored) return err_make(1, "ErrListTempl", "viewer");
  g->window_block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(g->window_block.data(), g->window_block.size(), stored));
  uint8_t* d = g->window_block.data();
  put_le32(d + wimp::kTitleFlags, get_le32(d + wimp::kTitleFlags) | wimp::kIconText | wimp::kIconIndirected);
  put_le32(d + wimp::kTitleData, addr32_make(g->title_region, 0));
  put_le32(d + wimp::kTitleData + 4, 0);
  put_le32(d + wimp::kTitleData + 8, sizeof g->title);
  int32_t extent[4];
  graph_window_extent(*g, extent);
  for (int i = 0; i < 4; ++i) put_le32(d + wimp::kExtent + 4 * i, static_cast<uint32_t>(extent[i]));
  const std::string title = graph_title_text(*g);
  std::snprintf(g->title, sizeof g->title, "%s", title.c_str());
  QB_TRY(wimp_create_window(d, &g->window));
  if (Err e = wind_register_event_handler(g->window, nullptr, nullptr, handler, g)) {
    wind_delete_window(g->window).ignore();
    g->window = 0;
    return e;
  }
  if (GraphFrameCalls& frames = graph_frame_calls(); frames.make_frame) {
    if (Err e = frames.make_frame(g->window, &g->frame)) {
      graph_window_delete(g);
      return e;
    }
  }
  ScreenInfo screen;
  screen_info_read(&screen, -1);
  const int32_t templ[4] = {wimp::word(d, 0), wimp::word(d, 4), wimp::word(d, 8), wimp::word(d, 12)};
  int32_t& step = place_step();
  step = graph_window_next_step(step, templ[1], 0);
  int32_t box[4];
  // In the main frame's area (a frame was made) the whole chart shows, so
  // the box moves up; a window on its own is cut at the screen's bottom.
  graph_window_place(templ, extent, step, screen.width_os, g->frame ? screen.height_os : 0, box);
  ++step;
  std::copy(box, box + 4, g->placed);
  WindowOpen o{g->window, {box[0], box[1], box[2], box[3]}, 0, 0, -1};
  return open_with_toolbox(g, &o);
}

Err graph_window_reopen(Graph* g) {
  if (!g->window) return Err();
  // The zoom may have changed since: the box keeps its top-left corner and
  // takes the chart's present size, as a new window would.
  int32_t extent[4];
  graph_window_extent(*g, extent);
  ScreenInfo screen;
  screen_info_read(&screen, -1);
  const int32_t from[4] = {g->placed[0], g->placed[3] - 744, g->placed[0] + 1052, g->placed[3]};
  graph_window_place(from, extent, 0, screen.width_os, g->frame ? screen.height_os : 0, g->placed);
  WindowOpen o{g->window, {g->placed[0], g->placed[1], g->placed[2], g->placed[3]}, 0, 0, -1};
  return open_with_toolbox(g, &o);
}

GraphFrameCalls& graph_frame_calls() {
  static GraphFrameCalls calls;  // installed once by the shell
  return calls;
}

void graph_window_delete(Graph* g) {
  toolbox_delete(g);
  g->frame = nullptr;
  if (!g->window) return;
  wind_delete_window(g->window).ignore();
  g->window = 0;
}

Err graph_window_fit_extent(Graph* g, const int32_t* box) {
  if (!g->window) return Err();
  WindowState now;
  if (!box) {
    QB_TRY(wimp_get_window_state(g->window, &now));
    box = now.visible;
  }
  int32_t extent[4];
  graph_window_extent(*g, extent);
  // A box larger than the page (a maximised frame) shows white round it:
  // the work area grows to the box, so that the window, and the toolbox
  // column down its left, fill it.
  const int32_t wide = box[2] - box[0], high = box[3] - box[1];
  if (wide > extent[2] - extent[0]) extent[2] = extent[0] + wide;
  if (high > extent[3] - extent[1]) extent[1] = extent[3] - high;
  return wimp_set_extent(g->window, extent);
}

Err graph_window_force_redraw(Graph* g) { return g->window ? wimp_force_redraw_all(g->window) : Err(); }

Err graph_redraw(Graph* g) {
  // What the page's dialogues changed in its styles is the graph's now.
  graph_layout_adopt_styles(g);
  std::vector<uint8_t> file;
  GraphParts parts;
  hourglass_on();
  Err e = graph_draw_file(g->record, graph_palettes(), &file);
  // The window shows the page as a layout of frames.
  if (!e && g->window) e = graph_draw_parts(g->record, graph_palettes(), &parts);
  hourglass_off();
  QB_TRY(e);
  DrawBox box;
  if (!draw_prepare_picture(file.data(), static_cast<uint32_t>(file.size()), &box)) file.clear();
  g->chart = std::move(file);
  if (!g->window) return Err();
  QB_TRY(graph_layout_build(g, parts));
  return wimp_force_redraw_all(g->window);
}

Err graph_page_make(Graph* g) {
  if (g->layout) return Err();
  GraphParts parts;
  hourglass_on();
  Err e = graph_draw_parts(g->record, graph_palettes(), &parts);
  hourglass_off();
  QB_TRY(e);
  e = graph_layout_build(g, parts);
  if (e) graph_layout_delete(g);
  return e;
}

Err graph_close_query(Graph* g, bool close, bool adjust) {
  if (!close || (adjust && g->modified)) return Err();
  if (!g->modified) return graph_close(g);
  int answer = 3;
  // Without its question box the graph stays (and says why).
  uint8_t* box = template_find_block("query_dcs");
  if (!box) return err_make(1, "ErrListTempl", "query_dcs");
  QB_TRY(dbox_ask(kDboxCentred, 0, box, "GrSaveQ", &answer, g->name.c_str()));
  switch (answer) {
    case 1: {
      // An untitled graph goes through the Save box; a cancelled or failed
      // save keeps the graph open (a failed one keeps the old file too).
      bool done = false;
      QB_TRY(graph_save(g, &done));
      return done ? graph_close(g) : Err();
    }
    case 2:
      return graph_close(g);
    default:
      return Err();
  }
}

Err graph_update_title(Graph* g) {
  std::string text = graph_title_text(*g);
  // A long path gives up its front so the leaf, zoom and mark still show.
  if (text.size() >= sizeof g->title) text = "..." + text.substr(text.size() - (sizeof g->title - 4));
  std::snprintf(g->title, sizeof g->title, "%s", text.c_str());
  if (g->frame && graph_frame_calls().set_title) graph_frame_calls().set_title(g->frame, g->title, g->modified);
  return g->window ? wimp_refresh_title(g->window) : Err();
}

}  // namespace qb::graphs
