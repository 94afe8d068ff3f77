// qbtool: the developers' window into a database file.
//
//   qbtool new FILE     creates an empty database file as the system does
//   qbtool info FILE    prints the header as "key value" lines, then one
//                       line per table slot that is not empty
//   qbtool check FILE   checks the header, the slot-index chain and the free
//                       chain; prints "ok" (exit 0) or the system's error
//                       text (exit 1)
//   qbtool catalogue FILE  prints the catalogue of a block of catalogue
//                       chunks (catalogue_command.cpp)
//
// Numbers are printed in decimal.  Other tools and CI read these outputs:
// keep them stable.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fs.h"
#include "host/filetype.h"
#include "storage/open_files.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: qbtool new FILE | info FILE | check FILE | catalogue FILE\n");
  return 2;
}

int fail(const Err& e) {
  std::fprintf(stderr, "qbtool: %s\n", e.text());
  return 1;
}

int cmd_new(const char* path) {
  FsStat st;
  if (!fs_current()->stat(path, &st)) {
    std::fprintf(stderr, "qbtool: %s already exists\n", path);
    return 1;
  }
  DatabaseFile* f = nullptr;
  if (Err e = blockfile_open(&f, path, kKindDatabase, kTypeDatabase, false, true)) return fail(e);
  Err e = blockfile_flush(f, Err());
  e = blockfile_release(f, e);
  return e ? fail(e) : 0;
}

// Any file is read as a database, whatever its name says, and never
// written.
Err open_database(const char* path, DatabaseFile** f) {
  return blockfile_open(f, path, kKindAny, kTypeDatabase, true, true);
}

void print_slot(uint32_t n, const TableSlot& s) {
  if (s.is_empty()) return;
  std::printf("slot %u root %u depth %u first %u last %u flags %u records %u surrogate %u\n", n, s.root,
              s.depth, s.first_leaf, s.last_leaf, s.flags, s.record_count, s.surrogate);
}

int cmd_info(const char* path) {
  DatabaseFile* f = nullptr;
  if (Err e = open_database(path, &f)) return fail(e);
  const StDBHeader& h = f->header;
  std::printf("magic StDB\n");
  std::printf("version %u\n", h.version);
  std::printf("writer_version %u\n", h.writer_version);
  std::printf("base_version %u\n", blockfile_base_version(h.version));
  std::printf("scrambled %d\n", blockfile_is_scrambled(h.version) ? 1 : 0);
  std::printf("free_chain %u\n", h.free_chain);
  std::printf("end %u\n", h.end);
  std::printf("block_size %u\n", h.block_size);
  std::printf("leaf_reserve %u\n", h.leaf_reserve);
  std::printf("interior_cache %u\n", h.interior_cache);
  std::printf("leaf_cache %u\n", h.leaf_cache);
  std::printf("slot_count %u\n", h.slot_count);
  std::printf("first_index_block %u\n", h.first_index_block);
  for (uint32_t n = 0; n < kStdbHeaderSlots; ++n) print_slot(n, h.slots[n]);
  uint32_t n = kStdbHeaderSlots;
  for (const auto& ib : f->index_blocks)
    for (const TableSlot& s : ib->slots) print_slot(n++, s);
  Err e = blockfile_release(f, Err());
  return e ? fail(e) : 0;
}

int cmd_check(const char* path) {
  DatabaseFile* f = nullptr;
  Err e = open_database(path, &f);
  uint32_t free_blocks = 0;
  if (!e) e = blockfile_check_free_chain(f, &free_blocks);
  if (f) e = blockfile_release(f, e);
  if (e) {
    std::printf("%s\n", e.text());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}

}  // namespace

int cmd_catalogue(const char* path);

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string command = argv[1];
  if (command == "new") return cmd_new(argv[2]);
  if (command == "info") return cmd_info(argv[2]);
  if (command == "check") return cmd_check(argv[2]);
  if (command == "catalogue") return cmd_catalogue(argv[2]);
  return usage();
}
