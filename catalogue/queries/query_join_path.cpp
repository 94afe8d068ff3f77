/*
 * Searches a query model's joins depth first for a way from one item to the items in the caller's
 * list, and appends the items lying in between. The list is both target and result, so an item
 * added on one branch ends the search on later ones.
 */
#include "catalogue/queries/query_join_path.h"

#include <algorithm>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_model.h"

namespace {

bool listed(const std::vector<int32_t>& list, int32_t number) {
  return std::find(list.begin(), list.end(), number) != list.end();
}

int32_t side_number(const QueryJoinSide& side) {
  return side.table && side.table->item ? side.table->item->number : -1;
}

// The walk keeps the items on the way in `visited`, so that a ring of
// joins is not followed round.
Err collect(const QueryModel* model, std::vector<int32_t>* list, int32_t start, int32_t number,
            std::vector<int32_t>* visited, bool* found) {
  *found = false;
  if (number == -1) return Err();
  if (listed(*list, number)) {
    *found = true;
    return Err();
  }
  // With list {3} and joins 1-2 and 2-3, starting at 1 steps to 2, then finds 3; 2 is appended on
  // the way back, giving {3, 2}.
  for (const QueryJoin* j = model->joins; j; j = j->next) {
    const int32_t a = side_number(j->a), b = side_number(j->b);
    int32_t other = -1;
    if (a == number) other = b;
    else if (b == number) other = a;
    // A join that does not touch this item, or whose far side has no item, leaves -1 here.
    if (other == -1 || other == number || other == start || listed(*visited, other)) continue;
    if (static_cast<int>(visited->size()) >= kJoinPathMaxDepth) {
      const char* name = model->item ? cat_item_name(model->item) : nullptr;
      return err_make(0, "ErQ9", name ? name : "");
    }
    // Only the current path is kept, so the entry must come off again before an error is passed
    // on.
    visited->push_back(other);
    bool below = false;
    Err e = collect(model, list, start, other, visited, &below);
    visited->pop_back();
    QB_TRY(e);
    if (below) *found = true;
  }
  // The outermost item is the caller's own: only those between are added.
  if (*found && !visited->empty() && !listed(*list, number)) list->push_back(number);
  return Err();
}

}  // namespace

Err query_collect_join_path(const QueryModel* model, std::vector<int32_t>* list, int32_t number, bool* found) {
  std::vector<int32_t> visited;
  return collect(model, list, number, number, &visited, found);
}
