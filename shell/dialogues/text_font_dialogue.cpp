#include "shell/dialogues/text_font_dialogue.h"

#include <QFont>
#include <QFontDialog>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "layouts/designer/designer_style.h"
#include "platform/qt/application.h"
#include "platform/qt/modal_run_qt.h"
#include "render/fonts/fontmap.h"
#include "render/fonts/textstyle.h"
#include "shell/commands/design_commands.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// Style attribute codes: the font name (family and style words) and the size.
constexpr uint32_t kAttrFontName = 1;
constexpr int32_t kLeastSize = 1, kMostSize = 32767;

}  // namespace

QFont text_font_of_style(const TextStyle& style) {
  LogFont lf;
  fontmap_logfont(style.name(), false, style.y_size, &lf, nullptr);
  QFont font(QString::fromLatin1(lf.face));
  // The dialogue lists a face's styles by name and takes a weight it has no
  // style for as the last one listed: the map's "Medium" (500) is the
  // face's regular style, anything from 600 its bold.
  font.setWeight(lf.weight >= 600 ? QFont::Bold : QFont::Normal);
  font.setItalic(lf.italic != 0);
  font.setPointSizeF(std::max(1.0, style.y_size / 16.0));
  return font;
}

void text_font_to_style(const QFont& font, std::string* name, int32_t* sixteenths) {
  LogFont lf;
  // The dialogue names a face some foundries make as "Face [foundry]": the
  // map knows the face alone.
  QString face = font.family();
  if (face.endsWith(QLatin1Char(']'))) {
    const qsizetype open = face.lastIndexOf(QLatin1String(" ["));
    if (open > 0) face.truncate(open);
  }
  // A face longer than the map keeps is cut, as a typed one would be.
  std::snprintf(lf.face, sizeof lf.face, "%s", face.toLatin1().constData());
  lf.weight = std::clamp(static_cast<int>(font.weight()), 100, 900);
  lf.italic = font.italic() ? 1 : 0;
  const QFont::StyleHint hint = font.styleHint();
  lf.pitch_and_family = font.fixedPitch() || hint == QFont::Monospace || hint == QFont::TypeWriter ? 0x30
                        : hint == QFont::SansSerif                                                ? 0x20
                                                                                                  : 0;
  int32_t ignored = 0;
  std::string family;
  fontmap_logfont_to_name(lf, kChooseNoSize, &family, &ignored, &ignored);
  *name = "\\F" + family;
  const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / 96.0;
  const double size = std::isfinite(points) ? std::round(points * 16.0) : 192.0;
  *sixteenths = static_cast<int32_t>(std::clamp<double>(size, kLeastSize, kMostSize));
}

bool text_font_dialogue_run(const TextStyle& style, std::string* name, int32_t* sixteenths, const ModalIdle& idle) {
  qt_application();
  QFontDialog dialogue(text_font_of_style(style));
  dialogue.setOption(QFontDialog::DontUseNativeDialog, true);
  QtDialogueBoxSession session(&dialogue);
  if (qt_modal_run(session, idle, [&dialogue] { return dialogue.exec(); }) != QDialog::Accepted) return false;
  text_font_to_style(dialogue.selectedFont(), name, sixteenths);
  return true;
}

Err design_text_font(DocumentWindow* w, const ModalIdle& idle) {
  WindowRecord* head = design_window_head(w);
  if (!head) return Err();
  TextStyle now;
  QB_TRY(layout_get_selection_style(head, 3, &now));
  std::string name;
  int32_t size = 0;
  const bool chosen = text_font_dialogue_run(now, &name, &size, idle);
  textstyle_release(&now).ignore();
  if (!chosen) return Err();
  // The font, then the size, each on every selected frame (or the style
  // new frames take); the window shows them.
  TextStyle wanted;
  QB_TRY(textstyle_copy(&wanted, nullptr));
  Err e = textstyle_set_name(&wanted, name.c_str());
  wanted.x_size = wanted.y_size = size;
  if (!e) e = layout_set_selection_style(head, 3, kAttrFontName, &wanted);
  if (!e) e = design_set_text_size(w, size);
  const Err released = textstyle_release(&wanted);
  return e ? e : released;
}

}  // namespace qb::shell
