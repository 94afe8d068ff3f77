// Host fonts on Qt: a QFont by pixel size, with the glyph of each byte and
// its advance rounded to whole pixels, read once through QRawFont.
#pragma once

#include <QFont>
#include <QRawFont>

#include <array>
#include <string>

#include "platform/host_font.h"

class QtHostFont : public HostFont {
 public:
  QtHostFont(const QFont& font, const QRawFont& raw, std::string family, bool symbol);

  const std::string& family() const override { return family_; }
  int32_t ascent() const override { return ascent_; }
  int32_t descent() const override { return descent_; }
  const int32_t* advances() const override { return advances_.data(); }

  const QRawFont& raw() const { return raw_; }
  // The glyph of a byte (0 for a byte that draws nothing).
  quint32 glyph(unsigned char c) const { return glyphs_[c]; }

 private:
  QFont font_;
  QRawFont raw_;
  std::string family_;
  int32_t ascent_ = 0, descent_ = 0;
  std::array<quint32, kCodes> glyphs_{};
  std::array<int32_t, kCodes> advances_{};
};

// The family without the foundry that fontconfig adds ("Nimbus Sans [urw]").
QString qt_bare_family(const QString& family);
