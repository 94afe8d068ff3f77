// What a query's rows were read from, so that a later reader knows whether
// they are still current.
//
// A stamp names a file the rows' tables are in and how far its changes
// had gone: for a local file its record store's block changes (the
// writing of kept results aside); for a file another station serves, the
// changes of its records known at this station (storage/files/blockfile.h:
// every write or delete made through this station, every change notice of
// its server taken).  Rows stay current while every stamp holds.
#pragma once

#include <vector>

#include "recordsets/results/result_rows.h"

struct RecordCursor;

// Adds the stamp of the file the cursor reads, taken now, unless `stamps`
// has one of that file already; a cursor over no file adds none.
void result_stamp_note(const RecordCursor* cursor, std::vector<ResultRows::Stamp>* stamps);
// Whether the file is as the stamp has it.
bool result_stamp_holds(const ResultRows::Stamp& stamp);
// A local file's changes taken anew once its rows are read (reading
// changes no block); a served file keeps the count it was read at, since a
// notice taken meanwhile may be of a change the reading missed.
void result_stamp_renew(ResultRows::Stamp* stamp);
// The file's changes taken as they are now, a served file's too: for a
// reader whose own writes are the only changes since, and that has taken
// them in.
void result_stamp_take_now(ResultRows::Stamp* stamp);
