// Upkeep a client asks of its server: the kept results of the served
// database's queries refreshed and the file flushed (request 20), a failing
// query shown to the client while the others go on; and a file of a share
// replaced by another (request 53), only inside the served shares and
// never a file the server has open.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/item_flags.h"
#include "host/services/upcalls.h"
#include "net/served_shop.h"
#include "net/client/served_upkeep.h"
#include "storage/files/blockfile.h"
#include "storage/handles/database_handle.h"

namespace QB_FILE_NS {

class ServedUpkeep : public served_shop::ServedShopQueries {
 protected:
  ServedUpkeep() : ServedShopQueries("served_upkeep") {}

  std::string read(const char* name) {
    std::ifstream in(dir_.path(std::string("share/") + name));
    if (!in) return "(none)";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const char* name, const char* text) { std::ofstream(dir_.path(std::string("share/") + name)) << text; }
};

TEST_F(ServedUpkeep, RefreshingOpensEveryKeptQueryReportsAFailingOneAndFlushes) {
  // A kept query whose text names a field the table does not have.
  CatalogueItem* broken = shop::stored_query(h_->catalogue, "Broken", "Select * From Orders Where Nosuch > 1", false);
  broken->flags |= kItemKeepsIndex;
  std::vector<std::pair<CatalogueItem*, int32_t>> opens;
  for (CatalogueItem* item = h_->catalogue->items; item; item = item->next) opens.emplace_back(item, cat_item_ref_count(item));
  std::vector<std::string> shown;
  ErrorBoxHook before = set_error_box_hook([&](const std::string& text) { shown.push_back(text); });
  Err e = remote_refresh_queries(*file_);
  set_error_box_hook(before);
  EXPECT_FALSE(e) << e.text();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Error in query 'Broken'"), std::string::npos) << shown[0];
  // Every query opened was given back; the file is written.
  for (const auto& [item, count] : opens) EXPECT_EQ(cat_item_ref_count(item), count) << cat_item_name(item);
  EXPECT_EQ(h_->file->flags & kFileModified, 0u);
}

TEST_F(ServedUpkeep, AFileOfTheShareIsReplacedOnlyInsideTheShareAndNeverWhileOpen) {
  write("a.txt", "old");
  write("b.txt", "new");
  ASSERT_FALSE(remote_replace_file(*file_, "//127.0.0.1/share/a.txt", "//127.0.0.1/share/b.txt"));
  EXPECT_EQ(read("a.txt"), "new");
  EXPECT_EQ(read("b.txt"), "(none)");

  write("b.txt", "newer");
  struct Case {
    const char* target;
    const char* source;
  };
  for (const Case& c : {Case{"/etc/hostname", "//127.0.0.1/share/b.txt"},
                        Case{"//127.0.0.1/share/a.txt", "//127.0.0.1/share/../b.txt"},
                        Case{"//127.0.0.1/other/a.txt", "//127.0.0.1/share/b.txt"},
                        Case{"//127.0.0.1/share/shop.qb1", "//127.0.0.1/share/b.txt"},
                        Case{"//127.0.0.1/share/a.txt", "//127.0.0.1/share/shop.qb1"},
                        Case{"//127.0.0.1/share/a.txt", "//127.0.0.1/share/missing.txt"}}) {
    Err e = remote_replace_file(*file_, c.target, c.source);
    EXPECT_TRUE(e.is_error()) << c.target << " " << c.source;
    // Errors name files as the client named them, never by the server's folders.
    EXPECT_EQ(std::string(e.text()).find(dir_.path("share")), std::string::npos) << e.text();
  }
  EXPECT_EQ(read("a.txt"), "new");
  EXPECT_EQ(read("b.txt"), "newer");
  // The served database is untouched and still answers.
  ASSERT_FALSE(remote_refresh_queries(*file_));
}

}  // namespace QB_FILE_NS
