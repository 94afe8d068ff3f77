/*
 * Makes a host font for a requested face and works out in advance, for each byte code, which glyph
 * draws it and how many whole pixels it advances. A request goes through make_qfont, is refused if
 * the host would substitute another family, and otherwise becomes a QtHostFont whose constructor
 * fills the tables. Bytes are read as Latin-1 or, for a symbol font, through the two Symbol
 * tables. The Qt application must exist before fonts are used, so both public entry points that
 * look fonts up call qt_application first.
 */
#include "platform/qt/host_font_qt.h"

#include <QFontInfo>

#include <algorithm>
#include <cmath>

#include "platform/qt/application.h"
#include "platform/qt/window_system_qt.h"
#include "platform/qt/latin1.h"

namespace {

// The Symbol encoding: the character of each byte from 32 to 126 and from
// 160 to 254 (0 where the encoding has none).
constexpr char16_t kSymbolLow[95] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B,
    0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7,
    0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B,
    0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,
    0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C};
// Indexed by the byte less 160. The 0 at byte 240 makes that code draw nothing.
constexpr char16_t kSymbolHigh[95] = {
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194,
    0x2190, 0x2191, 0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118,
    0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4,
    0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA, 0x0000, 0x232A, 0x222B, 0x2320,
    0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD};

// The character a byte stands for; 0 for one that draws nothing (the
// control characters of both encodings).
char16_t character_of(unsigned char c, bool symbol) {
  // In the Symbol encoding byte 0x61 is entry 65 of the low table, U+03B1 (alpha), and 0xA5 is
  // entry 5 of the high one, U+221E (infinity). Byte 0xFF would be entry 95, one past the end, so
  // it is tested apart. A Latin-1 byte is its own Unicode value.
  if (c < 32 || (c >= 0x7F && c < 0xA0)) return 0;
  if (!symbol) return c;
  if (c < 0x7F) return kSymbolLow[c - 32];
  return c == 0xFF ? 0 : kSymbolHigh[c - 0xA0];
}

// Gives 0, the font's missing-glyph index, when the lookup fails, so callers need only one test.
quint32 glyph_of(const QRawFont& raw, char16_t c) {
  const QChar qc(c);
  quint32 glyph = 0;
  int count = 1;
  return raw.glyphIndexesForChars(&qc, 1, &glyph, &count) && count == 1 ? glyph : 0;
}

QFont make_qfont(const HostFontRequest& r) {
  QFont f(qt_from_latin1(r.face.c_str()));
  // Size, stretch and weight are held within the ranges QFont accepts. Kerning is off because
  // advances are kept for single characters, and font merging is off so that Qt takes no missing
  // character from another font.
  f.setPixelSize(std::max(1, r.pixel_height));
  f.setStretch(std::clamp(r.stretch, 1, 4000));
  f.setWeight(static_cast<QFont::Weight>(std::clamp(r.weight, 1, 1000)));
  f.setItalic(r.italic);
  f.setKerning(false);
  f.setStyleStrategy(QFont::NoFontMerging);
  return f;
}

}  // namespace

// Qt may add the foundry to a family's name to tell like-named ones apart: "Courier [foundry]"
// becomes "Courier".
QString qt_bare_family(const QString& family) {
  const qsizetype bracket = family.indexOf(QLatin1String(" ["));
  return bracket < 0 ? family : family.left(bracket);
}

QtHostFont::QtHostFont(const QFont& font, const QRawFont& raw, std::string family, bool symbol)
    : font_(font), raw_(raw), family_(std::move(family)) {
  ascent_ = static_cast<int32_t>(std::lround(raw_.ascent()));
  descent_ = static_cast<int32_t>(std::lround(raw_.descent()));
  for (int c = 0; c < kCodes; ++c) {
    const char16_t ch = character_of(static_cast<unsigned char>(c), symbol);
    // A code without a character or a glyph is skipped and keeps the initial values of its table
    // entries.
    if (ch == 0) continue;
    quint32 glyph = glyph_of(raw_, ch);
    // A font with a symbol character map of its own has the Symbol
    // encoding's glyphs at the bytes themselves.
    if (glyph == 0 && symbol) glyph = glyph_of(raw_, static_cast<char16_t>(c));
    if (glyph == 0) continue;
    QPointF advance;
    raw_.advancesForGlyphIndexes(&glyph, &advance, 1);
    glyphs_[c] = glyph;
    // Each advance is rounded by itself, so 6.5 pixels count as 7.
    advances_[c] = static_cast<int32_t>(std::lround(advance.x()));
  }
}

// Null means that this host has no such font: an empty face, a height of 0 or less, a substituted
// family or an unusable raw font.
std::unique_ptr<HostFont> qt_host_font_create(const HostFontRequest& request) {
  if (request.face.empty() || request.pixel_height <= 0) return nullptr;
  qt_application();  // fonts need the application
  const QFont font = make_qfont(request);
  // QFontInfo tells the family the host really chose, where the QFont itself would only repeat the
  // name asked for.
  const QString got = qt_bare_family(QFontInfo(font).family());
  // The host would draw another face in place of one it lacks: that is no
  // font of the face asked for.
  if (got.compare(qt_from_latin1(request.face.c_str()), Qt::CaseInsensitive) != 0) return nullptr;
  const QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid()) return nullptr;
  auto made = std::make_unique<QtHostFont>(font, raw, got.toStdString(), request.symbol);
  made->set_request(request);
  return made;
}

// Here a substitute is the answer wanted, not a failure: the result is the family the host would
// use for the face, whether or not it has that face.
std::string host_font_family_for(const char* face) {
  qt_application();
  return qt_bare_family(QFontInfo(QFont(qt_from_latin1(face))).family()).toStdString();
}
