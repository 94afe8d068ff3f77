// Fonts of the host: a face at a pixel size, and the advance of each
// character in whole device pixels.
//
// The drawing layer measures text by adding these advances and draws each
// glyph exactly where the sum puts it (DeviceContext::draw_glyphs), so a
// string is always as wide as its parts and text wraps where it is drawn.
// There is no kerning.  Implemented on Qt (platform/qt), reached through
// platform/window_system_calls.h: without a window system no font is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct HostFontRequest {
  std::string face;          // family name, such as "Nimbus Sans"
  int32_t pixel_height = 0;  // em height in device pixels
  int32_t stretch = 100;     // width in per cent of the face's own (1 to 4000)
  int32_t weight = 400;      // 100 thin, 400 normal, 700 bold, 900 black
  bool italic = false;
  // The bytes are in the Symbol encoding (Greek letters and mathematical
  // signs where Latin-1 has letters), not in Latin-1.
  bool symbol = false;
};

class HostFont {
 public:
  static constexpr int kCodes = 256;
  virtual ~HostFont() = default;
  // The family the host found for the face.
  virtual const std::string& family() const = 0;
  // Pixels above and below the baseline.
  virtual int32_t ascent() const = 0;
  virtual int32_t descent() const = 0;
  // The advance of each byte, in whole pixels: 0 for control characters,
  // which draw nothing.
  virtual const int32_t* advances() const = 0;
  // What the font was made from (recorded metafiles name the font by it).
  const HostFontRequest& request() const { return request_; }
  void set_request(const HostFontRequest& request) { request_ = request; }

 private:
  HostFontRequest request_;
};

// Null when the host has no face of that family (it would draw another in
// its place), or the request cannot be met.
std::unique_ptr<HostFont> host_font_create(const HostFontRequest& request);

// The family the host would draw for a face (for messages and tests).
std::string host_font_family_for(const char* face);
