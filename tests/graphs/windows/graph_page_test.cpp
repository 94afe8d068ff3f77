// A graph's page as a layout: the chart and the key as picture frames, the
// texts as text frames of the graph's styles; selecting a text by a click,
// the effects on it, the Edit entries and ClearPage.  Pictured in
// winshots/graph_page.png (the title selected) and graph_page_effects.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/template_store.h"
#include "graphs/graph_dialogues.h"
#include "graphs/graph_draw.h"
#include "graphs/graph_keys.h"
#include "graphs/graph_effects.h"
#include "graphs/graph_layout.h"
#include "graphs/graph_list.h"
#include "graphs/graph_menus.h"
#include "graphs/graph_window.h"
#include "layouts/dialogues/border_dialogue.h"
#include "layouts/dialogues/border_dialogue_model.h"
#include "layouts/designer/designer_select.h"
#include "layouts/designer/designer_style.h"
#include "layouts/model/layout_coords.h"
#include "layouts/dialogues/picformat_dialog.h"
#include "platform/host_window.h"
#include "platform/keyboard.h"
#include "platform/modal_run.h"
#include "platform/qt/application.h"
#include "render/graphics/borders.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

class GraphPage : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    dbwin_install_hooks();
    dbwin_install_layout_pointer();
    ASSERT_FALSE(graph_start());
    graph_window_reset_places();
    const std::string path = std::string(QB_GRAPH_FIXTURES) + "/charts.gr1";
    ASSERT_FALSE(graph_open_file(path.c_str(), &g));
    ASSERT_NE(g->layout, nullptr);
  }
  void TearDown() override {
    EXPECT_FALSE(graph_close_all());
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
  }
  // The frames of the page: (style number, text) in drawing order.
  std::vector<std::pair<int, std::string>> frames() const {
    std::vector<std::pair<int, std::string>> out;
    for (LayoutObject* o = g->layout->objects; o; o = o->next)
      out.emplace_back(o->style_number, o->frame && o->style_number != kGraphPictureStyle ? o->frame->text : "");
    return out;
  }
  LayoutObject* frame_of(int item) const {
    for (LayoutObject* o = g->layout->objects; o; o = o->next)
      if (o->style_number == kGraphStyleBase + item) return o;
    return nullptr;
  }
  // A click in the middle of an object, by the window's screen place.
  int click(LayoutObject* o, int32_t buttons) {
    int32_t screen[4];
    EXPECT_FALSE(layout_box_to_screen(g->layout, g->window, graph_layout_scale(*g), o->box, screen));
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[1] = (screen[0] + screen[2]) / 2;
    e.word[2] = (screen[1] + screen[3]) / 2;
    e.word[3] = buttons;
    e.word[4] = g->window;
    e.word[5] = -1;
    int claimed = 0;
    EXPECT_FALSE(wind_process_event(&e, &claimed));
    return claimed;
  }
  void shot(const char* name) {
    QApplication::processEvents();
    HostWindow* host = window_host(g->window);
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/" + name).c_str()));
  }
  Err choose(const char* entry, const char* text = nullptr) {
    bool handled = false;
    Err e = graph_menu_select(g, entry, &handled, text);
    EXPECT_TRUE(handled) << entry;
    return e;
  }
  Graph* g = nullptr;
};

TEST_F(GraphPage, TheChartAndKeyArePicturesAndEveryUprightTextAFrameOfItsStyle) {
  const auto f = frames();
  ASSERT_GE(f.size(), 3u);
  // The pictures first (behind), the chart before the key.
  EXPECT_EQ(f[0].first, kGraphPictureStyle);
  EXPECT_EQ(f[1].first, kGraphPictureStyle);
  int titles = 0, key_labels = 0, pie_titles = 0;
  for (const auto& [style, text] : f) {
    if (style == kGraphStyleBase + kTextTitle) {
      ++titles;
      EXPECT_EQ(text, "Shops");
    }
    if (style == kGraphStyleBase + kTextKeyLabels) ++key_labels;
    if (style == kGraphStyleBase + kTextPieTitle) ++pie_titles;
  }
  EXPECT_EQ(titles, 1);
  EXPECT_EQ(key_labels, 4);  // Jan to Apr
  EXPECT_EQ(pie_titles, 2);  // Sum of Sales, Sum of Costs
  // The chart's picture lies within the page and leaves out its ground.
  GraphParts parts;
  ASSERT_FALSE(graph_draw_parts(g->record, graph_palettes(), &parts));
  EXPECT_GT(parts.chart_box[0], 0);
  EXPECT_LT(parts.chart_box[2], kGraphPageWidth);
  EXPECT_FALSE(parts.key.empty());
  // Preparing again empties the page first.
  ASSERT_FALSE(graph_redraw(g));
  EXPECT_EQ(frames().size(), f.size());
  // A bar chart: its axis titles and tick labels are frames too (the Y
  // axis's title is turned, so it stays in the chart's picture).
  ASSERT_FALSE(choose("type_menu_b"));
  int x_title = 0, y_labels = 0;
  for (const auto& [style, text] : frames()) {
    x_title += style == kGraphStyleBase + kTextXAxis;
    y_labels += style == kGraphStyleBase + kTextYLabels;
  }
  EXPECT_EQ(x_title, 1);
  EXPECT_GE(y_labels, 3);
  shot("graph_page_bars.png");
}

TEST_F(GraphPage, AClickSelectsATextAndTheEffectsChangeItsGraphStyle) {
  LayoutObject* title = frame_of(kTextTitle);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(click(title, 1024), 1);
  EXPECT_TRUE(title->flags & kObjSelected);
  EXPECT_EQ(graph_layout_selected_items(*g), 1u << kTextTitle);
  shot("graph_page.png");

  GraphEffectMark mark;
  ASSERT_TRUE(graph_effect_mark(*g, "GRBold", &mark));
  EXPECT_FALSE(mark.tick);
  EXPECT_FALSE(mark.shade);
  const GraphTextStyle before = g->record.text[kTextXAxis];
  ASSERT_FALSE(choose("GRPoint24"));
  ASSERT_FALSE(choose("GRBold"));
  EXPECT_EQ(g->record.text[kTextTitle].x_size, 384);
  EXPECT_EQ(g->record.text[kTextTitle].y_size, 384);
  EXPECT_NE(g->record.text[kTextTitle].font.find("Bold"), std::string::npos) << g->record.text[kTextTitle].font;
  EXPECT_EQ(g->record.text[kTextXAxis], before) << "only the selected item changes";
  EXPECT_TRUE(g->modified);
  // The page was made again with the title still selected, in its new look.
  title = frame_of(kTextTitle);
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->flags & kObjSelected);
  EXPECT_EQ(title->frame->style.y_size, 384);
  ASSERT_TRUE(graph_effect_mark(*g, "GRBold", &mark));
  EXPECT_TRUE(mark.tick);
  ASSERT_TRUE(graph_effect_mark(*g, "GRPoint24", &mark));
  EXPECT_TRUE(mark.tick);
  shot("graph_page_effects.png");

  // Alignment and line spacing: "5000" is held to 1200 points, "abc" the default.
  ASSERT_FALSE(choose("GRAlignR"));
  EXPECT_EQ(g->record.text[kTextTitle].align, 2);
  ASSERT_FALSE(choose("GRLineSpcW", "5000"));
  EXPECT_EQ(g->record.text[kTextTitle].spacing_mode, 1);
  EXPECT_EQ(g->record.text[kTextTitle].spacing_value, 1200000);
  EXPECT_EQ(graph_effect_spacing_text(*g), "1200");
  ASSERT_FALSE(choose("GRLineSpcW", "abc"));
  EXPECT_EQ(g->record.text[kTextTitle].spacing_mode, 0);
  EXPECT_EQ(g->record.text[kTextTitle].spacing_value, 120);
  ASSERT_FALSE(choose("GRBold"));
  EXPECT_EQ(g->record.text[kTextTitle].font.find("Bold"), std::string::npos) << g->record.text[kTextTitle].font;
}

TEST_F(GraphPage, WithNothingSelectedTheEffectsAreShadedAndChangeNothing) {
  ASSERT_FALSE(graph_layout_select_all(g, false));
  const GraphTextStyle before = g->record.text[kTextTitle];
  for (const char* entry : {"GRBold", "GRItalic", "GRPoint8", "GRAlignC", "GRLineSpcW"}) {
    GraphEffectMark mark;
    ASSERT_TRUE(graph_effect_mark(*g, entry, &mark)) << entry;
    EXPECT_TRUE(mark.shade) << entry;
    ASSERT_FALSE(choose(entry, "12"));
  }
  EXPECT_EQ(g->record.text[kTextTitle], before);
  EXPECT_FALSE(g->modified);
}

TEST_F(GraphPage, TheEditEntriesActOnTheSelectionAndClearPageKeepsTheData) {
  const size_t all = frames().size();
  ASSERT_FALSE(choose("GRSelectAl"));
  EXPECT_EQ(layout_count_selected(g->layout), int(all));
  ASSERT_FALSE(choose("GRClear"));
  EXPECT_EQ(layout_count_selected(g->layout), 0);
  // Delete takes the selected title away.
  ASSERT_EQ(click(frame_of(kTextTitle), 1024), 1);
  ASSERT_FALSE(choose("GRDelete"));
  EXPECT_EQ(frame_of(kTextTitle), nullptr);
  EXPECT_EQ(frames().size(), all - 1);

  const size_t sets = g->record.data_sets.size();
  ASSERT_FALSE(choose("ClearPage"));
  EXPECT_EQ(graph_layout_frame_count(*g), 0);
  EXPECT_EQ(g->record.data_sets.size(), sets);
  // Drawing again fills the page.
  ASSERT_FALSE(graph_redraw(g));
  EXPECT_EQ(frames().size(), all);
}

TEST_F(GraphPage, AnAdjustClickSelectsAndAMenuClickDoesNot) {
  LayoutObject* title = frame_of(kTextTitle);
  ASSERT_NE(title, nullptr);
  // No menu opener is installed here: the Adjust click still selects.
  EXPECT_EQ(click(title, 256), 1);
  EXPECT_TRUE(frame_of(kTextTitle)->flags & kObjSelected);
  ASSERT_FALSE(graph_layout_select_all(g, false));
  click(frame_of(kTextTitle), 2);
  EXPECT_FALSE(frame_of(kTextTitle)->flags & kObjSelected);
}

TEST_F(GraphPage, WithCtrlHeldASelectClickActsAsAnAdjustClick) {
  ASSERT_FALSE(choose("type_menu_b"));  // bars: axis titles beside the title
  LayoutObject* title = frame_of(kTextTitle);
  LayoutObject* axis = frame_of(kTextXAxis);
  ASSERT_NE(title, nullptr);
  ASSERT_NE(axis, nullptr);
  // A Select click makes a frame the only one selected ...
  EXPECT_EQ(click(title, 1024), 1);
  EXPECT_EQ(click(axis, 1024), 1);
  EXPECT_FALSE(frame_of(kTextTitle)->flags & kObjSelected);
  EXPECT_TRUE(frame_of(kTextXAxis)->flags & kObjSelected);
  // ... with Ctrl held it adds to the selection, as Adjust does.
  keyboard_set_down(HostKey::kCtrl, true);
  const int claimed = click(frame_of(kTextTitle), 1024);
  keyboard_set_down(HostKey::kCtrl, false);
  EXPECT_EQ(claimed, 1);
  EXPECT_TRUE(frame_of(kTextTitle)->flags & kObjSelected);
  EXPECT_TRUE(frame_of(kTextXAxis)->flags & kObjSelected);
}

TEST_F(GraphPage, TheTextSizeBoxAndTheColourBoxReachTheGraphsStyles) {
  ASSERT_FALSE(choose("type_menu_b"));  // bars: an X axis title
  ASSERT_NE(frame_of(kTextXAxis), nullptr);
  ASSERT_FALSE(graph_set_modified(g, nullptr, false));
  ASSERT_FALSE(graph_layout_select_items(g, 1u << kTextXAxis));
  // The text size box applies through the layout to the frame and its style
  // slot; the graph's style takes it on before it draws or saves.
  ASSERT_FALSE(textsize_apply(g->layout, 320, 320));
  EXPECT_EQ(frame_of(kTextXAxis)->frame->style.y_size, 320);
  ASSERT_FALSE(graph_redraw(g));
  EXPECT_EQ(g->record.text[kTextXAxis].x_size, 320);
  EXPECT_EQ(g->record.text[kTextXAxis].y_size, 320);
  EXPECT_TRUE(g->modified);
  EXPECT_EQ(frame_of(kTextXAxis)->frame->style.y_size, 320);
  EXPECT_NE(g->record.text[kTextTitle].y_size, 320) << "only the selected item changes";

  // The colour box: the window system's colour dialogue, answered here.
  if (!template_find_block("dboxtcol")) {
    ASSERT_FALSE(template_store_load("Template3D"));
  }
  ASSERT_FALSE(graph_layout_select_items(g, 1u << kTextTitle));
  std::string title;
  const ModalScript kept = set_modal_script([&title](ModalSession& session) {
    title = session.widget() ? session.widget()->windowTitle().toStdString() : "";
    session.set_colour(0x0000FF);  // red, as 0x00BBGGRR
    session.accept();
  });
  ASSERT_FALSE(choose("GRTextFore"));
  set_modal_script(kept);
  EXPECT_EQ(title, "Text colour");
  EXPECT_EQ(g->record.text[kTextTitle].text_colour, 0x0000FF00u);
  EXPECT_EQ(frame_of(kTextTitle)->frame->style.text_colour, 0x0000FF00u);
  EXPECT_EQ(graph_dialogue_window(), 0u) << "the box goes with the dialogue";
  // The font by name, typed into the text entry; a name with a blank in
  // it changes nothing.
  set_modal_script([](ModalSession& session) {
    session.type("Homerton.Medium");
    session.accept();
  });
  ASSERT_FALSE(choose("GRTextFont"));
  set_modal_script(kept);
  EXPECT_EQ(g->record.text[kTextTitle].font, "Homerton.Medium");
  ASSERT_FALSE(graph_effect_font(g, "Two words"));
  EXPECT_EQ(g->record.text[kTextTitle].font, "Homerton.Medium");
  // Cancelled, nothing changes.
  set_modal_script([](ModalSession& session) { session.cancel(); });
  EXPECT_FALSE(choose("GRTextFore").is_error());
  set_modal_script(kept);
  EXPECT_EQ(g->record.text[kTextTitle].text_colour, 0x0000FF00u);
}

TEST_F(GraphPage, AZoomLaysTheTextsOutAtTheNewScaleAndTheToolboxRunsTheWindowsHeight) {
  ASSERT_FALSE(graph_set_zoom_scale(g, 50));
  for (int zoom : {50, 200}) {
    ASSERT_FALSE(graph_set_zoom_scale(g, zoom));
    // Every text still stands on one line.
    for (LayoutObject* o = g->layout->objects; o; o = o->next)
      if (o->style_number != kGraphPictureStyle) {
        EXPECT_EQ(o->frame->line_total, 1) << o->frame->text << " " << zoom;
      }
  }
  // A tall (maximised) window: the column reaches its bottom.
  int32_t extent[4];
  graph_window_extent(*g, extent);
  WindowOpen o{g->window, {100, 40, 100 + 900, 40 + 1300}, 0, 0, -1};
  ASSERT_FALSE(graph_set_zoom_scale(g, 200));  // a page taller than the box
  WimpEvent e;
  e.word[0] = wimp::kOpenWindow;
  e.word[1] = g->window;
  std::memcpy(static_cast<void*>(e.data()), &o, sizeof o);
  int claimed = 0;
  ASSERT_FALSE(wind_process_event(&e, &claimed));
  WindowState window, pane;
  ASSERT_FALSE(wimp_get_window_state(g->window, &window));
  ASSERT_FALSE(wimp_get_window_state(g->toolbox.window, &pane));
  EXPECT_EQ(pane.visible[3], window.visible[3]);
  EXPECT_EQ(pane.visible[1], window.visible[1]);
  EXPECT_EQ(pane.visible[3] - pane.visible[1], 1300);
}

TEST_F(GraphPage, ThePictureFormatBoxOpensOnTheSelectedChart) {
  GraphEffectMark mark;
  ASSERT_FALSE(graph_layout_select_all(g, false));
  ASSERT_TRUE(graph_effect_mark(*g, "GRPicture", &mark));
  EXPECT_TRUE(mark.shade);
  LayoutObject* chart = g->layout->objects;  // the chart's picture, behind everything
  ASSERT_EQ(chart->style_number, kGraphPictureStyle);
  EXPECT_EQ(click(chart, 1024), 1);
  EXPECT_TRUE(chart->flags & kObjSelected);
  ASSERT_TRUE(graph_effect_mark(*g, "GRPicture", &mark));
  EXPECT_FALSE(mark.shade);
  if (!template_find_block("PicFormat")) {
    ASSERT_FALSE(template_store_load("Template3D"));
  }
  bool handled = false;
  ASSERT_FALSE(graph_key(g, 529, &handled));
  EXPECT_TRUE(handled);
  ASSERT_NE(framedlg_model(), nullptr) << "the box is open on the chart";
  EXPECT_TRUE(framedlg_model()->ext_flags & kPicFit);
  EXPECT_FALSE(framedlg_close());
}

TEST_F(GraphPage, ATitleInAFontNobodyKnowsStillMakesItsFrame) {
  g->record.text[kTextTitle].font = "Nonesuch.Medium";
  ASSERT_FALSE(graph_redraw(g));
  ASSERT_NE(frame_of(kTextTitle), nullptr);
  shot("graph_page_unknown_font.png");
}

TEST_F(GraphPage, RandomClicksEffectsAndEditsKeepThePageAndStylesSound) {
  const char* const kEntries[] = {"GRBold",    "GRItalic",  "GRPoint8",   "GRPoint24", "GRAlignC",  "GRAlignF",
                                  "GRSelectAl", "GRClear",  "GRDelete",   "ClearPage", "GRKey",     "GRGrid",
                                  "type_menu_a", "type_menu_b", "type_menu_c", "style_menu_b", "GRLineSpcW"};
  const char* const kSpacing[] = {"12", "0", "-5", "nan", "1e9", "abc", ""};
  const int32_t kButtons[] = {1024, 256, 4, 1, 2};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int step = 0; step < 300; ++step) {
    switch (next(4)) {
      case 0: {  // a click somewhere on the page
        LayoutObject* o = g->layout->objects;
        for (uint32_t k = next(40); o && k; --k) o = o->next;
        if (o) click(o, kButtons[next(5)]);
        break;
      }
      case 1:
      case 2: {
        const char* entry = kEntries[next(sizeof kEntries / sizeof kEntries[0])];
        bool handled = false;
        const Err e = graph_menu_select(g, entry, &handled, kSpacing[next(7)]);
        EXPECT_FALSE(e.is_error()) << entry << ": " << e.text();
        break;
      }
      default: {
        bool handled = false;
        const int32_t keys[] = {474, 475, 507, 401, 409, 1, 26, 127};
        EXPECT_FALSE(graph_key(g, keys[next(8)], &handled).is_error());
        if (next(3) == 0) {
          EXPECT_FALSE(graph_redraw(g).is_error());
        }
      }
    }
    for (const GraphTextStyle& t : g->record.text) {
      ASSERT_GE(t.x_size, 1);
      ASSERT_LE(t.x_size, 16000);
      ASSERT_GE(t.y_size, 1);
      ASSERT_LE(t.y_size, 16000);
      ASSERT_FALSE(t.font.empty());
    }
    // Only the page's own styles are on it.
    for (LayoutObject* o = g->layout->objects; o; o = o->next)
      ASSERT_TRUE(o->style_number >= kGraphStyleBase && o->style_number <= kGraphPictureStyle) << o->style_number;
  }
  ASSERT_FALSE(graph_redraw(g));
  EXPECT_GT(graph_layout_frame_count(*g), 0);
}

TEST(GraphTextStyles, AGraphStyleGoesToALayoutStyleAndBack) {
  GraphTextStyle t;
  t.font = "Homerton.Bold";
  t.x_size = 160;
  t.y_size = 200;
  t.spacing_mode = 1;
  t.spacing_value = 14000;
  t.align = 2;
  t.text_colour = 0x0000FF00;
  TextStyle s;
  ASSERT_FALSE(graph_text_to_style(t, &s));
  EXPECT_STREQ(s.name(), "\\FHomerton.Bold");
  EXPECT_EQ(s.line_spacing, 14000);
  EXPECT_EQ(s.paper_colour & 0xFF, 0xFFu) << "labels have no ground";
  GraphTextStyle back;
  graph_text_from_style(s, &back);
  EXPECT_EQ(back, t);
  EXPECT_FALSE(textstyle_release(&s));
  // A font nobody knows still makes a style (drawn in the fallback face).
  t.font = "Nonesuch.Medium";
  ASSERT_FALSE(graph_text_to_style(t, &s));
  EXPECT_STREQ(s.name(), "\\FNonesuch.Medium");
  EXPECT_FALSE(textstyle_release(&s));
}

TEST_F(GraphPage, TheFrameStyleBoxOpensOnTheSelectionAndItsBorderOutlivesARedraw) {
  if (!template_find_block("Borders")) {
    ASSERT_FALSE(template_store_load("Template3D"));
  }
  GraphEffectMark mark;
  ASSERT_FALSE(graph_layout_select_all(g, false));
  ASSERT_TRUE(graph_effect_mark(*g, "GRBorder", &mark));
  EXPECT_TRUE(mark.shade) << "nothing selected";
  ASSERT_FALSE(choose("GRBorder"));
  EXPECT_EQ(borderdlg_window(), 0) << "nothing selected: nothing opens";

  LayoutObject* title = frame_of(kTextTitle);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(click(title, 1024), 1);
  ASSERT_TRUE(graph_effect_mark(*g, "GRBorder", &mark));
  EXPECT_FALSE(mark.shade);
  ASSERT_FALSE(choose("GRBorder"));
  ASSERT_NE(borderdlg_window(), 0) << "the frame style box, not the text colour box";
  EXPECT_EQ(borderdlg_record(), g->layout);
  EXPECT_EQ(graph_dialogue_window(), 0);
  {
    // The box with its first page over its area (the shell places pages;
    // here by hand, as the box's own pictures do).
    const std::string path = std::string(QB_WINSHOTS) + "/graph_page_frame_style.png";
    ASSERT_FALSE(borderdlg_show_page(0));
    QApplication::processEvents();
    ASSERT_TRUE(window_host(borderdlg_window())->save_image(path.c_str()));
    QImage image(QString::fromStdString(path));
    WindowState parent;
    ASSERT_FALSE(wimp_get_window_state(borderdlg_window(), &parent));
    WindowOpen o{borderdlg_page(0),
                 {parent.visible[0] + 16, parent.visible[3] - 440, parent.visible[0] + 584, parent.visible[3] - 64},
                 0, 0, -1};
    ASSERT_FALSE(wimp_open_window(&o));
    ASSERT_FALSE(wimp_force_redraw(borderdlg_page(0), nullptr));
    QApplication::processEvents();
    const std::string pane_path = path + ".pane.png";
    ASSERT_TRUE(window_host(borderdlg_page(0))->save_image(pane_path.c_str()));
    const QImage pane(QString::fromStdString(pane_path));
    std::remove(pane_path.c_str());
    const PixelRect at = window_host(borderdlg_window())->client_rect();
    const PixelRect r = window_host(borderdlg_page(0))->client_rect();
    QPainter painter(&image);
    painter.drawImage(QPoint(r.left - at.left, r.top - at.top), pane);
    painter.end();
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
  }

  // A thin border, a pale fill and wider margins for the title.
  BorderDialogue* d = borderdlg_model();
  ASSERT_NE(d, nullptr);
  borderdlg_choose_border(d, kBorderThin);
  borderdlg_choose_colour(d, kBorderDlgPickFill, 0xC0F0FF00);
  if (d->transparent) borderdlg_toggle_transparency(d);  // the labels start with no ground
  borderdlg_type_margin(d, 0, 1600);
  ASSERT_FALSE(borderdlg_apply());
  EXPECT_FALSE(borderdlg_close());
  title = frame_of(kTextTitle);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->frame->style.border.border, kBorderThin);
  const GraphTextStyle text = g->record.text[kTextTitle];

  // Drawn again (a style change elsewhere), the title keeps its frame look
  // and the graph's text styles are what they were.
  ASSERT_FALSE(graph_redraw(g));
  title = frame_of(kTextTitle);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->frame->style.border.border, kBorderThin);
  EXPECT_EQ(title->frame->style.paper_colour, 0xC0F0FF00u);
  EXPECT_EQ(title->frame->style.line_box[0], -1600);
  EXPECT_EQ(g->record.text[kTextTitle], text);
  // Other texts keep none.
  LayoutObject* x_title = frame_of(kTextXAxis);
  if (x_title) { EXPECT_EQ(x_title->frame->style.border.border, kBorderNone); }
  shot("graph_page_framed_title.png");
}

// A file dropped on the window at a screen point (DataLoad from the filer).
Err drop_at(WindowHandle w, int32_t x, int32_t y, const std::string& path, int32_t type, int* claimed) {
  WimpEvent e;
  e.word[0] = wimp::kUserMessageRecorded;
  int32_t* m = e.data();
  m[0] = static_cast<int32_t>((44 + path.size() + 1 + 3) & ~size_t{3}), m[1] = 77, m[2] = 5, m[3] = 0, m[4] = 3;
  m[5] = w, m[6] = -1, m[7] = x, m[8] = y, m[9] = 64, m[10] = type;
  std::snprintf(reinterpret_cast<char*>(m + 11), 256 - 48, "%s", path.c_str());
  *claimed = 0;
  return wind_process_event(&e, claimed);
}

TEST_F(GraphPage, AFileDroppedOnAFrameGoesIntoItAndElsewhereIsRefused) {
  const std::string path = std::string(QB_TEST_TMP) + "/graph_page_drop.txt";
  std::ofstream(path, std::ios::binary) << "Dropped\r\ntitle";
  LayoutObject* title = frame_of(kTextTitle);
  ASSERT_NE(title, nullptr);
  int32_t screen[4];
  ASSERT_FALSE(layout_box_to_screen(g->layout, g->window, graph_layout_scale(*g), title->box, screen));
  int claimed = 0;
  Err e = drop_at(g->window, (screen[0] + screen[2]) / 2, (screen[1] + screen[3]) / 2, path, 0xFFF, &claimed);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(claimed, 1);
  title = frame_of(kTextTitle);
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->flags & kObjSelected);
  EXPECT_EQ(title->frame->text, "Dropped\ntitle");
  EXPECT_FALSE(g->modified);  // the page, not the graph's data
  // On the chart's picture, and off every frame (the page's corner):
  // refused, nothing changes.
  const auto before = frames();
  LayoutObject* chart = g->layout->objects;
  ASSERT_EQ(chart->style_number, kGraphPictureStyle);
  ASSERT_FALSE(layout_box_to_screen(g->layout, g->window, graph_layout_scale(*g), chart->box, screen));
  e = drop_at(g->window, (screen[0] + screen[2]) / 2, (screen[1] + screen[3]) / 2, path, 0xFFF, &claimed);
  EXPECT_STREQ(e.token(), "BadImpGr");
  EXPECT_EQ(frames(), before);
  int32_t page[4];
  const int32_t corner[4] = {0, 0, 1, 1};
  ASSERT_FALSE(layout_box_to_screen(g->layout, g->window, graph_layout_scale(*g), corner, page));
  e = drop_at(g->window, page[0] + 2, page[1] + 2, path, 0xFFF, &claimed);
  EXPECT_STREQ(e.token(), "BadImpGr");
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(frames(), before);
  std::remove(path.c_str());
}

}  // namespace QB_FILE_NS
