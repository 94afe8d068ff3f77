/*
 * Gives every caller the same hook table, built on first use.
 */
#include "catalogue/database/catalogue_services.h"

CatalogueServices& catalogue_services() {
  static CatalogueServices services;
  return services;
}
