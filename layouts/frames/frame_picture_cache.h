// Pictures a frame shows only after a conversion: a Windows metafile is
// played into an enhanced one, and a film (or a GIF, shown as a film) gives
// the sprite of its current film frame through the film player.  What was
// made is kept with the frame (LayoutFrame::picture), keyed by the value's
// type, length and bytes (a large one sampled), and made again when the
// value changes; a paint without a frame (a Draw export, a measure) passes
// a cache of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/base/flex.h"
#include "layouts/layer.h"

namespace qb::layouts {

struct LayoutFrame;

struct FramePictureCache {
  FramePictureCache() = default;
  FramePictureCache(const FramePictureCache&) = delete;
  FramePictureCache& operator=(const FramePictureCache&) = delete;
  ~FramePictureCache();

  uint64_t key = 0;
  int32_t type = 0;
  size_t length = 0;
  bool emf_made = false;
  std::vector<uint8_t> emf;  // the enhanced metafile (empty: damaged)
  FlexAnchor film;           // the film player's block (render/films/film_player.h)
  bool film_shown = false;   // the block holds a frame
};

// The cache for this value: the frame's own (made or renewed as needed), or
// `local` renewed for it when there is no frame.
FramePictureCache* frame_picture_cache(LayoutFrame* frame, FramePictureCache* local, int32_t type,
                                       const uint8_t* data, size_t length);

// Whether the type is a metafile (enhanced, Windows, placeable Windows) or a
// film (GIF, chunked film, bare film).
bool picture_is_metafile(int32_t type);
bool picture_is_film(int32_t type);

// The enhanced metafile of a metafile value: the bytes themselves when they
// are one, else the Windows metafile played into one.  False when damaged.
bool picture_cache_emf(FramePictureCache* cache, const uint8_t* data, size_t length, const uint8_t** emf,
                       uint32_t* emf_length);

// The film's box in Draw units {0, 0, width, height}; false for none.
bool picture_cache_film_box(FramePictureCache* cache, const uint8_t* data, size_t length, int32_t box[4]);

// The film frame to show: its first when nothing is shown yet, else the
// frame shown; with `advance` (a playing film's tick) the next frame by
// `*command` (render/films/film_player.h) once it is due, `*changed` telling
// whether the sprite changed.  *area and *area_size give the sprite area
// holding the sprite "frame".  False when the film shows nothing.
bool picture_cache_film_frame(FramePictureCache* cache, const uint8_t* data, size_t length, bool advance,
                              int32_t* command, const uint8_t** area, uint32_t* area_size, bool* changed);
// The sprite of the film frame shown (as picture_cache_film_frame without
// advancing) and its room in the area; null when the film shows nothing.
const uint8_t* picture_cache_film_sprite(FramePictureCache* cache, const uint8_t* data, size_t length, size_t* room);

}  // namespace qb::layouts
