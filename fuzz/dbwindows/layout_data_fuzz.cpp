// Arbitrary bytes as layout transfer data: pasted into a chain and read as a
// whole copy into an empty one, then written again and deleted.  Nothing may
// crash, leak or read outside the data; damaged data is refused whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/window_chain.h"
#include "layouts/model/catalogue_hooks.h"

using namespace qb::dbwindows;
using namespace qb::layouts;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cat_install_field_services();
  layouts_install_catalogue_hooks();
  dbwin_install_hooks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (uint32_t options : {uint32_t(kDropByUser), uint32_t(kDropWhole | kDropObjects)}) {
    WindowRecord* chain = nullptr;
    if (dbwin_chain_new(&chain, nullptr, nullptr, nullptr)) return 0;
    if (dbwin_drop_layout(chain, 17, -23, data, size, options, nullptr).ok()) {
      std::string out;
      bool written = false;
      layout_data_write(chain, 0, 0, 0, 0, kCopyWhole | kCopyObjects, nullptr, &out, &written).ignore();
      // What we write we read back.
      WindowRecord* again = nullptr;
      if (written && dbwin_chain_new(&again, nullptr, nullptr, nullptr).ok()) {
        if (!dbwin_drop_layout(again, 0, 0, reinterpret_cast<const uint8_t*>(out.data()), out.size(),
                               kDropWhole | kDropObjects, nullptr)
                 .ok())
          __builtin_trap();
        dbwin_delete_chain(again, Err()).ignore();
      }
    }
    dbwin_delete_chain(chain, Err()).ignore();
  }
  return 0;
}
