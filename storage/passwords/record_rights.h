// The rights of a log-in to the records of a database, asked where every
// change of a record meets: the store of a new record, of a changed one,
// and a deletion (storage/cursors/record_store.cpp), and the edit states that
// lead to them (storage/cursors/cursor_states.cpp).  So a window, an SQL
// statement, a script's record set, an import or merge, a search's
// Delete, Update all and a paste all meet the refusal that the form
// shows by greying, and a served database's server asks the same of each
// station (net/sharing/record_rights.h).
//
// The rights are those of the database's log-in (catalogue/
// database_catalogue.h, cat_login): a catalogue no one has logged in to
// (a server's own open, which asks each station itself, or a file opened
// by a program that asks for no password) keeps every right.  The
// database's built-in tables (their design rows) change with the design,
// which has rights of its own.
//
// Fields: a field whose log-in may not change it (hidden, or read-only:
// field flag kFieldEditable clear after the log-in) refuses a record that
// writes it, "ErFrmRd" ("Field '%s' is read-only"): a changed record that
// gives it another value than it holds, or a new record that gives it a
// value (a field left null, or numbered by the store, writes nothing).
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"

struct FieldDesc;
struct RecordBuffer;
struct TableDesc;

// The log-in's rights on the records of `table`; false (and every right)
// when no log-in decides for it.
bool record_rights_of(const TableDesc* table, uint32_t* rights_out);
// Success when the log-in may do `right` (kPwAdd, kPwUpdate, kPwDelete) to
// the records of `table`; else its refusal (catalogue/passwords/passwd_block.h,
// passwd_records_refused).
Err record_right_refused(const TableDesc* table, uint32_t right);
// Success when the log-in of `catalogue` may change its design (tables
// made or dropped by a statement): the right that makes tables and layouts
// in the program's menus (Edit layouts); else "SvrDesign".
struct DatabaseCatalogue;
Err record_design_refused(const DatabaseCatalogue* catalogue);
// Whether the log-in may write the field (a field of no logged-in
// database may).
bool record_field_writable(const FieldDesc* field);
// Whether the log-in may see the field (field flag kFieldStored, which
// the log-in clears on a hidden field): the field a column or a read
// stands for, down to the table's own.
bool record_field_readable(const FieldDesc* field);
// "Table.Field", as refusals name a field.
std::string record_field_label(const FieldDesc* field);
// "ErFrmRd" naming the field.
Err record_field_refused(const FieldDesc* field);
// "SvrFieldR" ("Sorry, you are not allowed to see the field %s") naming it.
Err record_field_unseen(const FieldDesc* field);
// The fields the buffer's record writes, against the log-in: `is_new` a
// new record, else a changed one (its old values read whole).
Err record_fields_refused(RecordBuffer* b, bool is_new);
