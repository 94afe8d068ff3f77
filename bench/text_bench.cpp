// text_bench: measuring, painting and wrapping text in the document fonts,
// against Qt's own text calls in the same run.
//
//   text_bench [--strings N] [--paragraphs N]
//
// 1. N strings of 40 characters (default 100,000) in the four faces,
//    measured: ours font_scan_string, Qt's QFontMetricsF::horizontalAdvance
//    (which shapes the text); then the same work on both sides, Qt's
//    character advances taken once into a table and summed as ours sums
//    (the best of five runs on each side: the step takes milliseconds).
// 2. The same strings painted on a 1000 x 1000 image: ours font_paint, Qt's
//    QPainter::drawText, in the same face and pixel size.
// 3. Paragraphs of 1,000 characters (default 200 per face) wrapped to five
//    widths: ours font_scan_string split at spaces, line after line; Qt's
//    greedy wrap adding up QFontMetricsF::horizontalAdvance of its words.
// Prints ours, Qt's and ours / Qt's for each step; below 1.0 is faster.
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/core/coords.h"
#include "host/services/profile.h"
#include "platform/image_surface.h"
#include "render/fonts/font_measure.h"
#include "render/fonts/font_paint.h"
#include "render/fonts/fonts.h"

namespace {

struct Face {
  const char* riscos;
  const char* host;
};
constexpr Face kFaces[] = {{"Trinity.Medium", "Nimbus Roman"},
                           {"Homerton.Medium", "Nimbus Sans"},
                           {"Corpus.Medium", "Nimbus Mono PS"},
                           {"Homerton.Bold", "Nimbus Sans"}};
constexpr int32_t kSize16 = 192;  // 12 points: 15 pixels at 90 per inch
constexpr int kPixelSize = 15;

// Text a person might type: words of 2 to 9 letters with spaces.
std::string words(uint32_t* seed, size_t length) {
  std::string s;
  while (s.size() < length) {
    *seed = *seed * 1103515245 + 12345;
    const int n = 2 + static_cast<int>((*seed >> 16) % 8);
    for (int i = 0; i < n && s.size() < length; ++i) {
      *seed = *seed * 1103515245 + 12345;
      s += static_cast<char>((i == 0 && (*seed >> 20) % 5 == 0 ? 'A' : 'a') + (*seed >> 16) % 26);
    }
    if (s.size() < length) s += ' ';
  }
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(const char* what, double ours, double qt) {
  std::printf("%-34s ours %8.3f s   Qt %8.3f s   ours/Qt %5.2f\n", what, ours, qt, ours / qt);
}

QFont qt_font(const Face& f) {
  QFont font(QString::fromLatin1(f.host));
  font.setPixelSize(kPixelSize);
  font.setBold(std::strstr(f.riscos, "Bold") != nullptr);
  return font;
}

}  // namespace

int main(int argc, char** argv) {
  int strings = 100000, paragraphs = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--strings")) strings = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--paragraphs")) paragraphs = std::atoi(argv[i + 1]);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The font map's default rows go into a profile of the benchmark's own.
  profile_set_path("/tmp/quillbase-text-bench.ini");
  std::unique_ptr<ImageSurface> image = image_surface_create(1000, 1000);  // makes the application
  if (!image) return 1;
  output_set_screen(image->device());
  output_set_origin(0, 1998);

  uint32_t seed = 1;
  std::vector<std::string> texts;
  for (int i = 0; i < strings; ++i) texts.push_back(words(&seed, 40));
  std::vector<std::string> paras;
  for (int i = 0; i < paragraphs; ++i) paras.push_back(words(&seed, 1000));

  FontHandle fonts[4];
  for (int f = 0; f < 4; ++f)
    if (Err e = font_create(kFaces[f].riscos, kSize16, kSize16, 0, 0, &fonts[f])) {
      std::fprintf(stderr, "text_bench: %s\n", e.text());
      return 1;
    }
  QFont qfonts[4];
  for (int f = 0; f < 4; ++f) qfonts[f] = qt_font(kFaces[f]);

  // 1. Measuring.
  int64_t sum_ours = 0;
  auto measure_all = [&] {
    sum_ours = 0;
    for (int i = 0; i < strings; ++i) {
      font_setcurrent(fonts[i % 4]);
      FontScanBlock b;
      b.string = texts[i].c_str();
      b.width = 0x1000000;
      b.limit = 40;
      font_scan_string(&b).ignore();
      sum_ours += b.width;
    }
  };
  auto t0 = std::chrono::steady_clock::now();
  measure_all();
  const double measure_ours = seconds_since(t0);
  double sum_qt = 0;
  {
    QFontMetricsF metrics[4] = {QFontMetricsF(qfonts[0]), QFontMetricsF(qfonts[1]), QFontMetricsF(qfonts[2]),
                                QFontMetricsF(qfonts[3])};
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < strings; ++i) sum_qt += metrics[i % 4].horizontalAdvance(QString::fromLatin1(texts[i].c_str(), 40));
  }
  const double measure_qt = seconds_since(t0);
  report("measure 40-character strings", measure_ours, measure_qt);
  std::printf("  (mean width: ours %.1f px, Qt %.1f px)\n", sum_ours / 800.0 / strings, sum_qt / strings);
  // The same work on Qt's side as ours does: a table of each character's
  // advance, taken from Qt's metrics once per face, summed over the
  // string (Qt's shaping above does more: kerning, ligatures, fallback).
  // Both sides take milliseconds here: each runs kTableRuns times and its
  // best run counts, so that a moment's load on the machine does not decide.
  constexpr int kTableRuns = 5;
  double sum_table = 0;
  double measure_table = 1e300, measure_ours_best = 1e300;
  {
    static double advance[4][256];
    for (int f = 0; f < 4; ++f) {
      const QFontMetricsF m(qfonts[f]);
      for (int c = 0; c < 256; ++c) advance[f][c] = m.horizontalAdvance(QChar(static_cast<char16_t>(c)));
    }
    for (int run = 0; run < kTableRuns; ++run) {
      t0 = std::chrono::steady_clock::now();
      measure_all();
      measure_ours_best = std::min(measure_ours_best, seconds_since(t0));
      t0 = std::chrono::steady_clock::now();
      sum_table = 0;
      for (int i = 0; i < strings; ++i) {
        const double* a = advance[i % 4];
        const auto* p = reinterpret_cast<const unsigned char*>(texts[i].c_str());
        double w = 0;
        for (int k = 0; k < 40 && p[k]; ++k) w += a[p[k]];
        sum_table += w;
      }
      measure_table = std::min(measure_table, seconds_since(t0));
    }
  }
  report("measure, both from width tables", measure_ours_best, measure_table);
  std::printf("  (mean width: ours %.1f px, Qt's table %.1f px)\n", sum_ours / 800.0 / strings, sum_table / strings);

  // 2. Painting.
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < strings; ++i) {
    font_setcurrent(fonts[i % 4]);
    font_paint(texts[i].c_str(), kPaintOsUnits, 2 * ((i * 37) % 700), 2 * ((i * 13) % 980) + 20).ignore();
  }
  const double paint_ours = seconds_since(t0);
  QImage qimage(1000, 1000, QImage::Format_RGB32);
  qimage.fill(Qt::white);
  {
    QPainter p(&qimage);
    p.setPen(Qt::black);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < strings; ++i) {
      p.setFont(qfonts[i % 4]);
      p.drawText(QPointF((i * 37) % 700, 1000 - ((i * 13) % 980) - 10), QString::fromLatin1(texts[i].c_str(), 40));
    }
  }
  const double paint_qt = seconds_since(t0);
  report("paint 40-character strings", paint_ours, paint_qt);

  // 3. Wrapping paragraphs to five widths.
  const int widths[] = {150, 250, 400, 600, 900};  // pixels
  int64_t lines_ours = 0, lines_qt = 0;
  t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < 4; ++f) {
    font_setcurrent(fonts[f]);
    for (const std::string& para : paras)
      for (int w : widths) {
        const char* p = para.c_str();
        const char* end = p + para.size();
        while (p < end) {
          FontScanBlock b;
          b.string = p;
          b.width = w * 800;
          b.split_char = ' ';
          b.limit = static_cast<int32_t>(end - p);
          font_scan_string(&b).ignore();
          if (b.string == p) {  // a word longer than the line: cut it anywhere
            b.split_char = -1;
            b.width = w * 800;
            b.limit = static_cast<int32_t>(end - p);
            font_scan_string(&b).ignore();
            if (b.string == p) ++b.string;
          }
          p = b.string;
          while (p < end && *p == ' ') ++p;
          ++lines_ours;
        }
      }
  }
  const double wrap_ours = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < 4; ++f) {
    const QFontMetricsF m(qfonts[f]);
    const double space = m.horizontalAdvance(QLatin1Char(' '));
    for (const std::string& para : paras) {
      // The words and their widths, measured once per paragraph.
      std::vector<double> word_widths;
      size_t at = 0;
      while (at < para.size()) {
        size_t next = para.find(' ', at);
        if (next == std::string::npos) next = para.size();
        word_widths.push_back(m.horizontalAdvance(QString::fromLatin1(para.data() + at, static_cast<qsizetype>(next - at))));
        at = next + 1;
      }
      for (int w : widths) {
        double line = -1;
        for (double ww : word_widths) {
          if (line >= 0 && line + space + ww <= w) {
            line += space + ww;
          } else {
            ++lines_qt;
            line = ww;
          }
        }
      }
    }
  }
  const double wrap_qt = seconds_since(t0);
  report("wrap 1,000-character paragraphs", wrap_ours, wrap_qt);
  std::printf("  (lines: ours %lld, Qt %lld)\n", static_cast<long long>(lines_ours), static_cast<long long>(lines_qt));
  for (FontHandle h : fonts) font_delete(h).ignore();
  output_set_screen(nullptr);
  return 0;
}
