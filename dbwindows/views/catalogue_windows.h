// The database windows' answers to the layers below: the catalogue's chain
// services (build a layout's chain from its stored definition, delete it,
// whether it shows a table, that it was stored, its mode bits) and the
// layouts' window enumerator and change hook over the document window list.
#pragma once
#include "dbwindows/layer.h"

namespace qb::dbwindows {

void dbwin_install_catalogue_hooks();
void dbwin_install_window_list_hooks();

}  // namespace qb::dbwindows
