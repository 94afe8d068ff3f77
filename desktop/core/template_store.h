// The program's window templates: the current Template file (a resource),
// loading templates from it by name, the start-up set of named templates
// with the adjustments for the 3D look, and the template store that keeps
// every template of a resource by name.
//
// Window definitions live in blocks that never move while the program runs
// (the dialogue-resource registry and created windows refer to them), and
// their indirected strings in workspaces registered for address words:
// 21000 bytes for the start-up set, chunks of 9000 for the store (a
// template that does not fit in the last chunk starts a new one).  A full
// start-up workspace, or one template needing more than a chunk, is the
// error "flex2".
#pragma once

#include <cstddef>
#include <cstdint>

#include "desktop/core/template_file.h"
#include "host/base/error.h"

// Makes the named resource the current Template file.  Error 1 "Template
// '%.160s' not found" (token "NoTemp") with the resource name when there is
// no such resource; "ResBad" when it is damaged.
Err template_resource_open(const char* resource_name);
// Forgets the current Template file.
Err template_resource_close();
// template_load_from on the current Template file; "TempNone" without one.
Err template_load(TemplateLoad* load);

// Loads the named template into `buffer` (of `buffer_size` bytes), sets its
// sprite-area word and makes the 3D adjustments (except to "dboxtcol" and
// "Sliders").  Error 0x81A07 "Template '%.160s' not found" with the
// template's name when the current file has none.
Err template_load_named(uint8_t* buffer, size_t buffer_size, const char* name, TemplateLoad* load,
                        uint32_t sprite_area_word);
// The 3D adjustments alone, for blocks loaded elsewhere (the graph part's).
void template_adjust_3d(uint8_t* block, TemplateWorkspace* workspace);

// The start-up load of the named templates from "Template3D" and
// "TemplOMR3D" (sprite-area word `sprite_area_word`, 1 for InfoBox, SaveBox
// and fileInfo).  The first error stops it and is returned.
Err templates_load_all(uint32_t sprite_area_word);
// Whether the named template shows the desktop's own sprites (the file
// icons of the information, Save and file information boxes) rather than
// the program's.
bool template_uses_desktop_sprites(const char* name);
// A template of the start-up set by name (ignoring case), or null when it
// is not loaded.
uint8_t* template_named(const char* name);
// The vertical scroll bar's width in OS units, stored by the start-up load.
int32_t template_scrollbar_width();

// Loads every template of the resource into the store.  Loading a resource
// again whose bytes (and the dialogue scale) have not changed since its last
// whole load takes no more workspace: its stored blocks are reused, made the
// newest and given back their registry entries.  Changed bytes load afresh.
Err template_store_load(const char* resource_name);
// True when template_store_load of the resource succeeds.
bool template_exists(const char* resource_name);
// The stored template of that name (ignoring case), or null.
uint8_t* template_find_block(const char* name);
// Copies a definition (88 + 32 x icons bytes) into `destination`, which
// takes its registry entry: a block of the store keeps its own as well (so
// that every window made from the template is the same dialogue), any
// other block hands it on.  "flex2" when `destination_size` is too small.
Err template_copy(uint8_t* destination, size_t destination_size, const uint8_t* source);

// Releases the store and the start-up set (the end of the run; tests).
void templates_release_all();
