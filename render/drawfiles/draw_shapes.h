// Ready-made shapes written into a Draw builder (render/drawfiles/drawfile_buffer.h)
// as path objects: rectangles, lines, elliptical arcs of Bezier curves,
// circles, markers of equal area, pie slices, and the three-dimensional bars
// and pie slices of charts with their shaded faces.  The charts of the graph
// part and the chart bars (render/drawfiles/chart_bars.h) are built from these.
//
// Every path is written with outline width 0 and style word 40 (mitre
// joins, square caps at both ends, non-zero winding, no dash pattern).
// Coordinates are Draw units, given as doubles: each point is truncated
// toward zero and saturates to 32 bits.  Angles are radians anticlockwise
// from the positive x axis.  Colours are palette words (kDrawNoColour none).
//
// Contract of every operation:
//   - a shape given a coordinate, radius, depth or angle that is not finite
//     writes nothing and succeeds ("no shape");
//   - the only failure is memory exhaustion ("flex2"); the buffer is then
//     taken back to where it was before the call, so it stays a valid Draw
//     file (a path opened by the caller stays open, as it was).
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "render/drawfiles/drawfile_buffer.h"

inline constexpr uint32_t kDrawNoColour = 0xFFFFFFFF;
// Width 0 is the thinnest line; style 40 is square caps at both ends.
inline constexpr uint32_t kDrawShapeStyle = 40;

// The faces of three-dimensional shapes: each of red, green and blue times
// 1.2 (lighter) or 0.8 (darker), truncated and limited to 255; the low byte
// 0.  No colour stays no colour.
uint32_t drawpath_lighter(uint32_t colour);
uint32_t drawpath_darker(uint32_t colour);

// A closed rectangle: move (x0, y0), line (x1, y0), (x1, y1), (x0, y1),
// close, end.
Err drawpath_rect(DrawBuffer* buffer, double x0, double y0, double x1, double y1, uint32_t fill, uint32_t outline);

// Starts a path of no fill with move (x0, y0) and line (x1, y1); its offset
// through `path_out`.  The caller adds segments and ends it with
// drawpath_end_line.  With a coordinate that is not finite the path is
// started with no element.
Err drawpath_line(DrawBuffer* buffer, uint32_t* path_out, double x0, double y0, double x1, double y1, uint32_t outline);
// Adds move (x0, y0) and line (x1, y1) to the open path.
Err drawpath_segment(DrawBuffer* buffer, double x0, double y0, double x1, double y1);
// Ends a path started by drawpath_line: the end tag and the object's size.
// A path that holds no element is removed, so no empty path is left.
Err drawpath_end_line(DrawBuffer* buffer, uint32_t path);

// Adds an elliptical arc about (cx, cy) to the open path (no move to its
// start).  `direction` below 0 is clockwise, else anticlockwise.
//
// The arc is cut into steps of at most a quarter turn, and also at the
// angles 0 and -pi, so that a step never crosses them; an end within
// pi/400 of a step's end is taken at once, so no sliver step is left.  A
// step of at least pi/400 is one cubic Bezier (control points at
// k = 4/3 tan(h/2) of the radius for a half-step h); a shorter one a line.
// The arc stops when a step would not move the angle (angles so large that
// a quarter turn is lost in rounding), and an arc of more than a full turn
// is drawn as one full turn, since the further turns go over the same
// outline.
Err drawpath_arc(DrawBuffer* buffer, double cx, double cy, int direction, double start, double end, double rx,
                 double ry);

// A circle: move (cx + r, cy), an arc from 0 to 6.28318531 anticlockwise
// (four Beziers), close, end.
Err drawpath_circle(DrawBuffer* buffer, double cx, double cy, double r, uint32_t fill, uint32_t outline);

// Point markers whose area is that of a circle of radius r.  Square: half
// side h = trunc(sqrt(pi r^2) / 2).  Plus: the same h, two strokes through
// the centre and no fill (the fill given is not used).  Triangle:
// equilateral, point up, with its circumradius and inradius truncated.
Err drawpath_marker_square(DrawBuffer* buffer, double cx, double cy, double r, uint32_t fill, uint32_t outline);
Err drawpath_marker_triangle(DrawBuffer* buffer, double cx, double cy, double r, uint32_t fill, uint32_t outline);
Err drawpath_marker_plus(DrawBuffer* buffer, double cx, double cy, double r, uint32_t fill, uint32_t outline);

// A pie slice: move (cx, cy), line to the start point, arc anticlockwise to
// the end angle, line (cx, cy), close, end.
Err drawpath_pie(DrawBuffer* buffer, double cx, double cy, double r, double start, double end, uint32_t fill,
                 uint32_t outline);

// Adds move (x0, y0), line (x1, y1), (x1, y1 + depth), (x0, y0 + depth) to
// the path at `path` (the buffer's last object), then closes, ends and
// finishes it.  Given a value that is not finite, the path is removed.
Err drawpath_quad(DrawBuffer* buffer, uint32_t path, double x0, double y0, double x1, double y1, double depth);

// A closed parallelogram: move (x0, y0), line (x1, y1), (x1 + dx, y1 + dy),
// (x0 + dx, y0 + dy), close, end.
Err drawpath_parallelogram(DrawBuffer* buffer, double x0, double y0, double x1, double y1, double dx, double dy,
                           uint32_t fill, uint32_t outline);

// A three-dimensional bar: the box put in order, then a group of its top
// face (lighter), right side (darker) and front (the colour), the first two
// pushed back by (dx, dy).
Err drawpath_bar3d(DrawBuffer* buffer, double x0, double y0, double x1, double y1, double dx, double dy,
                   uint32_t colour, uint32_t outline);

// A three-dimensional pie slice of radii rx, ry raised by `depth`: a group
// of the radial side that shows (darker), the front band (darker; only
// where the slice lies between the angles -pi and 0, the side that faces
// the viewer) and the top face (the colour).
Err drawpath_pie3d(DrawBuffer* buffer, double cx, double cy, double rx, double ry, double depth, double start,
                   double end, uint32_t colour, uint32_t outline);
