// The layouts subsystem's answers to the catalogue's calls
// (catalogue/layouts/layout_hooks.h): installed once at start-up by the program and
// by each test program that loads catalogues.
#pragma once
#include "layouts/layer.h"

namespace qb::layouts {

void layouts_install_catalogue_hooks();

}  // namespace qb::layouts
