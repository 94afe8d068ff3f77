// Typing into a field: the field text editor against QPlainTextEdit.
//
// A 10,000-character frame of 200 lines (at 50 characters a line) takes
// 1,000 single keys and 50 bursts of 128 bytes at its middle.  Ours: each
// key or burst goes through the editor (insertion, relayout from the
// change, the caret's line); the peer: a QPlainTextEdit of the same text
// width on the offscreen platform, each insertion followed by its layout,
// and once more with a repaint of the viewport.  Ours paints nothing here
// (the frame is in no window): compare it with the first figure.
#include <QApplication>
#include <QPlainTextEdit>
#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "layouts/model/catalogue_hooks.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "recordviews/editor/field_editor.h"
#include "render/graphics/desktop_services.h"

using namespace qb::recordviews;
using namespace qb::layouts;

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string long_text() {
  std::string text;
  for (int line = 0; line < 200; ++line) {
    std::string l = "Line " + std::to_string(line) + " of the notes field, typed in by hand";
    l.resize(49, ' ');
    text += l + "\n";
  }
  return text;
}

double ours(bool bursts) {
  const std::string text = long_text();
  const int32_t box[4] = {0, -200 * 16000, 600000, 0};
  LayoutFrame* f = nullptr;
  if (frame_new(&f, nullptr, nullptr, box, 0xFFF, text.data(), long(text.size()))) std::abort();
  f->line_count = 200;
  if (texted_set_caret(nullptr, f, 5000)) std::abort();
  const std::string burst(128, 'x');
  auto t = Clock::now();
  if (bursts) {
    for (int k = 0; k < 50; ++k) texted_type(burst.data(), 128).ignore();
  } else {
    for (int k = 0; k < 1000; ++k) {
      int claimed = 0;
      texted_key('a' + k % 26, &claimed).ignore();
    }
  }
  const double s = seconds_since(t);
  texted_forget_window(nullptr);
  frame_free(f, Err()).ignore();
  return s;
}

double peer(bool bursts, bool repaint) {
  QPlainTextEdit edit;
  edit.resize(760, 600);
  edit.setPlainText(QString::fromLatin1(long_text().c_str()));
  edit.show();
  QApplication::processEvents();
  QTextCursor cursor(edit.document());
  cursor.setPosition(5000);
  edit.setTextCursor(cursor);
  const QString burst(128, QChar('x'));
  auto t = Clock::now();
  const int n = bursts ? 50 : 1000;
  for (int k = 0; k < n; ++k) {
    edit.insertPlainText(bursts ? burst : QString(QChar('a' + k % 26)));
    if (repaint) edit.viewport()->repaint();
    else edit.document()->documentLayout()->documentSize();
  }
  return seconds_since(t);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  render_install_desktop_services();
  layouts_install_catalogue_hooks();
  ours(false);  // fonts made
  for (bool bursts : {false, true}) {
    const double a = ours(bursts), b = peer(bursts, false), c = peer(bursts, true);
    std::printf("%s: ours %.4f s, QPlainTextEdit %.4f s laid out (ours/peer %.2f), %.4f s repainted (%.3f)\n",
                bursts ? "50 bursts of 128 bytes" : "1,000 single keys", a, b, a / b, c, a / c);
  }
  return 0;
}
