/*
 * Finds which stored queries depend on a table by walking outwards from it. Each round takes one
 * item already known to be read and scans the whole catalogue for queries whose definition block
 * or SQL text refers to it; those join the list and get a round of their own. The names found are
 * then sorted and can be joined into a quoted list of limited length.
 */
#include "shell/commands/table_users.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/item_flags.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/queries/query_items.h"
#include "host/base/bytes.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

bool is_stored_query(const CatalogueItem* i) {
  return i->number >= 0x10000 && i->number <= 0x1FFFF && !i->name.empty() && !(i->flags & kItemHidden);
}

// True when the definition block holds a table box of item `number`.
bool definition_reads(const CatalogueItem* i, int32_t number) {
  // The block is a run of entries, each a tag, its whole size in bytes and then its content. A
  // table box of 12 bytes at offset 0 has its item number at offset 8, and the next entry starts
  // at 12.
  const auto* b = reinterpret_cast<const uint8_t*>(i->definition.data.bytes());
  const long length = i->definition.length;
  if (!b || length <= 0) return false;
  // The entries are stored bytes: each step is checked against the block.
  for (long at = 0; at + 8 <= length;) {
    const uint32_t tag = get_le32(b + at);
    const uint32_t size = get_le32(b + at + 4);
    // A size of 0 would keep the loop on the same entry for ever, and one past the end would read
    // outside the block.
    if (size < 8 || size > static_cast<uint64_t>(length - at)) return false;
    if (tag == kChunkQueryTable && size >= 12 && static_cast<int32_t>(get_le32(b + at + 8)) == number) return true;
    at += size;
  }
  return false;
}

bool name_char(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// True when the stored SQL text names `name` as a whole name (quoted or
// not, without regard to case).
bool text_names(const CatalogueItem* i, const std::string& name) {
  if (name.empty() || !cat_item_has_sql_text(i)) return false;
  std::string text;
  if (cat_item_text_copy(i, 0, 2, &text)) return false;
  const size_t n = name.size();
  for (size_t at = 0; at + n <= text.size(); ++at) {
    if (::strncasecmp(text.data() + at, name.data(), n) != 0) continue;
    // For the name Stock, "stock.price" matches, but "Stock_Old" and "MyStock" do not, as a
    // letter, digit or underscore next to it makes a longer name.
    const bool starts = at == 0 || !name_char(text[at - 1]);
    const bool ends = at + n == text.size() || !name_char(text[at + n]);
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> stored_queries_reading(DatabaseCatalogue* c, int32_t number, const char* name) {
  std::vector<const CatalogueItem*> found;
  if (!c || !name) return {};
  // What is read: the table, then each query found to read it.
  std::vector<std::pair<int32_t, std::string>> read{{number, name}};
  // The list grows inside the loop, so it is indexed, not iterated. A query is added once at most,
  // which ends the walk even when queries read each other in a circle.
  for (size_t next = 0; next < read.size(); ++next) {
    for (const CatalogueItem* i = c->items; i; i = i->next) {
      if (!is_stored_query(i) || std::find(found.begin(), found.end(), i) != found.end()) continue;
      if (i->number == number) continue;
      if (definition_reads(i, read[next].first) || text_names(i, read[next].second)) {
        found.push_back(i);
        read.emplace_back(i->number, i->item_name());
      }
    }
  }
  std::vector<std::string> names;
  for (const CatalogueItem* i : found) names.emplace_back(i->item_name());
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
  return names;
}

std::string query_names_listed(const std::vector<std::string>& names, size_t room) {
  std::string out;
  for (const std::string& n : names) {
    const std::string part = (out.empty() ? "'" : ", '") + n + "'";
    // The ending is not counted in room: names A and B with room 5 give 'A', ... because the
    // second part would bring the length to 8.
    if (out.size() + part.size() > room) return out + ", ...";
    out += part;
  }
  return out;
}

}  // namespace qb::shell
