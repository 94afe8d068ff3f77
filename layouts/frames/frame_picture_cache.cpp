/*
 * Keeps the converted form of a metafile or film so that repainting an unchanged value does not
 * convert it again. frame_picture_cache comes first: it keys the value and empties the cache if
 * the value differs. The picture_cache functions then work on that cache and must be given the
 * same bytes. Failed metafile conversions are remembered as well.
 */
#include "layouts/frames/frame_picture_cache.h"

#include <memory>

#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "render/metafiles/emf_play.h"
#include "render/films/film_player.h"
#include "render/metafiles/metafile_header.h"
#include "render/images/sprite_area.h"
#include "render/metafiles/wmf_play.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

// FNV-1a over the bytes: the value changed when its key did.  A value of
// over 64 KiB is sampled at 4096 places spread over it (and its first and
// last bytes), so that a playing film's tick does not read the whole film.
uint64_t value_key(int32_t type, const uint8_t* data, size_t length) {
  uint64_t h = 1469598103934665603ull ^ uint64_t(uint32_t(type));
  const auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
  constexpr size_t kWhole = size_t(64) << 10, kSamples = 4096;
  if (length <= kWhole) {
    for (size_t i = 0; i < length; ++i) mix(data[i]);
  } else {
    for (size_t i = 0; i < 256; ++i) mix(data[i]), mix(data[length - 1 - i]);
    // For 1 MiB the stride is 256. Rounding down keeps the last sample, 4095 * stride, inside the
    // data.
    const size_t stride = length / kSamples;
    for (size_t i = 0; i < kSamples; ++i) mix(data[i * stride]);
  }
  return h ^ length;
}

void renew(FramePictureCache* c, uint64_t key, int32_t type, size_t length) {
  if (c->key == key && c->type == type && c->length == length) return;
  // The film is released while its block still exists, and only then is the block freed. Clearing
  // the flags makes the new value convert afresh and a film start at its first frame.
  film_release(&c->film);
  flex_free(&c->film).ignore();
  c->emf.clear();
  c->emf_made = false;
  c->film_shown = false;
  c->key = key;
  c->type = type;
  c->length = length;
}

}  // namespace

FramePictureCache::~FramePictureCache() {
  film_release(&film);
  flex_free(&film).ignore();
}

bool picture_is_metafile(int32_t type) { return type == kValueEmf || type == kValueWmf || type == kValueWmfB; }
bool picture_is_film(int32_t type) { return type == kValueGif || type == kValueFilm || type == kValueFilmB; }

// The result belongs to the frame, or to the caller when the frame is null and local is used, so
// it must not be freed. A frame gets its cache on first use.
FramePictureCache* frame_picture_cache(LayoutFrame* frame, FramePictureCache* local, int32_t type,
                                       const uint8_t* data, size_t length) {
  const uint64_t key = value_key(type, data, length);
  FramePictureCache* c = local;
  if (frame) {
    if (!frame->picture) frame->picture = std::make_shared<FramePictureCache>();
    c = frame->picture.get();
  }
  renew(c, key, type, length);
  return c;
}

bool picture_cache_emf(FramePictureCache* c, const uint8_t* data, size_t length, const uint8_t** emf,
                       uint32_t* emf_length) {
  if (length == 0 || length > UINT32_MAX) return false;
  if (c->type == kValueEmf) {
    if (!c->emf_made) {
      // For an enhanced metafile c->emf is only a mark, one byte if the check passed and empty if
      // not. The pointer handed out is the caller's data and lasts no longer than that.
      c->emf_made = true;
      // Checked once: the player checks again, but a damaged picture is
      // known here and never measured.
      c->emf.assign(emf_check(data, uint32_t(length)).ok() ? 1 : 0, 0);
    }
    if (c->emf.empty()) return false;
    *emf = data;
    *emf_length = uint32_t(length);
    return true;
  }
  if (!c->emf_made) {
    // Set before converting, so a damaged file is tried once and its empty result stands until the
    // value changes.
    c->emf_made = true;
    if (wmf_to_emf(data, uint32_t(length), &c->emf)) c->emf.clear();
  }
  if (c->emf.empty()) return false;
  *emf = c->emf.data();
  *emf_length = uint32_t(c->emf.size());
  return true;
}

bool picture_cache_film_box(FramePictureCache* c, const uint8_t* data, size_t length, int32_t box[4]) {
  if (!picture_is_film(c->type) || length == 0) return false;
  if (film_get_size(c->type, data, 0, int64_t(length), &c->film, box)) return false;
  return box[2] > box[0] && box[3] > box[1];
}

bool picture_cache_film_frame(FramePictureCache* c, const uint8_t* data, size_t length, bool advance,
                              int32_t* command, const uint8_t** area, uint32_t* area_size, bool* changed) {
  *changed = false;
  if (!picture_is_film(c->type) || length == 0) return false;
  // Not playing: the first frame, or the one the film stopped at.
  int32_t still = c->film_shown ? kFilmSame : 1;
  // The caller's command counts only once a frame has been shown. The first call therefore loads
  // frame 1 even when asked to advance, and reports it as changed below.
  int32_t* asked = advance && c->film_shown ? command : &still;
  uint32_t size = 0;
  if (film_load(c->type, data, 0, int64_t(length), asked, &c->film, &size, advance ? changed : nullptr, nullptr))
    return false;
  if (c->film.empty() || film_frame_count(&c->film) < 1 || size == 0) return false;
  if (!c->film_shown) *changed = true;
  // The area handed out lies inside the film's block, so the pointer must not be kept across
  // another load or release.
  c->film_shown = true;
  *area = reinterpret_cast<const uint8_t*>(c->film.bytes()) + film_area_offset();
  *area_size = size;
  return true;
}

const uint8_t* picture_cache_film_sprite(FramePictureCache* c, const uint8_t* data, size_t length, size_t* room) {
  int32_t command = kFilmSame;
  const uint8_t* area = nullptr;
  uint32_t area_size = 0;
  bool changed = false;
  // Advance is false, so painting never moves the film on, and command is only there to fill the
  // parameter.
  if (!picture_cache_film_frame(c, data, length, false, &command, &area, &area_size, &changed)) return nullptr;
  SpriteRef ref;
  ref.area = area;
  ref.name = "frame";
  ref.room = area_size;
  Err e;
  return sprite_find(ref, room, &e);
}

}  // namespace qb::layouts
