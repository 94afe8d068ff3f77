// The import and export layer's part of start-up.
//
// transfer_install_drivers() fills the rows of the file-type driver table
// that belong to this layer (text, CSV and graph data files, "JnDb" files
// and the foreign database formats), gives the catalogue the release of
// the drivers' state, and installs the export services that the layers
// below reach through storage/files/file_drivers.h, and has a database saved as
// a copy elsewhere rewrite its saved imports' paths.  Every program and test
// program that opens such files calls it once at start-up, after
// storage_install_hooks().
#pragma once
#include "transfer/layer.h"

namespace qb::transfer {

void transfer_install_drivers();

// Gives the desktop the import driver, through which files offered by the
// data transfer protocol are opened or imported, and gives record merges
// the "BadField" question and the map window; once at start-up.
void transfer_install_desktop_hooks();

}  // namespace qb::transfer
