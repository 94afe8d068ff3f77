// makedefaults: builds the default databases with the engine itself.
//
//   qb_makedefaults DIR LAYOUT...
//
// writes DIR/Defaults/Default.qb1 and DIR/Defaults/DefJdb.qb1 (the paths of
// the message tokens "Default" and "Default2" under DIR, which is the
// program's directory).  Each is made afresh: an old file of that name is
// replaced.  The databases hold no tables; each LAYOUT file (the readable
// form of resources/layouts/, described in Form.txt) becomes one of their
// layouts, numbered from 256 in the order given, so the first is the one a
// new layout copies.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/window_chain.h"
#include "host/files/app_directory.h"
#include "host/files/file_ops.h"
#include "host/services/profile.h"
#include "layouts/model/catalogue_hooks.h"
#include "platform/qt/window_system_qt.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/handles/default_databases.h"
#include "storage/files/open_files.h"
#include "storage/handles/storage_start.h"

using namespace qb::dbwindows;
using namespace qb::layouts;

namespace {

struct LayoutText {
  std::string name;
  int32_t page[kPageWords] = {};
  std::string data;  // the layout as stored
};

Err fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "qb_makedefaults: %s: %s\n", where.c_str(), what.c_str());
  return Err::status(2);
}

// The quoted text at the end of a line.
bool quoted(std::istringstream& in, std::string* out) {
  std::string rest;
  std::getline(in, rest);
  const size_t a = rest.find('"'), b = rest.rfind('"');
  if (a == std::string::npos || b <= a) return false;
  *out = rest.substr(a + 1, b - a - 1);
  return true;
}

Err read_layout(const char* path, LayoutText* out) {
  std::ifstream file(path);
  if (!file) return fail(path, "cannot be read");
  WindowRecord* chain = nullptr;
  QB_TRY(dbwin_chain_new(&chain, nullptr, nullptr, nullptr));
  Err e;
  std::string line;
  for (int n = 1; !e && std::getline(file, line); ++n) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word[0] == '#') continue;
    const std::string where = std::string(path) + ":" + std::to_string(n);
    int32_t box[4];
    if (word == "name") {
      in >> out->name;
    } else if (word == "page") {
      int first = 0;
      int32_t v;
      in >> first;
      for (int i = first; in >> v; ++i) {
        if (i < 0 || i >= kPageWords) return fail(where, "no such page word");
        out->page[i] = v;
      }
    } else if (word == "box") {
      if (!(in >> box[0] >> box[1] >> box[2] >> box[3])) e = fail(where, "a box needs four numbers");
      else for (int i = 0; i < 4; ++i) chain->box[i] = chain->box_b[i] = chain->box_c[i] = box[i];
    } else if (word == "label" || word == "field") {
      int32_t points = 0;
      std::string text;
      if (!(in >> box[0] >> box[1] >> box[2] >> box[3]) || (word == "label" && !(in >> points)) ||
          !quoted(in, &text)) {
        e = fail(where, "expected a box, a size for a label, and a quoted text");
        break;
      }
      LayoutObject* o = nullptr;
      if (word == "label") {
        e = dbwin_add_visible(chain, 0, nullptr, box, 0, &o);
        if (!e) e = frame_set_text(o->frame, 0xFFF, text.data(), long(text.size()));
        if (!e) {
          o->frame->style.x_size = o->frame->style.y_size = points * 16;
          textstyle_set_leading(&o->frame->style);
        }
      } else {
        e = dbwin_add_object(chain, 2, nullptr, box, 0, &o, kObjLive, kObjLive);
        if (!e) o->field_name = text;
      }
    } else {
      e = fail(where, "unknown word " + word);
    }
  }
  if (!e) e = layout_write_stored(chain, chain->box, kCopyWhole | kCopyObjects, nullptr, &out->data);
  return dbwin_delete_chain(chain, e);
}

Err build(const std::string& path, const std::vector<LayoutText>& layouts) {
  int type = -1;
  QB_TRY(file_object_type(path.c_str(), &type));
  if (type != -1) QB_TRY(windfile_remove(path.c_str()));
  DatabaseHandle* h = nullptr;
  QB_TRY(dbfile_open(&h, path.c_str(), kKindDatabase));
  Err e;
  int32_t number = kLayoutFirstNumber;
  for (const LayoutText& l : layouts) {
    LayoutEntry* entry = nullptr;
    e = cat_layout_new(h->catalogue, -1, number++, l.name.c_str(), &entry);
    if (e) break;
    std::memcpy(entry->page, l.page, sizeof entry->page);
    e = flex_alloc(long(l.data.size()), &entry->definition);
    if (e) break;
    std::memcpy(entry->definition.bytes(), l.data.data(), l.data.size());
    entry->definition_length = long(l.data.size());
    entry->stored_table = entry->stored_number = -1;
    e = h->catalogue->handle->store_layout(entry);
    if (e) break;
  }
  if (!e) e = catalogue_write_layout_directory(h->catalogue);
  return dbfile_close(h, dbfile_flush(h, e));
}

}  // namespace

int main(int argc, char** argv) {
  // Frames lay their text out with the fonts: no display is needed for
  // that, and the font map is read from a profile of the build's own.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qt_window_system_install();
  if (argc >= 2) profile_set_path(std::string(argv[1]) + "/../makedefaults-profile.ini");
  // The hooks of the layers above the engine, once, before anything opens.
  storage_install_hooks();
  layouts_install_catalogue_hooks();
  dbwin_install_hooks();
  if (argc < 2) {
    std::fprintf(stderr, "usage: qb_makedefaults DIR LAYOUT...\n");
    return 2;
  }
  std::vector<LayoutText> layouts(argc - 2);
  for (int i = 2; i < argc; ++i)
    if (Err e = read_layout(argv[i], &layouts[i - 2])) {
      if (e.is_error()) std::fprintf(stderr, "qb_makedefaults: %s: %s\n", argv[i], e.text());
      return 1;
    }
  app_directory_set(argv[1]);
  const std::string folder = app_directory() + "/Defaults";
  ::mkdir(folder.c_str(), 0777);
  for (int which : {kDefaultDatabase, kDefaultDatabase2}) {
    const std::string path = default_database_path(which);
    if (Err e = build(path, layouts)) {
      std::fprintf(stderr, "qb_makedefaults: %s: %s\n", path.c_str(), e.text());
      return 1;
    }
  }
  return 0;
}
