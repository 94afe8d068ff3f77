// Text font: the window system's font dialogue on the style of the frames
// a layout design has selected, opened from the style menu's "TextFont" and
// from "Text font..." (1213) of the style pop-up; the face chosen comes
// back through the font map (shell_text_font_dialogue.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDialog>
#include <QImage>
#include <QPixmap>

#include <string>

#include "layouts/designer/designer_select.h"
#include "platform/modal_run.h"
#include "render/fonts/fontmap.h"
#include "render/fonts/textstyle.h"
#include "shell/commands/app_commands.h"
#include "shell/app/main_frame.h"
#include "shell/dialogues/text_font_dialogue.h"
#include "design_menus_fixture.h"

namespace QB_FILE_NS {

TEST(TextFontMapping, TheChosenFaceGoesBackThroughTheFontMap) {
  struct Case {
    const char* face;
    int weight;
    bool italic;
    double points;
    const char* name;
    int32_t size;
  } cases[] = {
      {"Times New Roman", 400, false, 12, "\\FTrinity.Medium", 192},
      {"Arial", 700, false, 14, "\\FHomerton.Bold", 224},
      {"Courier New", 700, true, 10.5, "\\FCorpus.Bold.Oblique", 168},
      // The dialogue's "Face [foundry]" is the face.
      {"Nimbus Sans [urw]", 700, false, 12, "\\FHomerton.Bold", 192},
      // A face the map lacks keeps its own name.
      {"Unlisted Face", 400, false, 0.01, "\\FUnlisted Face.Normal", 1},
  };
  for (const Case& c : cases) {
    QFont font(QString::fromLatin1(c.face));
    font.setWeight(static_cast<QFont::Weight>(c.weight));
    font.setItalic(c.italic);
    font.setPointSizeF(c.points);
    std::string name;
    int32_t size = 0;
    text_font_to_style(font, &name, &size);
    EXPECT_EQ(name, c.name) << c.face;
    EXPECT_EQ(size, c.size) << c.face;
  }
  // And the style's font as the dialogue opens on it.
  TextStyle s;
  ASSERT_FALSE(textstyle_copy(&s, nullptr));
  ASSERT_FALSE(textstyle_set_name(&s, "\\FHomerton.Bold.Oblique"));
  s.x_size = s.y_size = 288;
  const QFont opened = text_font_of_style(s);
  // The family's face as the font map names it.
  EXPECT_EQ(opened.family().toStdString(), fontmap_ro_to_windows("\\FHomerton.Bold.Oblique", nullptr));
  EXPECT_EQ(opened.weight(), QFont::Bold);
  EXPECT_TRUE(opened.italic());
  EXPECT_DOUBLE_EQ(opened.pointSizeF(), 18.0);
  ASSERT_FALSE(textstyle_release(&s));
}

TEST_F(DesignMenus, TextFontSetsTheFaceAndSizeOfTheSelectionAndCancelKeepsThem) {
  design();
  select("Item");
  LayoutObject* item = designed("Item");
  pass();
  EXPECT_EQ(state("TextFont"), "-");
  const std::string before = item->frame->style.name();
  const int32_t size_before = item->frame->style.y_size;

  // Cancelled: nothing changes.
  int runs = 0;
  set_modal_script([&runs](ModalSession& s) {
    ++runs;
    s.cancel();
  });
  ASSERT_FALSE(run("TextFont"));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(item->frame->style.name(), before);
  EXPECT_EQ(item->frame->style.y_size, size_before);

  // OK on a bold 18 point sans serif face: the frame takes the font map's
  // family with its style words and the size.
  std::string shown_face;
  set_modal_script([&shown_face](ModalSession& s) {
    auto* d = qobject_cast<QFontDialog*>(s.widget());
    ASSERT_NE(d, nullptr);
    shown_face = d->currentFont().family().toStdString();
    // The face the map gives sans serif text, which the machine has.
    QFont f(QString::fromStdString(fontmap_ro_to_windows("\\FHomerton", nullptr)));
    f.setWeight(QFont::Bold);
    f.setPointSizeF(18);
    d->setCurrentFont(f);
    s.process_events();
    d->grab().save(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_text_font_dialogue.png"));
    s.accept();
  });
  ASSERT_FALSE(run("TextFont"));
  EXPECT_FALSE(shown_face.empty());
  EXPECT_EQ(std::string(item->frame->style.name()).rfind("\\FHomerton.Bold", 0), 0u) << item->frame->style.name();
  EXPECT_EQ(item->frame->style.y_size, 288);
  EXPECT_EQ(item->frame->style.x_size, 288);

  // The pop-up's "Text font..." runs the same dialogue on the window's
  // selection (the command dispatcher's own id).
  set_modal_script([](ModalSession& s) {
    auto* d = qobject_cast<QFontDialog*>(s.widget());
    ASSERT_NE(d, nullptr);
    QFont f(QString::fromStdString(fontmap_ro_to_windows("\\FTrinity", nullptr)));
    f.setPointSizeF(10);
    d->setCurrentFont(f);
    s.accept();
  });
  ASSERT_FALSE(design_text_font(w_, {}));
  EXPECT_EQ(std::string(item->frame->style.name()).rfind("\\FTrinity.Medium", 0), 0u) << item->frame->style.name();
  EXPECT_EQ(item->frame->style.y_size, 160);
  // The same command through the frame whose menus the window owns.
  {
    MainFrame* frame = new MainFrame();
    ASSERT_TRUE(frame->create());
    frame->set_menu_owner(w_, -1);
    set_modal_script([](ModalSession& s) {
      auto* d = qobject_cast<QFontDialog*>(s.widget());
      ASSERT_NE(d, nullptr);
      QFont f = d->currentFont();
      f.setPointSizeF(24);
      d->setCurrentFont(f);
      s.accept();
    });
    EXPECT_TRUE(app_on_command(kIdTextFont));
    EXPECT_EQ(item->frame->style.y_size, 384);
    EXPECT_STREQ(item->frame->style.name(), "\\FTrinity.Medium") << "opened on its own font, OK keeps it";
    frame->set_menu_owner(nullptr, -1);
    delete frame;
  }
  set_modal_script({});

  // Outside design the entry is shaded and the command does nothing.
  ASSERT_FALSE(dbwin_switch_show(w_, 1));
  pass("DataMenu");
  EXPECT_EQ(state("TextFont"), "s");
  int asked = 0;
  set_modal_script([&asked](ModalSession& s) {
    ++asked;
    s.cancel();
  });
  EXPECT_FALSE(design_text_font(w_, {}));
  EXPECT_EQ(asked, 0);
  set_modal_script({});
}

}  // namespace QB_FILE_NS
