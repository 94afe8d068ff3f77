// The built-in catalogue tables.
//
// A database keeps its own catalogue in three tables, numbers 0, 1 and 2,
// whose table nodes and columns are fixed records of the program rather
// than rows of any catalogue:
//
//   table 0 (numbered values)   ID Integer key (flags 3), VALUE File
//   table 1 (fields of tables)  ROOTNO, PARTID, COLUMN Integer keys (flags 1),
//                               NAME Text, TYPE, FLAGS Integer, DEFAULT,
//                               CHECK, VALUES Text, ID, REFID Integer,
//                               EXTRA File (only in files of version 21
//                               and 23)
//   table 2 (layouts)           ROOTNO, RELID Integer keys (flags 3),
//                               RELNAME, VIEW, DATA Text
//
// Every other flag bit of these columns is 0 and each declared type is the
// type; each node is its own base table.  Every open database owns its
// own three nodes (SystemTables), so that two open files of different
// versions never see each other's column list or catalogue.
#pragma once

#include <cstdint>

#include "fields/field_desc.h"
#include "host/base/error.h"

inline constexpr int kSystemTableCount = 3;

// Column numbers (position in the chain from 1).
enum : int {
  kSysValueId = 1,
  kSysValueData = 2,

  kSysFieldRoot = 1,
  kSysFieldPart = 2,
  kSysFieldColumn = 3,
  kSysFieldName = 4,
  kSysFieldType = 5,
  kSysFieldFlags = 6,
  kSysFieldDefault = 7,
  kSysFieldCheck = 8,
  kSysFieldValues = 9,
  kSysFieldId = 10,
  kSysFieldRefId = 11,
  kSysFieldExtra = 12,

  kSysLayoutRoot = 1,
  kSysLayoutRelId = 2,
  kSysLayoutRelName = 3,
  kSysLayoutView = 4,
  kSysLayoutData = 5,
};

inline bool system_table_is_builtin(int32_t number) { return number >= 0 && number < kSystemTableCount; }

// True when table 1 of a file of this version has its EXTRA column.
inline bool system_table_has_extra(uint32_t file_version) { return file_version == 21 || file_version == 23; }

// The three nodes of one open database (or of one reader of a file), made
// at their first use and freed with their owner.
class SystemTables {
 public:
  SystemTables() = default;
  ~SystemTables();
  SystemTables(const SystemTables&) = delete;
  SystemTables& operator=(const SystemTables&) = delete;

  // The node of built-in table `number` (0 to 2), pointed at `catalogue`;
  // for table 1 with the EXTRA column linked or not by `file_version`.
  // Another number gives a null node.  Fails only when the nodes cannot be
  // made.
  Err table(int32_t number, uint32_t file_version, DatabaseCatalogue* catalogue, TableDesc** table_out);

 private:
  Err make();

  TableDesc* tables_[kSystemTableCount] = {};
  FieldDesc* extra_ = nullptr;  // table 1's last column, linked or not
  FieldDesc* before_extra_ = nullptr;
};
