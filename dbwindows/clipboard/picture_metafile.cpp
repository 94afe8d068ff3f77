#include "dbwindows/clipboard/picture_metafile.h"

#include <algorithm>

#include "desktop/core/coords.h"
#include "host/files/filetype.h"
#include "platform/metafile.h"
#include "render/images/bmp_image.h"
#include "render/images/bmp_plot.h"
#include "render/drawfiles/draw_render.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_format.h"
#include "render/fonts/fontbatch.h"
#include "render/films/gif_still.h"
#include "render/graphics/graphics.h"
#include "render/images/jpeg_picture.h"
#include "render/metafiles/emf_play.h"
#include "render/images/sprite_area.h"
#include "render/images/sprites.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The largest side drawn, in OS units: beyond it a picture is no picture
// here (the recorder's coordinates stay far inside 32 bits).
constexpr int64_t kLargest = int64_t(1) << 22;

bool sized(int64_t w, int64_t h, int32_t box[4]) {
  if (w <= 0 || h <= 0 || w > kLargest || h > kLargest) return false;
  box[0] = box[1] = 0;
  box[2] = int32_t(w);
  box[3] = int32_t(h);
  return true;
}

// The first sprite of a sprite file (an area without its size word).
bool first_sprite(const uint8_t* data, size_t length, const uint8_t** sprite, size_t* room, SpriteInfo* info) {
  if (length < 16) return false;
  const uint32_t count = le32(data), first = le32(data + 4);
  if (count == 0 || first < 16 || size_t(first) - 4 >= length) return false;
  *sprite = data + (first - 4);
  *room = length - (first - 4);
  return sprite_check(*sprite, *room, info);
}

// Plots the picture with its bottom-left corner at the origin; `box` is
// its OS-unit box.  False when the data is no picture of the type.
bool plot(int32_t type, const uint8_t* data, size_t length, int32_t box[4], Err* error) {
  switch (type) {
    case kFileTypeDraw: {
      if (length < draw::kHeaderSize || length > UINT32_MAX || !drawcheck_gate(data, uint32_t(length))) return false;
      const int64_t x0 = int32_t(le32(data + 24)), y0 = int32_t(le32(data + 28));
      const int64_t x1 = int32_t(le32(data + 32)), y1 = int32_t(le32(data + 36));
      if (x0 <= INT32_MIN || y0 <= INT32_MIN) return false;  // no offset brings it to the origin
      if (!sized((x1 - x0 + 255) / 256, (y1 - y0 + 255) / 256, box)) return false;
      DrawTransform t;
      t.e = int32_t(-x0);
      t.f = int32_t(-y0);
      draw_render_picture(data, uint32_t(length), t, box, error);
      return true;
    }
    case kFileTypeSprite: {
      const uint8_t* sprite = nullptr;
      size_t room = 0;
      SpriteInfo info;
      if (!first_sprite(data, length, &sprite, &room, &info)) return false;
      if (!sized(int64_t(info.width) << info.xeig, int64_t(info.height) << info.yeig, box)) return false;
      SpriteRef ref;
      ref.sprite = sprite;
      ref.room = room;
      *error = sprite_plot_scaled(ref, kSpritePlotMasked, 0, 0, nullptr);
      return true;
    }
    case kFileTypeBmp: {
      int32_t w = 0, h = 0;
      if (!bmp_read_size(data, length, &w, &h) || !sized(int64_t(w) * 2, int64_t(h) * 2, box)) return false;
      *error = bmp_plot_box(data, length, box);
      return true;
    }
    case kFileTypeJpeg: {
      int32_t w = 0, h = 0;  // Draw units
      jpeg_read_size(data, length, &w, &h);
      if (!sized(w / 256, h / 256, box)) return false;
      *error = jpeg_plot_box(data, length, box);
      return true;
    }
    case kFileTypeGif: {
      GifStill f;
      if (!gif_first_frame(data, length, &f) || !sized(int64_t(f.width) * 2, int64_t(f.height) * 2, box))
        return false;
      MetafileRecorder* recorder = metafile_recorder();
      if (!recorder) return false;
      const PixelRect r = os_box_to_device(box[0], box[1], box[2], box[3]);
      recorder->draw_image(r.left, r.top, int32_t(f.width), int32_t(f.height), f.argb.data(), int32_t(f.width));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool picture_metafile_type(int32_t type) {
  return type == kFileTypeDraw || type == kFileTypeSprite || type == kFileTypeBmp || type == kFileTypeJpeg ||
         type == kFileTypeGif;
}

Err picture_record_metafile(int32_t type, const uint8_t* data, size_t length, std::vector<uint8_t>* emf) {
  emf->clear();
  if (!picture_metafile_type(type)) return err_bad_type(type);
  if (!data || length == 0) return err_make(1, "ErMfEmpty");
  const OutputState saved = output_state();
  if (!metafile_begin()) return err_make(1, "ErMfEmpty");
  graphics_reset();
  fontbatch_release();
  int32_t box[4] = {};
  Err e;
  bool drawn = false;
  // The clip reaches past the picture so that nothing of it is cut; what
  // was drawn sets the metafile's bounds.
  if (bbc_set_clip(-int32_t(kLargest), -int32_t(kLargest), int32_t(kLargest), int32_t(kLargest)).ok())
    drawn = plot(type, data, length, box, &e);
  fontbatch_release();
  const uint32_t handle = metafile_end();
  output_state() = saved;
  graphics_reset();
  const std::vector<uint8_t>* bytes = metafile_bytes(handle);
  // A recording of no drawing has empty bounds.
  int32_t bounds[4] = {0, 0, -1, -1};
  if (bytes && e.ok() && drawn && emf_bounds(bytes->data(), uint32_t(bytes->size()), bounds).ok() &&
      bounds[0] <= bounds[2] && bounds[1] <= bounds[3])
    *emf = *bytes;
  metafile_delete(handle);
  QB_TRY(e);
  if (emf->empty()) return err_make(1, "ErMfEmpty");
  return Err();
}

}  // namespace qb::dbwindows
