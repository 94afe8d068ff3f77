// Singly linked lists whose records carry their link in a member `next`
// (null at the end); a list is a pointer to its first record.
//
// These operations only relink records; they never allocate or free.
#pragma once

#include <cstddef>

// node.next = list; the node is the new list.
template <class T>
T* list_push(T* list, T* node) {
  node->next = list;
  return node;
}

// Links `node` after the last record (clearing its link); the new list.
template <class T>
T* list_append(T* list, T* node) {
  node->next = nullptr;
  if (list == nullptr) return node;
  T* last = list;
  while (last->next != nullptr) last = last->next;
  last->next = node;
  return list;
}

// Links the list `other` after the last record of `list`, leaving the links
// inside `other` as they are.
template <class T>
T* list_concat(T* list, T* other) {
  if (list == nullptr) return other;
  T* last = list;
  while (last->next != nullptr) last = last->next;
  last->next = other;
  return list;
}

// Unlinks `node`; the list is unchanged when `node` is not in it.
template <class T>
T* list_remove(T* list, T* node) {
  if (list == nullptr) return nullptr;
  if (list == node) return list->next;
  for (T* p = list; p->next != nullptr; p = p->next) {
    if (p->next == node) {
      p->next = node->next;
      break;
    }
  }
  return list;
}

// The record after `n` links; the caller keeps `n` below the length.
template <class T>
T* list_nth(T* list, size_t n) {
  while (n-- > 0) list = list->next;
  return list;
}
