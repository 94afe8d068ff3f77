// The orders and customers the query benchmarks read, the same rows on
// both sides: Customers (N/10 records: an Integer key, a name, a region of
// 20 values) and Orders (N records: an Integer key, the customer, a
// quantity from 1 to 50, a Real amount).
#pragma once

#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "bench_tables.h"
#include "storage/records/field_values.h"

namespace orders_shop {

inline void name_of(int64_t k, char* out, size_t size) { std::snprintf(out, size, "Customer %07" PRId64, k); }
inline int64_t customer_of(int64_t order, int64_t customers) { return (order * 7919) % customers; }
inline int32_t quantity_of(int64_t order) { return 1 + static_cast<int32_t>(order % 50); }
inline double amount_of(int64_t order) { return static_cast<double>(order % 1000) * 1.25 + 0.5; }

// The two tables made and filled in the open database (its catalogue row
// written).
inline Err make_ours(DatabaseHandle* h, int64_t orders) {
  const int64_t customers = orders / 10;
  TableDesc *c = nullptr, *o = nullptr;
  QB_TRY(bench_tables::make_table(h, "Customers", {{"Id", kTypeInteger}, {"Name", kTypeText}, {"Region", kTypeText}},
                                  &c));
  QB_TRY(bench_tables::make_table(
      h, "Orders", {{"Id", kTypeInteger}, {"Customer", kTypeInteger}, {"Quantity", kTypeInteger}, {"Amount", kTypeReal}},
      &o));
  QB_TRY(catalogue_write_query_row(h->catalogue, 0));
  char text[32];
  QB_TRY(bench_tables::fill(c, customers, [&](int64_t k, int column, FieldDesc* f, RecordBuffer* b) {
    TypedValue v;
    if (column == 0) {
      v.word = static_cast<int32_t>(k);
      return recbuf_store_value(f, b, &v);
    }
    if (column == 1)
      name_of(k, text, sizeof text);
    else
      std::snprintf(text, sizeof text, "Region %d", static_cast<int>(k % 20));
    value_init_text(&v);
    QB_TRY(value_set_text(&v, text));
    return recbuf_store_value(f, b, &v);
  }));
  return bench_tables::fill(o, orders, [&](int64_t k, int column, FieldDesc* f, RecordBuffer* b) {
    TypedValue v;
    switch (column) {
      case 0: v.word = static_cast<int32_t>(k); break;
      case 1: v.word = static_cast<int32_t>(customer_of(k, customers)); break;
      case 2: v.word = quantity_of(k); break;
      default: v.real = amount_of(k); break;
    }
    return recbuf_store_value(f, b, &v);
  });
}

// The same rows in an SQLite database (tables customers and orders), in
// one transaction; false with SQLite's message on failure.
inline bool make_sqlite(sqlite3* db, int64_t orders, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db,
                   "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT, region TEXT);"
                   "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer INTEGER, quantity INTEGER, amount REAL);"
                   "BEGIN",
                   nullptr, nullptr, &message) != SQLITE_OK) {
    *error = message ? message : "create";
    return false;
  }
  const int64_t customers = orders / 10;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO customers VALUES(?,?,?)", -1, &s, nullptr);
  char text[32], region[16];
  for (int64_t k = 0; k < customers; ++k) {
    name_of(k, text, sizeof text);
    std::snprintf(region, sizeof region, "Region %d", static_cast<int>(k % 20));
    sqlite3_bind_int64(s, 1, k);
    sqlite3_bind_text(s, 2, text, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, region, -1, SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  sqlite3_prepare_v2(db, "INSERT INTO orders VALUES(?,?,?,?)", -1, &s, nullptr);
  for (int64_t k = 0; k < orders; ++k) {
    sqlite3_bind_int64(s, 1, k);
    sqlite3_bind_int64(s, 2, customer_of(k, customers));
    sqlite3_bind_int64(s, 3, quantity_of(k));
    sqlite3_bind_double(s, 4, amount_of(k));
    sqlite3_step(s);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, &message) != SQLITE_OK) {
    *error = message ? message : "commit";
    return false;
  }
  return true;
}

}  // namespace orders_shop
