// Enhanced metafiles that the program records and hands on (clipboard,
// pictures, saved layouts).  The recorder is a device context at 90 pixels
// per inch (half an OS unit a pixel) that writes one group of records per
// drawing operation in the metafile's own byte format: a header record
// (with the bounds of everything drawn), the drawing records, the end record.
//
// What each operation becomes (render/metafiles/emf_play.h plays them back):
//   fill_rect       a solid brush (slot 1), the null pen, RECTANGLE (right
//                   and bottom excluded, as the device's rectangles)
//   draw_line       a pen one pixel wide (slot 2), MOVETOEX, LINETO; a dash
//                   pattern makes it a cosmetic pen with the pattern's
//                   lengths (EXTCREATEPEN), a phase other than 0 a private
//                   comment before the line (below)
//   set_pixel       SETPIXELV
//   fill_path       BEGINPATH .. ENDPATH (moves, lines, POLYBEZIERTO, close
//                   figures; points rounded to pixels), SETPOLYFILLMODE, FILLPATH
//   stroke_path     the same path and a pen of the path pen's width, STROKEPATH;
//                   round or bevel joins, round or square caps and dashes
//                   (whole pixels) make it a geometric pen (EXTCREATEPEN),
//                   a dash offset a private comment before STROKEPATH;
//                   mitre joins record their limit (SETMITERLIMIT, whole
//                   pixels)
//   draw_image(_scaled)  STRETCHDIBITS with a 32-bit bottom-up bitmap whose
//                   top bytes keep the alpha
//   draw_text / draw_glyphs  SETTEXTCOLOR and EXTTEXTOUTA on the baseline
//                   (glyph offsets as character advances); a host font is
//                   named in slot 3 (EXTCREATEFONTINDIRECTW: face, em height,
//                   weight, italic, symbol set, the angle as escapement; a
//                   stretch other than 100 % gives the stretched average
//                   width of a-z and a private comment before the font);
//                   draw_text uses the device font (the desktop's)
//   draw_glyphs_mirrored  the same text between SETWORLDTRANSFORM (the
//                   reflection over the text's baseline) and
//                   MODIFYWORLDTRANSFORM back to the identity; the text
//                   record's graphics mode is then 2 (advanced)
//   set_clip        SELECTCLIPRGN (none), then INTERSECTCLIPRECT
//   set_raster_op   SETROP2
//
// Private comments (COMMENT records: data size 8, a tag, a signed value)
// carry what the format has no field for; other readers skip them, the
// program's player (render/metafiles/emf_play.h) applies them: the dash phase of the
// next stroke in 1/256 pixels, and the stretch in per cent of the next font
// made.
//
// Recorded metafiles are kept in a table and named by 32-bit handles (never
// 0) until deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_context.h"
#include "platform/host_font.h"

inline constexpr int32_t kMetafileResolution = 90;
inline constexpr uint32_t kMetafileComment = 70;
inline constexpr uint32_t kMetafileTagDashPhase = 0x50444251;    // "QBDP"
inline constexpr uint32_t kMetafileTagFontStretch = 0x53464251;  // "QBFS"
// Windows metafiles (render/metafiles/emf_to_wmf.h) carry the same comments in an
// escape record (function 15, the tag and the value), and one more: the
// next text is mirrored over its baseline (there is no world transform).
inline constexpr uint32_t kMetafileTagMirror = 0x524D4251;  // "QBMR"

class MetafileRecorder : public DeviceContext {
 public:
  explicit MetafileRecorder(std::string description);
  int32_t resolution_x() const override { return kMetafileResolution; }
  int32_t resolution_y() const override { return kMetafileResolution; }

  PixelRect clip_box() const override;
  void set_clip(const PixelRect* r) override;
  void set_raster_op(RasterOp op) override;
  void fill_rect(const PixelRect& r, uint32_t colour) override;
  void draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, LineDash* dash = nullptr) override;
  void set_pixel(int32_t x, int32_t y, uint32_t colour) override;
  void draw_image(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* pixels,
                  int32_t stride) override;
  void draw_image_scaled(const PixelRect& dst, int32_t width, int32_t height, const uint32_t* pixels,
                         int32_t stride) override;
  void fill_path(const DevicePath& path, bool even_odd, uint32_t colour) override;
  void stroke_path(const DevicePath& path, const PathPen& pen, uint32_t colour) override;
  void draw_text(int32_t x, int32_t baseline, const char* text, size_t n) override;
  void set_text_colour(uint32_t colour) override;
  void draw_glyphs(const HostFont& font, int32_t x, int32_t y, const char* text, const int32_t* offsets, size_t n,
                   uint32_t colour, int32_t angle) override;
  void draw_glyphs_mirrored(const HostFont& font, int32_t x, int32_t y, const char* text, const int32_t* offsets,
                            size_t n, uint32_t colour, int32_t angle) override;

  // Appends one record (type, then its parameter words); the size is added.
  void add_record(uint32_t type, const std::vector<uint32_t>& params);
  // Ends the metafile and gives its bytes; the recorder is then empty.
  std::vector<uint8_t> finish();

 private:
  void widen(int64_t left, int64_t top, int64_t right, int64_t bottom);  // inclusive
  void use_brush(uint32_t colour);
  void use_null_brush();
  void use_pen(uint32_t colour, int32_t width, const std::vector<uint32_t>& style = {});
  void use_font(const HostFontRequest& font, int32_t angle, int32_t average_width);
  void put_comment(uint32_t tag, int64_t value);
  void use_device_font();
  void use_null_pen();
  void put_path(const DevicePath& path, int32_t box[4]);
  void put_text(int32_t x, int32_t baseline, const char* text, size_t n, const int32_t* advances, int32_t angle,
                bool mirrored);
  void put_glyphs(const HostFont& font, int32_t x, int32_t y, const char* text, const int32_t* offsets, size_t n,
                  uint32_t colour, int32_t angle, bool mirrored);
  void put_image(const PixelRect& dst, int32_t width, int32_t height, const uint32_t* pixels, int32_t stride);

  std::string description_;
  std::vector<uint8_t> records_;
  uint32_t record_count_ = 0;
  int32_t bounds_[4] = {0, 0, -1, -1};
  bool drawn_ = false;
  // The selected tools: -1 none made yet.
  int64_t brush_ = -1, pen_ = -1;
  int32_t pen_width_ = 0;
  std::vector<uint32_t> pen_style_;  // empty: the plain pen
  int32_t mitre_limit_ = 10;         // the device's own
  std::string font_key_;             // the font in slot 3, empty: the device font
  int64_t text_colour_ = -1;
  bool text_set_up_ = false;  // background mode and alignment recorded
  bool clipped_ = false;
  PixelRect clip_{};
};

// The metafile's mix mode ("ROP2") code of a raster operation, and back
// (codes with no operation of their own play as a plain copy).
uint32_t metafile_rop2_code(DeviceContext::RasterOp op);
DeviceContext::RasterOp metafile_raster_op(int32_t rop2);

// Keeps the bytes of a finished metafile; its handle.
uint32_t metafile_store(std::vector<uint8_t> bytes);
// The bytes of a kept metafile, or null.
const std::vector<uint8_t>* metafile_bytes(uint32_t handle);
void metafile_delete(uint32_t handle);
