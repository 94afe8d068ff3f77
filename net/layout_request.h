// Stand-in for the client request made before a script changes the layout of a window, until networking exists.
//
// On a database that another station serves, the server is asked first
// (request 54, with the database's handle, the catalogue and flag 1).
// Every database is local until then: there is nothing to ask.
#pragma once

#include "host/error.h"

struct DatabaseCatalogue;

inline Err rpc_req54(void* database_handle, DatabaseCatalogue* catalogue, int flag) { return {}; }
