// Playing films: film files (&D6A bare, &C2A chunked, render/films/film_file.h)
// and GIF files (&695, made into films by render/films/film_builder.h).
//
// The caller owns one block per film shown: the player's state, then a
// sprite area of one sprite, "frame", into which each call decodes the
// frame it picks from a play command and the clock.  The caller plots that
// sprite (render/images/sprites.h).  The block starts empty; changing the file
// starts the film again; film_release frees what the player holds when the
// block's owner goes.
//
// Play commands: a frame number (from 1), or -1 the next frame, -2 the
// previous one, -3 the same one.  A film's play mode turns the command for
// the next call: at the last frame going forwards, mode 1 and 3 turn back
// (-2) and mode 2 stops (-3); at frame 1 going backwards, mode 1 turns
// forwards (-1) and modes 2 and 3 stop; mode 0 (and GIF films) loop.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"

inline constexpr int32_t kFilmNext = -1, kFilmPrevious = -2, kFilmSame = -3;

// Where the sprite area lies in the caller's block.
uint32_t film_area_offset();

// Shows a frame of the film in `file` from `start` to `end`.  `*command` is
// the play command, and on return the command for the next call.  With
// `changed` the player advances when the next frame is due (answering at
// once, unchanged, before then) and tells whether the sprite changed; without
// it the chosen frame is shown and the play position left where it was.
// `*area_size` is the sprite area's size word; `has_mask`, when given, tells
// whether the frame sprite has a mask that the frame filled.  Other file
// types, or an empty range (or one starting before the data), show nothing
// and set the command to 1.
// Errors: "BadFilm1", "BadFilm2", "ErFilm1", "ErFilm2", "NoMode", a GIF
// reader's message, "flex2"; the frame shown stays as it was.
Err film_load(int type, const uint8_t* file, int64_t start, int64_t end, int32_t* command, FlexAnchor* block,
              uint32_t* area_size, bool* changed, bool* has_mask);

// The picture's box in Draw units: {0, 0, width, height} (an empty box for
// a film without its film chunk).  GIF films are loaded into the block.
Err film_get_size(int type, const uint8_t* file, int64_t start, int64_t end, FlexAnchor* block, int32_t box[4]);

// The number of frames of the film the block plays (0 before it starts).
int32_t film_frame_count(const FlexAnchor* block);

// Frees the GIF film the player holds (the block itself stays the caller's).
void film_release(FlexAnchor* block);

// Makes the block's sprite area at `offset`: one sprite `name` of
// `width` x `height` OS units from `left`, in `mode` (an old mode number
// when one has that depth and those eigen factors), with a palette up to 8
// bits a pixel and a solid mask when asked.  `*exponent` is the log2 bits
// a pixel.  The block grows to hold it.
Err film_frame_sprite(FlexAnchor* block, uint32_t offset, const char* name, int32_t left, int32_t width, int32_t height,
                      int32_t mode, bool mask, int32_t* exponent);
