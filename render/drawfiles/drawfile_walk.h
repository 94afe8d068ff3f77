// Bounded reading of Draw objects, path elements and strings.
//
// Every walker of Draw data (the box pass, the transformer, merging, the font
// table reader) steps through objects with these, so that no size read from
// the data can send a read past the object or the data that holds it.  The
// data may be anything: a damaged file, or bytes that were never a Draw file.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "render/drawfiles/drawfile_format.h"

// One object: where it starts, its type and its size.
struct DrawObject {
  uint32_t offset = 0;
  uint32_t type = 0;
  uint32_t size = 0;
  uint32_t end() const { return offset + size; }
};

// Reads the object at `offset` of `data`.  False (ending the walk) when
// fewer than 8 bytes are left before `limit`, or the size is below 8, not a
// multiple of 4, or runs past `limit`.  `limit` is the end of the data or of
// the group or tagged object that holds the object.
bool drawfile_object_at(const uint8_t* data, uint32_t offset, uint32_t limit, DrawObject* out);

// The size an object of the type must have before its own fields are read:
// the readers pass smaller ones over as if their type were unknown.
uint32_t drawfile_fields_size(uint32_t type);

// True when `object` is large enough to hold the fields of its type.
inline bool drawfile_has_fields(const DrawObject& object) {
  return object.size >= drawfile_fields_size(object.type);
}

// The length of the NUL-terminated string at `at` of an object of `size`
// bytes: false when no NUL lies inside the object.
bool drawfile_string_length(const uint8_t* object, uint32_t size, uint32_t at, uint32_t* length_out);

// One path element.
struct DrawPathElement {
  uint32_t offset = 0;  // from the start of the path object
  uint32_t tag = 0;
  uint32_t length = 0;  // bytes, tag included
  int points = 0;       // coordinate pairs after the tag
};

// The offset of a path's first element (after the dash pattern when style
// bit 7 is set), or 0 when the path object is too small to hold its header
// and dash pattern.
uint32_t drawpath_first_element(const uint8_t* path, uint32_t size);

// The element at `offset` of a path object of `size` bytes.  False when the
// tag is not one of 0 to 8 or the element runs past the object.
bool drawpath_element_at(const uint8_t* path, uint32_t size, uint32_t offset, DrawPathElement* out);

// The names of a file's font table by font number (0 and unnamed numbers
// are empty).  The views point into the data and stay valid while it does
// not move.
struct DrawFontNames {
  std::array<std::string_view, 256> names{};
  std::string_view operator[](uint32_t number) const { return number < 256 ? names[number] : std::string_view(); }
};

// Fills `out` from the first font table object among the top-level objects
// from `first` to `end` of a file (a whole file: from 40 to its size); names
// without a NUL inside the table are left out.
void drawfile_read_font_table(const uint8_t* data, uint32_t first, uint32_t end, DrawFontNames* out);
