/*
 * Checks singly linked lists that run through the next member of the nodes themselves. Each
 * operation returns the head, which a push or a removal may change, so callers must keep the
 * result.
 */
#include <gtest/gtest.h>

#include "host/base/list.h"

namespace QB_FILE_NS {

struct Node {
  Node* next = nullptr;
  int value = 0;
};

struct ListFixture : ::testing::Test {
  Node a{nullptr, 1}, b{nullptr, 2}, c{nullptr, 3}, stranger{nullptr, 9};
  // Sets all three links anew, so each call in the Remove test starts from the full list whatever
  // was removed before.
  Node* three() {  // a -> b -> c
    a.next = &b;
    b.next = &c;
    c.next = nullptr;
    return &a;
  }
};

TEST_F(ListFixture, PushMakesTheNodeTheHead) {
  // The type is spelled out because it cannot be deduced from nullptr.
  Node* list = list_push<Node>(nullptr, &c);
  list = list_push(list, &b);
  EXPECT_EQ(list, &b);
  EXPECT_EQ(b.next, &c);
  EXPECT_EQ(list_nth(list, 1), &c);
}

TEST_F(ListFixture, AppendToAnEmptyListGivesTheNodeWithItsLinkCleared) {
  stranger.next = &a;
  EXPECT_EQ(list_append<Node>(nullptr, &stranger), &stranger);
  EXPECT_EQ(stranger.next, nullptr);
  Node* list = list_append(three(), &stranger);
  EXPECT_EQ(list, &a);
  EXPECT_EQ(c.next, &stranger);
}

TEST_F(ListFixture, ConcatKeepsTheLinksOfTheSecondList) {
  stranger.next = nullptr;
  EXPECT_EQ(list_concat<Node>(nullptr, &stranger), &stranger);
  Node* list = list_concat(&stranger, three());
  EXPECT_EQ(list, &stranger);
  // Positions count from 0: stranger, a, b, then c at 3.
  EXPECT_EQ(list_nth(list, 3), &c);
}

TEST_F(ListFixture, Remove) {
  EXPECT_EQ(list_remove<Node>(nullptr, &a), nullptr);
  c.next = nullptr;
  EXPECT_EQ(list_remove(&c, &c), nullptr);  // the only node
  EXPECT_EQ(list_remove(three(), &stranger), &a);  // not in the list
  EXPECT_EQ(list_nth(&a, 2), &c);
  EXPECT_EQ(list_remove(three(), &a), &b);  // the first
  EXPECT_EQ(list_remove(three(), &b), &a);  // a middle one
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(list_remove(three(), &c), &a);  // the last
  EXPECT_EQ(b.next, nullptr);
}

}  // namespace
