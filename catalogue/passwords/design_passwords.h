// The passwords of a design saved as a whole into a database.
//
// The working catalogue's shared password lock is taken for the save, so
// that a design is never saved while someone edits its passwords ("PlckF1");
// the target then stores the working block when it differs from its own
// (a design saved into a new file keeps its users, groups and rights).
#pragma once

#include "host/base/error.h"

struct DatabaseCatalogue;
class DatabaseLink;

Err cat_design_save_passwords(DatabaseLink* target, DatabaseCatalogue* working);
