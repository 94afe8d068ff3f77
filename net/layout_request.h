// The request a script makes before it changes the layout of a window.
//
// A window's layouts are found by name in its database's catalogue; on a
// database that another station serves, that catalogue may be older than
// the server's (another station stored a design meanwhile).  So before a
// script shows a layout by name, the catalogue's items are fetched again
// from the server, as the server holds them now (request 54 with the parts
// of a load, through the catalogue's own link to its database, which the
// network installs); a local database needs nothing.  `flag` is the
// caller's (1 from the script statement).
// Header-only: the language's tests install it without the network
// library.
#pragma once

#include "catalogue/database_catalogue.h"
#include "catalogue/database_link.h"
#include "host/error.h"

inline Err rpc_req54(void* database_handle, DatabaseCatalogue* catalogue, int flag) {
  (void)database_handle;
  (void)flag;
  // The parts a catalogue is fetched with when it is loaded.
  constexpr uint32_t kFetchOnLoad = 7;
  if (!catalogue || !cat_is_remote(catalogue)) return {};
  return catalogue->handle->fetch_catalogue(catalogue, kFetchOnLoad);
}
