// The program's resources of the type RODIVEDEZI: Template files, sprite
// areas, Draw files, the menu description file and the like, built into the
// program from resources/ (converted from readable sources at build time).
//
// A resource is found by name without regard to case.  Its bytes are a
// 4-byte little-endian length, the size of the whole resource with that
// word, then a RISC OS file; so a sprite resource is a sprite area in its
// memory form.  Resources added at run time (resource_add) are found before
// the built-in ones of the same name, newest first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"

struct ResourceBytes {
  const uint8_t* bytes = nullptr;  // the whole resource, length word first
  size_t size = 0;
};

// The resource's bytes, or false when there is no resource of that name.
// The bytes stay valid as long as the resource stays registered (built-in
// ones for the whole run).
bool resource_find(const char* name, ResourceBytes* out);

// The RISC OS file inside a resource: the bytes after the length word, as
// many as the length word says.  The error "ResBad" when the length word
// does not fit the resource.
Err resource_file(const char* name, const ResourceBytes& resource, const uint8_t** file, size_t* file_size);

// Registers a resource at run time (tests, and resources made by the
// program itself); `bytes` are copied.  The error "flex2" without memory.
Err resource_add(const char* name, const void* bytes, size_t size);
// Drops the newest run-time resource of that name; false when none.
bool resource_remove(const char* name);

// Sprite areas carried as resources.  The area is a private, writable copy
// of the resource, recorded until resource_release (or the end of the run).
// `name` is a path: the resource is named by the text after its last "."
// (the whole name without one).  Failure: "Could not load sprite resource
// '%s'" with that leaf (number 1), or "SprBad" for a damaged area, and a
// null area.
Err sprite_load_resource(const char* name, const char* ignored, uint8_t** area_out);
// Frees the area loaded by sprite_load_resource; returns `pending`.
Err resource_release(uint8_t* area, Err pending);
// The desktop's own sprite area (the resource "WIMPSPR"), loaded on first
// use and kept.  A load failure is shown in an error box and gives null.
uint8_t* wimp_sprites();

// The program's folder with its trailing "/", cut to `size` - 1 bytes and
// always terminated.
void program_directory(char* buffer, size_t size);
inline void host_module_directory(char* buffer, size_t size) { program_directory(buffer, size); }
