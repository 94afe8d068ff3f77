// Saving a database design: a working catalogue (derived from a database's
// own) written into a target database.
//
// Tables and items are applied in one update bracket of the target file:
// a failure half-way rolls the file back and reloads the target's catalogue
// from it, so that no new table stands under an old catalogue row.  A
// partial save stores only what changed (hidden items first, as deletions)
// and writes no catalogue row when nothing did.
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct DatabaseCatalogue;
struct LayoutEntry;
class DatabaseLink;

// The file version a design needs: 21 for at most one table and at most one
// item, both numbered 3, without unique fields; else 26.  With a password
// row (the version-raising word), 23 or 27.
uint32_t cat_design_file_version(const DatabaseCatalogue* catalogue, bool version_raised);

// False when the two paths name files in the same directory (compared up
// to their last path separator, without regard to case).
bool cat_directory_differs(const char* a, const char* b);

// True when a table of the catalogue has that number, or an item has it as
// its index slot.
bool cat_number_in_use(const DatabaseCatalogue* catalogue, int32_t number);

// The layout with the smallest order number above `after`, or none.
LayoutEntry* cat_layout_next_by_order(const DatabaseCatalogue* catalogue, int32_t after);
// The layout number of the n-th (from 0) layout with state bit 1, in order
// number order; -1 when there is none.
int32_t cat_layout_nth_marked(const DatabaseCatalogue* catalogue, int n);

// True when the design can be saved into the target without rebuilding:
// the version needed is the file's, neither the relationships nor any
// unique item changed, every table the target has has the same sort order
// there, and every table of the target is still in the design.
Err cat_design_unchanged(const DatabaseCatalogue* working, DatabaseLink* target, bool version_raised,
                         bool* unchanged);

// Applies tables and items to the target (steps in one update bracket).
// Full: every table and every item that is neither hidden nor temporary,
// and (into a database, not a template) the records of the database the
// design is (or was derived from),
// copied in the same bracket through the record merge hook
// (catalogue_services.h; without it a design whose database holds records
// is "NoHook"; into a served database, whose server takes a design alone,
// "ErSvrRecs").  Partial: changed tables
// and items only.
Err cat_design_apply(DatabaseLink* target, DatabaseCatalogue* working, bool full, bool version_raised);

// Sends a served database's design to its server, which applies it as
// cat_design_apply would (partial: the tables whose fields differ, the
// changed items) and tells the stations holding the file that its
// catalogue changed.  Nothing here changes: the server's notice brings the
// catalogue back as stored.
Err cat_design_send(DatabaseLink* target, DatabaseCatalogue* working, bool full);

// Saves the design: tables and items (cat_design_apply), a full save its
// passwords (catalogue/passwords/design_passwords.h), then the layouts
// (a full save every one, a partial save the changed ones and deleting
// those the design no longer has) and the layout directory; the target is
// flushed.
Err cat_design_save(DatabaseLink* target, DatabaseCatalogue* working, bool full, bool raised);
