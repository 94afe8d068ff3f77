// The storage layer's part of start-up.
//
// storage_install_hooks() gives the layers below the storage layer its
// answers (and the catalogue's own to the fields layer): the catalogue's
// services (opening databases by name, the default
// databases' layouts), the record check that runs the field checks before
// a record is stored, the database file driver's record operations and the
// hooks that store cursors ask of record buffers.  Every program and test
// program that opens databases calls it once at start-up, before anything
// is opened, and never again: nothing installs hooks from an open or a
// constructor, so that a layer above that puts its own hooks in place
// afterwards keeps them.
#pragma once

void storage_install_hooks();
