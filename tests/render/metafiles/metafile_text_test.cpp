// Text in recorded metafiles: mirrored glyphs recorded and played back as
// drawn, text under a matrix that turns the picture over, and fonts in the
// Windows metafiles written from enhanced ones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "platform/host_font.h"
#include "platform/metafile.h"
#include "platform/qt/application.h"
#include "platform/qt/painter_device.h"
#include "render/metafiles/emf_play.h"
#include "render/metafiles/emf_to_wmf.h"
#include "render/metafiles/metafile_header.h"
#include "render/metafiles/wmf_play.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;
constexpr double kIdentity[6] = {1, 0, 0, 1, 0, 0};
constexpr int kWidth = 240, kHeight = 200;

std::unique_ptr<HostFont> face(int32_t height, int32_t weight = 400, int32_t stretch = 100, bool italic = false) {
  HostFontRequest r;
  r.face = "Nimbus Sans";
  r.pixel_height = height;
  r.weight = weight;
  r.stretch = stretch;
  r.italic = italic;
  return host_font_create(r);
}

// Glyph offsets from 0 by the font's advances.
std::vector<int32_t> offsets_of(const HostFont& font, const char* text) {
  std::vector<int32_t> out;
  int32_t at = 0;
  for (const char* c = text; *c; ++c) {
    out.push_back(at);
    at += font.advances()[static_cast<unsigned char>(*c)];
  }
  return out;
}

struct TextCase {
  const char* text;
  int32_t x, y, angle;
  bool mirrored;
  int32_t height, weight, stretch;
  bool italic;
};

// Level, turned and mirrored text in several faces; the device's font last.
const TextCase kScene[] = {
    {"Level", 10, 30, 0, false, 18, 400, 100, false},
    {"Mirror", 10, 60, 0, true, 18, 400, 100, false},
    {"Bold", 120, 30, 0, false, 16, 700, 100, false},
    {"Turned", 40, 180, 450, true, 15, 400, 100, false},
    {"Slant", 130, 120, 0, true, 17, 400, 60, true},
    {"Up", 200, 180, 900, true, 14, 700, 100, false},
    {"After", 120, 90, 0, false, 18, 400, 100, false},
};

void scene(DeviceContext* dc) {
  dc->fill_rect({0, 0, kWidth, kHeight}, 0xF8F8F0);
  for (const TextCase& c : kScene) {
    const std::unique_ptr<HostFont> font = face(c.height, c.weight, c.stretch, c.italic);
    ASSERT_NE(font, nullptr);
    const std::vector<int32_t> offsets = offsets_of(*font, c.text);
    if (c.mirrored)
      dc->draw_glyphs_mirrored(*font, c.x, c.y, c.text, offsets.data(), offsets.size(), 0x201060, c.angle);
    else
      dc->draw_glyphs(*font, c.x, c.y, c.text, offsets.data(), offsets.size(), 0x602010, c.angle);
  }
  dc->set_text_colour(0x006000);
  dc->draw_text(150, 160, "Device", 6);
}

QImage render(const std::function<void(DeviceContext*)>& draw) {
  qt_application();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PainterDevice dc(&painter, QRegion(0, 0, kWidth, kHeight));
  draw(&dc);
  painter.end();
  return image;
}

int differing(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

void keep(const std::string& leaf, const Bytes& bytes) {
  std::ofstream(std::string(QB_PICTURES_OUT) + "/" + leaf, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The records of an enhanced metafile: type and offset.
std::vector<std::pair<uint32_t, size_t>> emf_records(const Bytes& emf) {
  std::vector<std::pair<uint32_t, size_t>> out;
  for (size_t at = 0; at + 8 <= emf.size();) {
    const uint32_t size = get_le32(emf.data() + at + 4);
    out.emplace_back(get_le32(emf.data() + at), at);
    if (size < 8) break;
    at += size;
  }
  return out;
}

// The records of a Windows metafile after its header: function and offset.
std::vector<std::pair<uint16_t, size_t>> wmf_records(const Bytes& w, size_t start) {
  std::vector<std::pair<uint16_t, size_t>> out;
  for (size_t at = start + 18; at + 6 <= w.size();) {
    const uint32_t words = get_le32(w.data() + at);
    out.emplace_back(get_le16(w.data() + at + 4), at);
    if (words < 3) break;
    at += size_t(words) * 2;
  }
  return out;
}

float float_at(const Bytes& b, size_t at) {
  const uint32_t bits = get_le32(b.data() + at);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

Bytes record_scene() {
  MetafileRecorder recorder("Quillbase");
  scene(&recorder);
  return recorder.finish();
}

TEST(MetafileText, MirroredGlyphsPlayBackAsDrawn) {
  const Bytes emf = record_scene();
  keep("mirrored_text.emf", emf);
  const QImage direct = render(scene);
  const QImage played = render([&](DeviceContext* dc) {
    ASSERT_TRUE(emf_play(emf.data(), uint32_t(emf.size()), dc, kIdentity).ok());
  });
  direct.save(QString(QB_PICTURES_OUT) + "/mirrored_text_direct.png");
  played.save(QString(QB_PICTURES_OUT) + "/mirrored_text_played.png");
  EXPECT_EQ(differing(direct, played), 0);

  // Each mirrored text is one text record between the reflection over its
  // baseline and the world set back; its graphics mode is the advanced one.
  const auto records = emf_records(emf);
  int mirrored = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].first != 83) continue;
    const size_t at = records[i].second;
    const bool turned_over = i > 0 && records[i - 1].first == 35;
    EXPECT_EQ(get_le32(emf.data() + at + 24), turned_over ? 2u : 1u);
    if (!turned_over) continue;
    ++mirrored;
    ASSERT_LT(i + 1, records.size());
    EXPECT_EQ(records[i + 1].first, 36u);
    EXPECT_EQ(get_le32(emf.data() + records[i + 1].second + 32), 1u);  // back to the identity
    // The reflection keeps the reference point where it is.
    const size_t w = records[i - 1].second + 8;
    const double x = get_le32s(emf.data() + at + 36), y = get_le32s(emf.data() + at + 40);
    EXPECT_NEAR(float_at(emf, w) * x + float_at(emf, w + 8) * y + float_at(emf, w + 16), x, 0.01);
    EXPECT_NEAR(float_at(emf, w + 4) * x + float_at(emf, w + 12) * y + float_at(emf, w + 20), y, 0.01);
  }
  EXPECT_EQ(mirrored, 4);
}

// Level text under a matrix that turns the picture upside down plays as
// glyphs mirrored across their baseline, where the matrix puts it.
TEST(MetafileText, TextUnderATurningOverMatrixIsMirrored) {
  const std::unique_ptr<HostFont> font = face(20);
  ASSERT_NE(font, nullptr);
  const std::vector<int32_t> offsets = offsets_of(*font, "Over");
  MetafileRecorder recorder("Quillbase");
  recorder.draw_glyphs(*font, 30, 60, "Over", offsets.data(), 4, 0x000000, 0);
  const Bytes emf = recorder.finish();
  const double over[6] = {1, 0, 0, -1, 0, 150};
  const QImage played = render([&](DeviceContext* dc) {
    ASSERT_TRUE(emf_play(emf.data(), uint32_t(emf.size()), dc, over).ok());
  });
  const QImage direct = render([&](DeviceContext* dc) {
    dc->draw_glyphs_mirrored(*font, 30, 90, "Over", offsets.data(), 4, 0x000000, 0);
  });
  EXPECT_EQ(differing(direct, played), 0);
}

// The Windows metafile names each font (face, size, weight, italic,
// escapement), gives each character's advance, and carries the stretch and
// the mirroring in comments: played back it draws what direct drawing draws.
TEST(MetafileText, WindowsMetafilesKeepTheirFonts) {
  const Bytes emf = record_scene();
  Bytes file;
  ASSERT_TRUE(metafile_file_from_emf(kMetafilePlaceable, emf, &file).ok());
  ASSERT_TRUE(wmf_check(file.data(), uint32_t(file.size())).ok());
  keep("fonts.wmf", file);
  int32_t bounds[4];
  ASSERT_TRUE(emf_bounds(emf.data(), uint32_t(emf.size()), bounds).ok());
  const double at_bounds[6] = {1, 0, 0, 1, double(bounds[0]), double(bounds[1])};
  const QImage played = render([&](DeviceContext* dc) {
    ASSERT_TRUE(wmf_play(file.data(), uint32_t(file.size()), dc, at_bounds).ok());
  });
  played.save(QString(QB_PICTURES_OUT) + "/fonts_wmf_played.png");
  EXPECT_EQ(differing(render(scene), played), 0);

  struct Font {
    int16_t height, escapement, weight;
    uint8_t italic;
    std::string face;
  };
  std::vector<Font> fonts;
  int mirrors = 0, stretches = 0, texts_with_advances = 0;
  for (const auto& [function, at] : wmf_records(file, 22)) {
    const uint8_t* q = file.data() + at + 6;
    if (function == 0x02FB)
      fonts.push_back({int16_t(get_le16(q)), int16_t(get_le16(q + 4)), int16_t(get_le16(q + 8)), q[10],
                       std::string(reinterpret_cast<const char*>(q + 18))});
    if (function == 0x0626 && get_le16(q) == 15) {
      mirrors += get_le32(q + 4) == kMetafileTagMirror;
      stretches += get_le32(q + 4) == kMetafileTagFontStretch && get_le32s(q + 8) == 60;
    }
    if (function == 0x0A32) {
      const uint32_t words = get_le32(file.data() + at), n = get_le16(q + 4);
      texts_with_advances += (words - 3) * 2 == 8 + n + n % 2 + 2 * n;
    }
  }
  ASSERT_GE(fonts.size(), 6u);
  EXPECT_EQ(fonts[0].height, -18);
  EXPECT_EQ(fonts[0].face, "Nimbus Sans");
  auto any = [&](auto pick) { return std::any_of(fonts.begin(), fonts.end(), pick); };
  EXPECT_TRUE(any([](const Font& f) { return f.weight == 700 && f.height == -16; }));
  EXPECT_TRUE(any([](const Font& f) { return f.escapement == 450 && f.height == -15; }));
  EXPECT_TRUE(any([](const Font& f) { return f.italic == 1 && f.height == -17; }));
  // The device's font has no face: the reader's own.
  EXPECT_EQ(std::count_if(fonts.begin(), fonts.end(), [](const Font& f) { return f.face.empty(); }), 1);
  EXPECT_EQ(mirrors, 4);
  EXPECT_EQ(stretches, 1);
  EXPECT_EQ(texts_with_advances, 7);
}

// Texts each drawn inside a clip of their own, as a layout draws its
// frames: every clip change lifts the clip, which a Windows metafile does by
// restoring its saved state, so the font and colours chosen before must be
// chosen again for the texts after.  Played back, the Windows metafile draws
// what direct drawing draws, and every text goes out in its named font.
void clipped_texts(DeviceContext* dc) {
  dc->fill_rect({0, 0, kWidth, kHeight}, 0xFFFFFF);
  const std::unique_ptr<HostFont> big = face(22), bold = face(16, 700);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(bold, nullptr);
  struct Line {
    const char* text;
    const HostFont* font;
    uint32_t colour;
  } lines[] = {{"First", big.get(), 0x0000C0}, {"Second", big.get(), 0x0000C0}, {"Third", bold.get(), 0x00A000},
               {"Fourth", bold.get(), 0x00A000}, {"Fifth", big.get(), 0xA00000}};
  int32_t y = 30;
  for (const Line& l : lines) {
    const PixelRect clip{4, y - 24, kWidth - 4, y + 8};
    dc->set_clip(&clip);
    const std::vector<int32_t> offsets = offsets_of(*l.font, l.text);
    dc->draw_glyphs(*l.font, 10, y, l.text, offsets.data(), offsets.size(), l.colour, 0);
    dc->set_clip(nullptr);
    y += 36;
  }
}

TEST(MetafileText, EveryTextInAWindowsMetafileKeepsItsFontAcrossClips) {
  MetafileRecorder recorder("Quillbase");
  clipped_texts(&recorder);
  const Bytes emf = recorder.finish();
  int32_t bounds[4];
  ASSERT_TRUE(emf_bounds(emf.data(), uint32_t(emf.size()), bounds).ok());
  const double at_bounds[6] = {1, 0, 0, 1, double(bounds[0]), double(bounds[1])};
  const QImage direct = render(clipped_texts);
  direct.save(QString(QB_PICTURES_OUT) + "/clipped_text_direct.png");
  for (uint32_t kind : {kMetafilePlaceable, kMetafileWindows}) {
    Bytes file;
    ASSERT_TRUE(metafile_file_from_emf(kind, emf, &file).ok());
    ASSERT_TRUE(wmf_check(file.data(), uint32_t(file.size())).ok());
    const size_t start = kind == kMetafilePlaceable ? 22 : 0;
    if (kind == kMetafilePlaceable) {
      keep("clipped_text.wmf", file);
      const QImage played = render([&](DeviceContext* dc) {
        ASSERT_TRUE(wmf_play(file.data(), uint32_t(file.size()), dc, at_bounds).ok());
      });
      played.save(QString(QB_PICTURES_OUT) + "/clipped_text_played.png");
      EXPECT_EQ(differing(direct, played), 0);
    }
    // Walk the records as a reader does: slots taken lowest first, the
    // selected font and text colour saved and restored with the state.
    struct State {
      int font = -1;
      uint32_t colour = 0;
    } now;
    std::vector<State> saved;
    std::vector<std::string> slots;  // a font's face and height, "" for other tools
    std::vector<std::string> used;
    std::vector<uint32_t> colours;
    auto take = [&](std::string what) {
      size_t i = 0;
      while (i < slots.size() && slots[i] != "-") ++i;
      if (i == slots.size()) slots.emplace_back();
      slots[i] = std::move(what);
    };
    for (const auto& [function, at] : wmf_records(file, start)) {
      const uint8_t* q = file.data() + at + 6;
      if (function == 0x02FB)
        take(std::string(reinterpret_cast<const char*>(q + 18)) + "/" + std::to_string(-int16_t(get_le16(q))));
      else if (function == 0x02FA || function == 0x02FC) take("");
      else if (function == 0x01F0 && get_le16(q) < slots.size()) slots[get_le16(q)] = "-";
      else if (function == 0x012D && get_le16(q) < slots.size() && slots[get_le16(q)].find('/') != std::string::npos)
        now.font = get_le16(q);
      else if (function == 0x0209) now.colour = get_le32(q);
      else if (function == 0x001E) saved.push_back(now);
      else if (function == 0x0127 && !saved.empty()) now = saved.back(), saved.pop_back();
      else if (function == 0x0A32) {
        used.push_back(now.font >= 0 ? slots[size_t(now.font)] : "none");
        colours.push_back(now.colour & 0xFFFFFF);
      }
    }
    const std::vector<std::string> want = {"Nimbus Sans/22", "Nimbus Sans/22", "Nimbus Sans/16", "Nimbus Sans/16",
                                           "Nimbus Sans/22"};
    EXPECT_EQ(used, want) << (kind == kMetafilePlaceable ? "placeable" : "windows");
    // The colours go into the file as the device takes them.
    const std::vector<uint32_t> want_colours = {0x0000C0, 0x0000C0, 0x00A000, 0x00A000, 0xA00000};
    EXPECT_EQ(colours, want_colours);
  }
}

// Damaged font and text records in a Windows metafile draw less and never
// read outside: a font record too short, a text whose advances run past
// the record, an escape too short.
TEST(MetafileText, DamagedWindowsTextRecordsAreSkipped) {
  Bytes w(18, 0);
  auto rec = [&](uint16_t f, std::vector<uint16_t> args) {
    const size_t at = w.size();
    w.resize(at + 6);
    put_le32(w.data() + at, uint32_t(3 + args.size()));
    put_le16(w.data() + at + 4, f);
    for (uint16_t a : args) {
      w.push_back(uint8_t(a));
      w.push_back(uint8_t(a >> 8));
    }
  };
  rec(0x02FB, {uint16_t(-20), 0, 0});                       // too short: no font
  rec(0x02FB, {uint16_t(-20), 0, 0, 0, 400, 0, 0, 0, 0x694E, 0x626D, 0x7375});  // "Nimbus" to the end
  rec(0x012D, {0});
  rec(0x0626, {15, 8, 0x4251});                             // a comment cut short
  rec(0x0A32, {40, 10, 5, 0, 0x6261, 0x6463, 0x0065, 7});   // "abcde", one advance of five
  rec(0x0A32, {60, 10, 0x7FFF, 0});                         // a count past the record
  rec(0, {});
  put_le16(w.data(), 1);
  put_le16(w.data() + 2, 9);
  put_le16(w.data() + 4, 0x300);
  put_le32(w.data() + 6, uint32_t(w.size() / 2));
  put_le16(w.data() + 10, 1);
  ASSERT_TRUE(wmf_check(w.data(), uint32_t(w.size())).ok());
  const QImage played = render([&](DeviceContext* dc) {
    EXPECT_TRUE(wmf_play(w.data(), uint32_t(w.size()), dc, kIdentity).ok());
  });
  EXPECT_EQ(played.width(), kWidth);
}

// Other readers take our files: the enhanced metafile converts with its
// fonts and the mirrored text's turning over, the Windows one with its
// fonts.  Both converters come from scripts/deps.sh (emf2svg, libwmf-bin).
// The Windows one maps a face onto a PostScript font (our sans face onto
// Helvetica) and then needs that font's file; it is given the folder of
// the URW fonts (fonts-urw-base35, also from scripts/deps.sh) rather than
// left to whatever font map the machine may or may not have, and reports
// a face it could not load as Times at normal weight.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How many times each of the svg's font styles occurs, for the failure
// message: "font-family:Times x3, font-weight:normal x3".
std::string font_styles(const std::string& svg) {
  std::map<std::string, int> seen;
  for (const char* key : {"font-family:", "font-weight:", "font-family=\"", "font-weight=\""}) {
    for (size_t at = svg.find(key); at != std::string::npos; at = svg.find(key, at + 1)) {
      const size_t end = svg.find_first_of(";\" ", at + std::strlen(key));
      ++seen[svg.substr(at, end == std::string::npos ? std::string::npos : end - at)];
    }
  }
  std::string out;
  for (const auto& [style, n] : seen) out += (out.empty() ? "" : ", ") + style + " x" + std::to_string(n);
  return out;
}

TEST(MetafileText, OutsideConvertersReadOurText) {
  const char* const kUrwFonts = "/usr/share/fonts/type1/urw-base35";
  ASSERT_EQ(std::system("command -v emf2svg-conv > /dev/null && command -v wmf2svg > /dev/null"), 0)
      << "emf2svg-conv and wmf2svg come from scripts/deps.sh (emf2svg, libwmf-bin)";
  struct stat fonts{};
  ASSERT_EQ(::stat((std::string(kUrwFonts) + "/NimbusSans-Bold.t1").c_str(), &fonts), 0)
      << "the URW fonts come from scripts/deps.sh (fonts-urw-base35)";
  const Bytes emf = record_scene();
  Bytes wmf;
  ASSERT_TRUE(metafile_file_from_emf(kMetafilePlaceable, emf, &wmf).ok());
  const std::string base = std::string(QB_PICTURES_OUT) + "/outside_";
  keep("outside_text.emf", emf);
  keep("outside_text.wmf", wmf);
  ASSERT_EQ(std::system(("emf2svg-conv -i '" + base + "text.emf' -o '" + base + "emf.svg' 2>&1").c_str()), 0);
  // The converter would otherwise also read the machine's own font maps (the
  // one ghostscript installs names no face of ours, and its answer is then
  // Times for every text): empty maps leave it with its built-in names and
  // the fonts of scripts/deps.sh, whatever else the machine has.
  keep("outside_empty.fontmap", {});
  const std::string own_maps =
      " --wmf-sys-fontmap='" + base + "empty.fontmap' --wmf-gs-fontmap='" + base + "empty.fontmap'";
  ASSERT_EQ(std::system(("wmf2svg --wmf-fontdir=" + std::string(kUrwFonts) + own_maps + " '" + base + "text.wmf' -o '" +
                         base + "wmf.svg' 2>&1")
                            .c_str()),
            0);
  const std::string from_emf = read_text(base + "emf.svg"), from_wmf = read_text(base + "wmf.svg");
  EXPECT_NE(from_emf.find("font-family=\"Nimbus Sans\""), std::string::npos) << font_styles(from_emf);
  EXPECT_NE(from_emf.find("font-weight=\"700\""), std::string::npos) << font_styles(from_emf);
  EXPECT_NE(from_emf.find("-1.0000 0.0000 120.0000)"), std::string::npos)
      << "the mirrored text is turned over its baseline at y = 60";
  // Our sans face at both weights, as the converter names them.
  EXPECT_NE(from_wmf.find("font-family:Helvetica"), std::string::npos) << font_styles(from_wmf);
  EXPECT_NE(from_wmf.find("font-weight:bold"), std::string::npos) << font_styles(from_wmf);
  EXPECT_NE(from_wmf.find("font-weight:normal"), std::string::npos) << font_styles(from_wmf);
  EXPECT_NE(from_wmf.find("<text"), std::string::npos);
}

}  // namespace QB_FILE_NS
