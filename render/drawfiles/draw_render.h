// Drawing Draw files (render/drawfiles/drawfile_format.h) on the current output under
// a transformation (render/drawfiles/drawfile_transform.h), clipped to a box.
//
// Paths are filled and stroked as device paths (joins, caps, triangle caps,
// dash patterns, the mitre limit of 10 widths plus one, both winding
// rules); a line's width follows the transformation's scale, 0 being the
// thinnest line the device draws.  Text goes through the outline fonts:
// upright text at the transformed sizes, anything rotated, sheared or
// mirrored through the font's matrix; a font the file names but the host
// cannot make is drawn in "Trinity.Medium", and so is a number the font
// table does not name.  Upright text below one point (640 Draw units) takes
// the system-font route, which draws nothing here.  Sprites are plotted to
// fill their boxes, through the whole matrix when they must turn.
//
// Every read is bounded by the object and the data: an object that breaks
// the format's invariants ends the walk (render/drawfiles/drawfile_walk.h).  Data from
// outside should pass the quiet gate first (draw_render_picture does).
//
// One drawing at a time (main thread): the font table and the clip box are
// the renderer's own state.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "render/drawfiles/drawfile_format.h"
#include "render/drawfiles/drawfile_transform.h"

// The whole drawing of a file, or of the objects from `start` to `end`
// (offsets; 0 and 0 mean the whole file).  `clip_os` is the box to draw in,
// OS units of the output (x0, y0, x1, y1), or null for everything.  The
// clip box is taken back through the inverse transformation, so that
// objects wholly outside it are passed over.
Err draw_render(const uint8_t* file, uint32_t size, uint32_t start, uint32_t end, const DrawTransform& t,
                const int32_t* clip_os);

// Outside data: passes the quiet gate (render/drawfiles/drawcheck.h) first; a file it
// refuses draws nothing and answers false.
bool draw_render_picture(const uint8_t* file, uint32_t size, const DrawTransform& t, const int32_t* clip_os,
                         Err* error);

// The parts of draw_render, for the border painter: the font table of the
// file read and the clip box opened to the whole plane; the objects walked;
// the end of the drawing.
void draw_render_prepare(const uint8_t* file, uint32_t size);
// Draws the objects from `start` to `end` of the file given to prepare (a
// start below 40 means 40; an end below the start or beyond the size means
// the size).  The first error ends the walk and is answered.
Err draw_render_objects(const uint8_t* file, uint32_t size, uint32_t start, uint32_t end, const DrawTransform& t);
void draw_render_finish();
// Restricts the walk to objects overlapping `box` (Draw units before the
// transformation).
void draw_render_set_clip(const DrawBox& box);

// The box holding the four corners of `box` under `t` (the picture's box
// on the output, before any translation of the output's own).
DrawBox draw_box_through(const DrawBox& box, const DrawTransform& t);

// Whether two boxes overlap; boxes touching at an edge do.
bool draw_box_overlap(const DrawBox& a, const DrawBox& b);

// The clip box in the file's Draw units for an OS-unit box of the output
// under `t`: its corners through the inverse transformation (the whole
// plane when the transformation has no inverse).
DrawBox draw_clip_through_inverse(const int32_t clip_os[4], const DrawTransform& t);
