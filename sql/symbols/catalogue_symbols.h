// Symbol lists as the catalogue keeps them.
//
// The catalogue stands below the query compiler: it holds its items' symbol
// lists without knowing their form, and reads, writes, copies and frees
// them through the services installed here.  Start-up installs them once;
// until then the catalogue keeps a list as its stored bytes.
#pragma once

void sql_install_catalogue_symbols();
