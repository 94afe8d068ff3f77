#include "render/films/film_player.h"

#include <cstring>
#include <vector>

#include "host/base/bytes.h"
#include "platform/clock.h"
#include "render/images/colour_map.h"
#include "render/graphics/colour_tables.h"
#include "render/films/film_acef.h"
#include "render/films/film_builder.h"
#include "render/films/film_file.h"
#include "render/films/film_message.h"
#include "render/graphics/modevars.h"
#include "render/images/sprite_area.h"

namespace {

constexpr const char* kSpriteName = "frame";
constexpr uint32_t kDefaultFrameMs = 80;
constexpr int64_t kMaxFrameBlock = int64_t{1} << 28;

// The player's state at the start of the caller's block (the block moves:
// the state is copied in and out, never pointed into).  The sprite area
// follows at film_area_offset().
struct PlayerState {
  const uint8_t* file = nullptr;  // the data being played (its identity)
  int64_t start = 0, end = 0;
  int32_t frame = -1;  // the play position: the frame last played; -1 none
  int32_t shown = -1;  // the frame the sprite holds; -1 none
  int32_t frames = 0;
  FilmPosition position;  // ACEF films: what the decoder reached (the shown frame)
  uint32_t frame_ms = kDefaultFrameMs;
  uint32_t due = 0;  // tick when the next frame is due
  int32_t exponent = 3;
  int32_t play_mode = 0;
  int type = 0;
  Film* gif = nullptr;
  const SharedPalette* palette_given = nullptr;  // GIF films
  bool palette_set = false;                       // ACEF films: once per film
  bool masked = false;
};

constexpr uint32_t kAreaOffset = (sizeof(PlayerState) + 7) & ~7u;

PlayerState read_state(const FlexAnchor* block) {
  PlayerState s;
  std::memcpy(&s, block->bytes(), sizeof s);
  return s;
}

void write_state(FlexAnchor* block, const PlayerState& s) { std::memcpy(block->bytes(), &s, sizeof s); }

uint8_t* area_of(FlexAnchor* block) { return reinterpret_cast<uint8_t*>(block->bytes()) + kAreaOffset; }

// The frame sprite inside the block.
struct FrameSprite {
  uint8_t* sprite = nullptr;
  SpriteInfo info;
};

Err frame_sprite(FlexAnchor* block, FrameSprite* out) {
  uint8_t* area = area_of(block);
  SpriteRef ref;
  ref.area = area;
  ref.name = kSpriteName;
  ref.room = static_cast<size_t>(flex_size(block)) - kAreaOffset;
  const uint8_t* s = nullptr;
  size_t room = 0;
  QB_TRY(sprite_find_checked(ref, &s, &room, &out->info));
  out->sprite = const_cast<uint8_t*>(s);
  return Err();
}

struct AcefParts {
  FilmChunk acef, rate, fade, pale;
  AcefHeader header{};
};

Err acef_parts(const PlayerState& s, AcefParts* p) {
  QB_TRY(film_acef_find(s.type, s.file, s.start, s.end, &p->acef));
  QB_TRY(acef_header_read(s.file, p->acef, &p->header));
  QB_TRY(film_chunk_find(s.type, s.file, s.start, s.end, "RATE", &p->rate));
  QB_TRY(film_chunk_find(s.type, s.file, s.start, s.end, "FADE", &p->fade));
  return film_chunk_find(s.type, s.file, s.start, s.end, "PALE", &p->pale);
}

// Loads a GIF into a film: as it is, or failing that reduced to the RISC OS
// 256 colours.
Err gif_film(const uint8_t* file, int64_t start, int64_t end, Film** out) {
  const size_t length = static_cast<size_t>(end - start);
  builder_error_clear();
  *out = film_from_picture(file + start, length, nullptr);
  if (!*out) {
    builder_error_clear();
    *out = film_from_picture(file + start, length, colour_map_riscos256());
  }
  if (!*out) return builder_message_error("BadFilm2");
  return Err();
}

// Starts the film in the block: the state, and the frame sprite.
Err start(int type, const uint8_t* file, int64_t start_at, int64_t end, FlexAnchor* block) {
  if (block->empty() || flex_size(block) < long(kAreaOffset)) {
    film_release(block);
    QB_TRY(flex_extend(block, kAreaOffset));
    write_state(block, PlayerState{});
  }
  PlayerState s = read_state(block);
  if (s.gif) film_free(&s.gif);
  // The file becomes the block's only once its sprite is made: a start that
  // fails leaves a block that the next call starts again (and that holds no
  // sprite area to be read).
  s = PlayerState{};
  s.start = start_at;
  s.end = end;
  s.type = type;
  write_state(block, s);
  QB_TRY(flex_extend(block, kAreaOffset));  // the old sprite goes
  if (type == kFiletypeGif) {
    Film* film = nullptr;
    QB_TRY(gif_film(file, start_at, end, &film));
    s.gif = film;
    s.frames = static_cast<int32_t>(film->frame_count);
    s.masked = film->frame_count > 0 && film->frames[0].mask != nullptr;
    write_state(block, s);
    QB_TRY(film_frame_sprite(block, kAreaOffset, kSpriteName, 0, int32_t(film->width) * 2, int32_t(film->height) * 2,
                             28, s.masked, &s.exponent));
  } else {
    AcefParts p;
    PlayerState with_file = s;
    with_file.file = file;
    QB_TRY(acef_parts(with_file, &p));
    QB_TRY(film_count_frames(file, p.acef, p.header, &s.frames));
    QB_TRY(film_rate_ms(file, p.rate, &s.frame_ms));
    s.play_mode = p.header.play_mode();
    QB_TRY(film_frame_sprite(block, kAreaOffset, kSpriteName, 0, int32_t(p.header.width), int32_t(p.header.height),
                             int32_t(p.header.mode), false, &s.exponent));
  }
  s.file = file;
  s.due = clock_tick_ms();
  write_state(block, s);
  return Err();
}

// The frame a command picks, and the command for the next call.
int32_t choose(const PlayerState& s, int32_t* command) {
  int32_t n;
  bool forwards = true;
  if (s.frame < 1 && *command >= 1) {
    // A frame asked for by number is shown even before any has played, so
    // that a film shown without playing (printed, sized) can show any frame.
    n = *command > s.frames ? s.frames : *command;
  } else if (s.frame < 1) {
    n = 1;
  } else if (*command == kFilmSame) {
    n = s.frame;
  } else if (*command == kFilmNext) {
    n = s.frame >= s.frames ? 1 : s.frame + 1;
  } else if (*command == kFilmPrevious) {
    n = s.frame <= 1 ? s.frames : s.frame - 1;
    forwards = false;
  } else {
    n = *command < 1 ? 1 : (*command > s.frames ? s.frames : *command);
    forwards = n >= s.frame;
  }
  if (forwards && n == s.frames && *command != kFilmSame) {
    if (s.play_mode == 1 || s.play_mode == 3) *command = kFilmPrevious;
    if (s.play_mode == 2) *command = kFilmSame;
  } else if (!forwards && n == 1) {
    if (s.play_mode == 1) *command = kFilmNext;
    if (s.play_mode == 2 || s.play_mode == 3) *command = kFilmSame;
  }
  return n;
}

Err set_palette(FlexAnchor* block, const uint32_t* words, uint32_t count) {
  uint32_t table[256] = {};
  std::memcpy(table, words, sizeof(uint32_t) * (count > 256 ? 256 : count));
  return sprite_set_palette(area_of(block), kSpriteName, table);
}

Err show_gif_frame(FlexAnchor* block, PlayerState* s, int32_t n, bool* has_mask) {
  const FilmFrame& f = s->gif->frames[n - 1];
  if (f.palette && f.palette != s->palette_given) {
    QB_TRY(set_palette(block, f.palette->entries(), f.palette->count()));
    s->palette_given = f.palette;
  }
  FrameSprite fs;
  QB_TRY(frame_sprite(block, &fs));
  const uint32_t w = s->gif->width, h = s->gif->height;
  if (!frame_expand_rows(f.pixels, f.pixels_length, w, h, fs.sprite + fs.info.image)) return builder_message_error("BadFilm2");
  if (fs.info.has_mask()) {
    uint8_t* mask = fs.sprite + fs.info.mask;
    if (f.mask) {
      if (!frame_expand_rows(f.mask, f.mask_length, w, h, mask)) return builder_message_error("BadFilm2");
      if (has_mask) *has_mask = true;
    } else {
      std::memset(mask, 0xFF, fs.info.mask_bytes());
    }
  }
  return Err();
}

Err show_acef_frame(FlexAnchor* block, PlayerState* s, int32_t n) {
  AcefParts p;
  QB_TRY(acef_parts(*s, &p));
  FrameSprite fs;
  QB_TRY(frame_sprite(block, &fs));
  if (!s->palette_set && s->exponent <= 3) {
    uint32_t table[256] = {};
    int32_t log2bpp = 0, count = 0;
    palette_colours(int32_t(p.header.mode), true, &log2bpp, &count);
    if (p.pale.found()) {
      QB_TRY(film_pale_palette(s->file, p.pale, uint32_t(count), table));
    } else {
      // The mode's own colours; an 8-bit mode takes the 256 of the tint rule.
      colour_table_build(s->exponent, nullptr, count > 16 ? 16 : count, table);
    }
    QB_TRY(sprite_set_palette(area_of(block), kSpriteName, table));
    s->palette_set = true;
    QB_TRY(frame_sprite(block, &fs));
  }
  const uint64_t row_bytes = uint64_t{fs.info.words} * 4;
  const uint64_t used = (uint64_t{fs.info.first_bit} + (uint64_t(fs.info.width) << fs.info.log2bpp) + 7) / 8;
  const FilmCanvas canvas{fs.sprite + fs.info.image, row_bytes, used, uint64_t(fs.info.height)};
  return film_seek(s->file, p.acef, p.header, n, &s->position, canvas, fs.info.size, nullptr);
}

}  // namespace

uint32_t film_area_offset() { return kAreaOffset; }

Err film_frame_sprite(FlexAnchor* block, uint32_t offset, const char* name, int32_t left, int32_t width, int32_t height,
                      int32_t mode, bool mask, int32_t* exponent) {
  const int32_t xeig = bbc_modevar(mode, 4), yeig = bbc_modevar(mode, 5), log2bpp = bbc_modevar(mode, 9);
  const int32_t log2bpc = bbc_modevar(mode, 10);
  if (xeig < 0 || xeig > 3 || yeig < 0 || yeig > 3 || log2bpp < 0 || log2bpp > 5) return err_make(1, "NoMode");
  *exponent = log2bpp;
  const int64_t px = (int64_t{width} >> xeig) - (int64_t{left} >> xeig), rows = int64_t{height} >> yeig;
  if (px < 1 || rows < 1 || px > spr::kMaxSide || rows > spr::kMaxSide) return err_make(1, "SprTooBig");
  const int64_t row_bytes = 4 * (((px << log2bpc) + 31) >> 5);
  const int64_t palette = log2bpp <= 3 ? 8 * (int64_t{1} << (1 << log2bpp)) : 0;
  const int64_t image = rows * row_bytes;
  const int64_t size = 16 + 44 + palette + image * (mask ? 2 : 1);
  // A frame of over 256 MiB fails as out of memory rather than asking for it.
  if (size + offset > kMaxFrameBlock) return err_make(1, "flex2");
  QB_TRY(flex_extend(block, long(offset) + long(size)));
  uint8_t* area = reinterpret_cast<uint8_t*>(block->bytes()) + offset;
  put_le32(area, uint32_t(size));
  put_le32(area + 4, 0);
  put_le32(area + 8, 16);
  put_le32(area + 12, 16);
  int32_t sprite_mode = mode;
  if (log2bpp <= 3) {
    int32_t old = 0;
    if (sprite_mode_for(log2bpp, 0, xeig, yeig, &old).ok()) sprite_mode = old;
  }
  QB_TRY(sprite_create(area, name, log2bpp <= 3 ? 2 : 0, int32_t(px), int32_t(rows), sprite_mode));
  if (mask) QB_TRY(sprite_create_mask(area, name));
  return Err();
}

Err film_load(int type, const uint8_t* file, int64_t start_at, int64_t end, int32_t* command, FlexAnchor* block,
              uint32_t* area_size, bool* changed, bool* has_mask) {
  if (changed) *changed = false;
  if (has_mask) *has_mask = false;
  if ((type != kFiletypeFilm && type != kFiletypeChunkedFilm && type != kFiletypeGif) || !file || start_at < 0 ||
      end <= start_at) {
    *command = 1;
    return Err();
  }
  bool fresh = block->empty() || flex_size(block) < long(kAreaOffset);
  if (!fresh) {
    const PlayerState s = read_state(block);
    fresh = s.file != file || s.start != start_at || s.end != end || s.type != type;
  }
  if (fresh) QB_TRY(start(type, file, start_at, end, block));
  PlayerState s = read_state(block);
  *area_size = get_le32(area_of(block));
  const uint32_t now = clock_tick_ms();
  if (changed && s.frame >= 1 && int32_t(now - s.due) < 0) return Err();  // not due yet
  if (s.frames < 1) return Err();
  const PlayerState before = s;
  const int32_t n = choose(s, command);
  if (changed) {
    int64_t ms = s.frame_ms;
    if (s.gif) {
      ms = int64_t{s.gif->frames[n - 1].delay} * 10;
    } else {
      AcefParts p;
      QB_TRY(acef_parts(s, &p));
      int64_t extra = 0;
      QB_TRY(film_fade_extra_ms(file, p.fade, n, &extra));
      ms += extra;
    }
    s.due += uint32_t(ms);
    if (int32_t(now - s.due) > 0) s.due = now;
  }
  if (n != s.shown) {
    Err e = s.gif ? show_gif_frame(block, &s, n, has_mask) : show_acef_frame(block, &s, n);
    if (e) {
      // The play position stays; what the sprite holds is not known now,
      // so the next call decodes afresh.
      PlayerState kept = before;
      kept.shown = -1;
      kept.position = FilmPosition{};
      kept.palette_given = s.palette_given;
      kept.palette_set = s.palette_set;
      write_state(block, kept);
      return e;
    }
    s.shown = n;
    if (changed) *changed = true;
  } else if (has_mask && s.masked) {
    *has_mask = true;
  }
  // Shown without playing: the play position is left where it was.
  s.frame = changed ? n : before.frame;
  write_state(block, s);
  *area_size = get_le32(area_of(block));
  return Err();
}

Err film_get_size(int type, const uint8_t* file, int64_t start_at, int64_t end, FlexAnchor* block, int32_t box[4]) {
  box[0] = box[1] = box[2] = box[3] = 0;
  if (type == kFiletypeGif) {
    int32_t command = kFilmSame;
    uint32_t size = 0;
    QB_TRY(film_load(type, file, start_at, end, &command, block, &size, nullptr, nullptr));
    if (block->empty()) return Err();
    const PlayerState s = read_state(block);
    if (s.gif) {
      box[2] = int32_t(s.gif->width) * 512;
      box[3] = int32_t(s.gif->height) * 512;
    }
    return Err();
  }
  FilmChunk acef;
  if (film_chunk_find(type, file, start_at, end, "ACEF", &acef) || !acef.found()) return Err();
  AcefHeader header;
  QB_TRY(acef_header_read(file, acef, &header));
  box[2] = int32_t(std::min<int64_t>(int64_t{header.width} * 256, 0x7FFFFFFF));
  box[3] = int32_t(std::min<int64_t>(int64_t{header.height} * 256, 0x7FFFFFFF));
  return Err();
}

int32_t film_frame_count(const FlexAnchor* block) {
  if (block->empty() || flex_size(block) < long(kAreaOffset)) return 0;
  const PlayerState s = read_state(block);
  return s.file ? s.frames : 0;
}

void film_release(FlexAnchor* block) {
  if (block->empty() || flex_size(block) < long(kAreaOffset)) return;
  PlayerState s = read_state(block);
  if (s.gif) film_free(&s.gif);
  s.palette_given = nullptr;
  s.file = nullptr;  // the next call starts again
  write_state(block, s);
}
