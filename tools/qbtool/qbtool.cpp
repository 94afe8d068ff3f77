// qbtool: the developers' window into a database file: its header, tables,
// trees and records, SQL and formulas run against it, and its records
// imported and exported.  Every command, with its arguments and what it
// prints, is described in kQbtool below (`qbtool help COMMAND` prints it).
//
// Numbers are printed in decimal.  Arguments are read, and stored names,
// values and error texts printed, as UTF-8 (qbtool_text.h).  Other tools
// and CI read these outputs: keep them stable.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/files/host_files.h"
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "render/images/script_pictures.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/compiler/query_compile.h"
#include "storage/trees/db_tree_file.h"
#include "storage/trees/key_ref.h"
#include "storage/files/open_files.h"
#include "storage/files/stdb_format.h"
#include "storage/handles/storage_start.h"
#include "storage/system/system_tables.h"
#include "storage/trees/tree_check.h"
#include "tools/common/tool_help.h"
#include "tools/common/tool_process.h"
#include "net/sharing/groupings_link.h"
#include "net/transport/link_state.h"
#include "net/client/served_database.h"
#include "net/client/served_files.h"
#include "net/transport/station.h"
#include "tools/qbtool/qbtool_text.h"
#include "platform/window_system_calls.h"
#include "catalogue/passwords/passwd_block.h"
#include "tools/qbtool/database_login.h"
#include "transfer/transfer_start.h"
#include "storage/files/cache_setting.h"

using namespace qb::net;
using namespace qb::transfer;
using namespace qb::layouts;

// The first table of the catalogue without its slot, as a line (empty when
// there is none); a catalogue that does not load is *error
// (tables_command.cpp).
std::string check_catalogue(const char* path, Err* error);
// The first row of the catalogue tables 0 to 2 that does not unpack, as a
// line (empty when there is none) (records_command.cpp).
std::string check_catalogue_rows(const char* path, Err* error);
// The first user table whose keys are out of the order of its key fields,
// or the first stored record that does not unpack under its table's field
// list, as a line (empty when there is none) (records_command.cpp).
std::string check_records(const char* path, Err* error);

namespace {

const ToolDescription kQbtool{
    "qbtool",
    "works on Quillbase database files from the command line",
    {
        {"new", "FILE", "create an empty database file",
         "Creates FILE as an empty database, as the program makes one.  A file\n"
         "that is already there is left alone (exit 1).\n"},
        {"info", "FILE", "print the file's header and table slots",
         "Prints the header of the database FILE as \"key value\" lines, then one\n"
         "line per table slot that is in use.\n"},
        {"check", "FILE", "check the file's blocks, trees and records",
         "Checks the header, the slot-index chain, the free chain and every\n"
         "table's tree (block layouts, key order, running counts, leaf chain,\n"
         "record counts, every entry readable, no block in two places), then the\n"
         "catalogue and every stored record.  Prints \"ok\" (exit 0), or the\n"
         "system's error or the first fault with its table and block (exit 1).\n"
         "A file with an unfinished change says that it needs recovery: 'qbtool\n"
         "recover FILE' rolls the change back.\n"},
        {"recover", "FILE", "roll back an unfinished change",
         "Rolls back a change that a crash left unfinished, from the journal\n"
         "beside FILE, as opening the file for writing would.\n"},
        {"compact", "FILE", "rewrite the file without its unused blocks",
         "Copies every table into a fresh file without unused blocks; the copy\n"
         "replaces FILE when it is smaller.\n"},
        {"dump", "FILE TABLE", "print a table's raw entries in key order",
         "Prints each entry of the table numbered TABLE in key order, one line\n"
         "each: record number, key bytes and record bytes in hexadecimal (after\n"
         "expansion; \"-\" for none).\n"},
        {"catalogue", "FILE", "print the catalogue's chunks",
         "Prints the catalogue of a block of catalogue chunks: the database's\n"
         "tables, fields, layouts, queries and relations as stored.\n"},
        {"tables", "FILE", "list the tables with their fields",
         "Prints one line per table: number, name, record count, then each\n"
         "field's name, type code and flags, tab-separated.\n"},
        {"passwords", "FILE", "list the users, groups and rights",
         "Asks for a full-access password (without echo) and prints the groups,\n"
         "users, ids and rights of FILE; never a password.\n"},
        {"records", "FILE TABLE", "print a table's records as text",
         "Prints a line of the table's field names, then each record in key\n"
         "order, its values as display text, tab-separated, nulls empty.  TABLE\n"
         "is the table's name or number.  FILE may be a served database,\n"
         "\"//host/share/file\": the tool then works as a station of its own and\n"
         "reads the records from the server (the profile's [Network] port names\n"
         "the port the server listens on).\n"},
        {"compile", "FILE TABLE FORMULA", "compile a formula and list its code",
         "Compiles FORMULA against the table TABLE and prints its result type,\n"
         "its instructions and its listing.\n"},
        {"eval", "[FILE TABLE] EXPRESSION", "work out an expression",
         "Works out EXPRESSION and prints its value as display text: once\n"
         "without a table, else once for each record of TABLE in key order, one\n"
         "line each.  Example: qbtool eval '2 * 21'\n"},
        {"sql", "[OPTIONS] FILE STATEMENT", "run an SQL statement, or show its plan",
         "Compiles STATEMENT against FILE and runs it: a SELECT prints its rows\n"
         "(a line of column names, then one line per row, tab-separated, nulls\n"
         "empty); INSERT, UPDATE, DELETE and CREATE TABLE change the file and\n"
         "print nothing.  FILE may be a served database, \"//host/share/file\".\n"
         "Options:\n"
         "  --syntax 2|3   the statement's syntax: 3 (the default) takes names\n"
         "                 bare and texts in either quotes; 2 takes names in\n"
         "                 single quotes and texts in double quotes\n"
         "  --tree         print the compiled tree instead of running it\n"
         "  --plan         print how the statement's view is read\n"
         "  --sql 2|3      print the statement written back in that syntax\n"},
        {"text", "FILE [OPTIONS]", "read a CSV, text or foreign file",
         "Opens a text or foreign file as the program does and prints its\n"
         "fields and records: a line of field names, then one line per record,\n"
         "tab-separated.\n"
         "Options:\n"
         "  --type HEX     the file's type in hexadecimal (DFE is CSV, FFF text);\n"
         "                 else the file's name and contents decide\n"
         "  --subfile N    the sub-file of a Key file (0 by default)\n"
         "  --json         a first line describing the table, then one JSON\n"
         "                 array of strings per record\n"},
        {"import", "SRC DB [OPTIONS]", "make a database from a CSV file",
         "Makes the new database DB holding the table of SRC (a CSV, text or\n"
         "foreign file, as for 'text') with all its records, and prints \"N\n"
         "records, M fields\".  Characters that Latin-1 (the text kept inside)\n"
         "lacks are read as '?': how many, the values they change and where\n"
         "the first is are told on standard error before anything is stored.\n"
         "Options:\n"
         "  --type HEX     SRC's type in hexadecimal, as for 'text'\n"
         "  --subfile N    the sub-file of a Key file (0 by default)\n"
         "Example: qbtool import people.csv people.qb1\n"},
        {"export", "DB TABLE OUT [OPTIONS]", "write a table's records to CSV or text",
         "Writes the records of TABLE (its name or number) of the database DB\n"
         "to OUT and prints \"N records\".  DB may be a served database,\n"
         "\"//host/share/file\".\n"
         "Options:\n"
         "  --type dfe|fff|c28  CSV (dfe, the default unless OUT's name says\n"
         "                      otherwise), tab-separated text (fff) or graph\n"
         "                      data (c28)\n"
         "  --layout NAME       only the fields the stored layout NAME shows, in\n"
         "                      the order of its frames\n"
         "Example: qbtool export people.qb1 People people.csv\n"},
        {"merge", "SRC DB TABLE [OPTIONS]", "merge another file's records into a table",
         "Merges the records of SRC's first table (a database or any file\n"
         "'text' reads) into TABLE of the database DB, all or nothing, and prints\n"
         "\"N read, M added, K updated\".  Either may be a served database.\n"
         "Options:\n"
         "  --type HEX     SRC's type in hexadecimal, as for 'text'\n"
         "  --keep-ids     pair fields by id and keep the records' ids\n"
         "  --match-key    update the records that have the source's key\n"
         "  --add          with --match-key, also add the records it does not\n"
         "                 find (without --match-key every record is added)\n"},
        {"serve", "", "serve the profile's shares without a window",
         "Makes this host a serving station without the program's window: the\n"
         "folders of the profile's [Shares] section (NAME=FOLDER, an absolute\n"
         "folder) are served to other stations on the profile's [Network] port\n"
         "(and address), as the program serves them.  Prints a line for each\n"
         "share served, then runs until SIGTERM or SIGINT: every link is then\n"
         "closed and every file a station had open flushed and closed, the\n"
         "event log (the system log) is told, and the tool exits 0.\n"},
        {"batch", "FILE", "run many commands in one process",
         "Runs the commands of FILE, one a line, their arguments separated by\n"
         "tabs, in one process.  After each command's output a line of the byte\n"
         "0x1E and its exit status follows, on standard output and standard\n"
         "error alike.  Exits 0 when every command did.\n"},
    },
    "Exit status: 0 success, 1 a failure (the system's error on standard error\n"
    "or standard output, as each command says), 2 a wrong call.\n"};

// A call with the wrong arguments for its command.
int usage(const std::string& command) { return tool_wrong_arguments(kQbtool, command.c_str()); }

int cmd_new(const char* path) {
  FsStat st;
  if (!host_files()->stat(path, &st)) {
    err_line(std::string("qbtool: ") + path + " already exists");
    return 1;
  }
  DatabaseFile* f = nullptr;
  if (Err e = blockfile_open(&f, path, kKindDatabase, kKindDatabase, false, true)) return qbtool_fail(e);
  Err e = blockfile_flush(f, Err());
  e = blockfile_release(f, e);
  return e ? qbtool_fail(e) : 0;
}

// Any file is read as a database, whatever its name says, and never
// written.
// (The file type of a database is its kind, &C27.)
Err open_database(const char* path, DatabaseFile** f) {
  return blockfile_open(f, path, kKindAny, kKindDatabase, true, true);
}

void print_slot(uint32_t n, const TableSlot& s) {
  if (s.is_empty()) return;
  std::printf("slot %u root %u depth %u first %u last %u flags %u records %u surrogate %u\n", n, s.root,
              s.depth, s.first_leaf, s.last_leaf, s.flags, s.record_count, s.surrogate);
}

int cmd_info(const char* path) {
  DatabaseFile* f = nullptr;
  if (Err e = open_database(path, &f)) return qbtool_fail(e);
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
  return e ? qbtool_fail(e) : 0;
}

// Blocks that are not the trees': slot-index blocks and the free chain
// (already checked whole by the block file).
std::vector<bool> blocks_outside_trees(DatabaseFile* f) {
  const StDBHeader& h = f->header;
  std::vector<bool> taken(stdb_block_count(h), false);
  for (const auto& ib : f->index_blocks) taken[(ib->offset - kStdbHeaderBytes) / h.block_size] = true;
  std::vector<uint8_t> block(h.block_size);
  for (uint32_t offset = h.free_chain; offset != 0 && stdb_is_block_offset(h, offset);
       offset = stdb_free_block_next(block.data())) {
    const uint32_t number = (offset - kStdbHeaderBytes) / h.block_size;
    if (taken[number] || blockfile_read_block(f, offset, block.data(), h.block_size)) break;
    taken[number] = true;
  }
  return taken;
}

// Faults of the header and the slots that opening a file lets pass (it
// needs only what it reads): a reserved header word that is not 0, a leaf
// fill reserve that leaves no room in a leaf, and slot flags the format
// does not define.  Empty when sound.
std::string check_header(DatabaseFile* f, Err* error) {
  const StDBHeader& h = f->header;
  if (f->disc_header_known) {
    uint8_t stored[kStdbHeaderBytes];
    std::memcpy(stored, f->disc_header, sizeof stored);
    stdb_unscramble_header(stored);
    // (Bytes 504-511 are the file's identity, any number.)
    for (uint32_t i = 60; i < 64; ++i)
      if (stored[i] != 0) return "header: reserved byte " + std::to_string(i) + " not 0";
  }
  // A slot-index block's word at offset 4 is reserved as well.
  std::vector<uint8_t> index(h.block_size);
  for (const auto& b : f->index_blocks) {
    if ((*error = blockfile_read_block(f, b->offset, index.data(), h.block_size))) return "";
    if (index[4] | index[5] | index[6] | index[7])
      return "slot-index block " + std::to_string((b->offset - kStdbHeaderBytes) / h.block_size) +
             ": reserved word not 0";
  }
  if (h.leaf_reserve >= h.block_size) return "header: leaf fill reserve " + std::to_string(h.leaf_reserve) + " not below the block size";
  for (uint32_t table = 0; table < h.slot_count; ++table) {
    const TableSlot* slot;
    if ((*error = blockfile_slot(f, table, &slot))) return "";
    if (slot->flags & ~(kSlotFlagCompressed | kSlotFlagUnused)) {
      char line[96];
      std::snprintf(line, sizeof line, "table %u: slot flags 0x%X the format does not define", table, slot->flags);
      return line;
    }
  }
  // Each free block gives its length (the block size) at offset 10: a
  // block of the chain without it is no free block but a block that a
  // damaged link reached.  (The block file has walked the chain whole.)
  std::vector<uint8_t> block(h.block_size);
  for (uint32_t offset = h.free_chain; offset != 0 && stdb_is_block_offset(h, offset);
       offset = stdb_free_block_next(block.data())) {
    if ((*error = blockfile_read_block(f, offset, block.data(), h.block_size))) return "";
    const uint32_t length = block[10] | (uint32_t{block[11]} << 8);
    if (length != (h.block_size & 0xFFFF)) {
      char line[96];
      std::snprintf(line, sizeof line, "free block %u: length %u, not the block size",
                    (offset - kStdbHeaderBytes) / h.block_size, length);
      return line;
    }
  }
  return "";
}

// The first fault of any table's tree, as a line; empty when all are sound.
std::string check_trees(DatabaseFile* f, Err* error) {
  TreeFile* tree;
  if ((*error = tree_file_of(f, &tree))) return "";
  std::vector<bool> used = blocks_outside_trees(f);
  SystemTables system_tables;
  for (uint32_t table = 0; table < f->header.slot_count; ++table) {
    const TableSlot* slot;
    if ((*error = blockfile_slot(f, table, &slot))) return "";
    // A slot of no tree at all is skipped; one with any part of a tree
    // (a leaf, a depth, a count) is checked, and its tree must hold it.
    if (slot->root == kNoBlock && slot->record_count == 0 && slot->first_leaf == kNoBlock &&
        slot->last_leaf == kNoBlock && slot->depth == 0)
      continue;
    // Keys of the built-in tables compare as the codec orders them; other
    // tables' key fields are the catalogue's, unknown here.
    KeyCompareFn compare = nullptr;
    const void* context = nullptr;
    TableDesc* desc = nullptr;
    if (system_table_is_builtin(static_cast<int32_t>(table)) &&
        !system_tables.table(static_cast<int32_t>(table), f->header.version, nullptr, &desc) && desc) {
      const KeyRef k = key_ref_for_table(desc, nullptr, 0, 0);
      compare = k.compare;
      context = k.context;
    }
    TreeCheckResult r;
    Err e = tree_check(tree, table, compare, context, &r);
    char line[512];
    if (e) {
      if (r.fault.empty()) {
        *error = e;
        return "";
      }
      if (r.fault_block == 0xFFFF)
        std::snprintf(line, sizeof line, "table %u: %s (%s)", table, r.fault.c_str(), error_text(e).c_str());
      else
        std::snprintf(line, sizeof line, "table %u block %u: %s (%s)", table, r.fault_block, r.fault.c_str(),
                      error_text(e).c_str());
      return line;
    }
    for (uint32_t n = 0; n < r.blocks.size(); ++n) {
      if (!r.blocks[n]) continue;
      if (used[n]) {
        std::snprintf(line, sizeof line, "table %u block %u: block used elsewhere", table, n);
        return line;
      }
      used[n] = true;
    }
  }
  return "";
}

int cmd_check(const char* path) {
  DatabaseFile* f = nullptr;
  Err e = open_database(path, &f);
  uint32_t free_blocks = 0;
  if (!e) e = blockfile_check_free_chain(f, &free_blocks);
  std::string fault;
  if (!e) fault = check_header(f, &e);
  if (!e && fault.empty()) fault = check_trees(f, &e);
  if (f) e = blockfile_release(f, e);
  if (!e && fault.empty()) fault = check_catalogue_rows(path, &e);
  if (!e && fault.empty()) fault = check_catalogue(path, &e);
  if (!e && fault.empty()) fault = check_records(path, &e);
  if (e) {
    out_line(error_text(e));
    if (std::strcmp(e.text(), journal_needs_recovery_error().text()) == 0)
      err_line(std::string("qbtool: 'qbtool recover ") + path + "' rolls the unfinished change back");
    return 1;
  }
  if (!fault.empty()) {
    out_line(fault);
    return 1;
  }
  out_line("ok");
  return 0;
}

std::string hex(const uint8_t* p, uint32_t n) {
  if (n == 0) return "-";
  std::string s;
  char two[3];
  for (uint32_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02X", p[i]);
    s += two;
  }
  return s;
}

int cmd_dump(const char* path, const char* table_text) {
  char* end = nullptr;
  const unsigned long table = std::strtoul(table_text, &end, 10);
  if (!*table_text || *end || table > 0xFFFF) return usage("dump");
  // The raw entries hold every field: a database with passwords shows them
  // only to a password with full access.
  if (Err e = qbtool_rights_needed(path, kPwFull, "BadPass5")) return qbtool_fail(e);
  DatabaseFile* f = nullptr;
  if (Err e = open_database(path, &f)) return qbtool_fail(e);
  TreeFile* tree = nullptr;
  Err e = tree_file_of(f, &tree);
  if (!e && table >= f->header.slot_count) e = err_make(1, "ErBadRec");
  if (!e)
    e = tree_for_each_entry(tree, static_cast<uint32_t>(table), [](uint32_t record, const ByteBuffer& b) {
      const uint8_t* p = buffer_bytes(&b);
      std::printf("%u %s %s\n", record, hex(p, b.key_length).c_str(),
                  hex(p + b.key_length, b.length - b.key_length).c_str());
      return Err();
    });
  e = blockfile_release(f, e);
  return e ? qbtool_fail(e) : 0;
}

}  // namespace

int cmd_catalogue(const char* path);
int cmd_tables(const char* path);
int cmd_passwords(const char* path);
// Every command that opens a database with passwords asks on the terminal.
void qbtool_install_password_prompt();
int cmd_records(const char* path, const char* table);
int cmd_compile(const char* path, const char* table, const char* formula);
int cmd_recover(const char* path);
int cmd_compact(const char* path);
int cmd_eval(const char* path, const char* table, const char* expression);
int cmd_sql(int argc, const char* const* argv);
int cmd_text(int argc, const char* const* argv);
int cmd_import(int argc, const char* const* argv);
int cmd_export(int argc, const char* const* argv);
int cmd_merge(int argc, const char* const* argv);
int cmd_serve();

namespace {

int run_one_command(const std::vector<std::string>& args);

// Runs one command; args[0] is the program's name, the rest Latin-1.  A
// command that names a served database ("//host/share/file") runs as a
// station of its own for its time, each command of a batch afresh.
int run_qbtool_command(const std::vector<std::string>& args) {
  bool served = false;
  for (size_t i = 2; i < args.size(); ++i) served = served || served_name(args[i].c_str());
  if (!served) return run_one_command(args);
  net_install_station_hooks();
  served_files_install(nullptr);
  if (Err e = transport_start()) return qbtool_fail(e);
  const int status = run_one_command(args);
  transport_at_exit();
  return status;
}

int run_one_command(const std::vector<std::string>& args) {
  const int argc = static_cast<int>(args.size());
  const auto arg = [&](int i) { return args[static_cast<size_t>(i)].c_str(); };
  const std::string command = argc > 1 ? args[1] : "";
  if (!tool_find_command(kQbtool, command)) return tool_usage_error(kQbtool, "no command '" + command + "'");
  if (argc == 4 && command == "dump") return cmd_dump(arg(2), arg(3));
  if (argc == 4 && command == "records") return cmd_records(arg(2), arg(3));
  if (argc == 5 && command == "compile") return cmd_compile(arg(2), arg(3), arg(4));
  if (argc == 5 && command == "eval") return cmd_eval(arg(2), arg(3), arg(4));
  if (argc == 3 && command == "eval") return cmd_eval(nullptr, nullptr, arg(2));
  if (argc >= 4 && command == "sql") {
    std::vector<const char*> rest;
    for (int i = 2; i < argc; ++i) rest.push_back(arg(i));
    const int status = cmd_sql(argc - 2, rest.data());
    return status == 2 ? usage(command) : status;
  }
  for (const char* name : {"text", "import", "export", "merge"}) {
    if (argc < 3 || command != name) continue;
    std::vector<const char*> rest;
    for (int i = 2; i < argc; ++i) rest.push_back(arg(i));
    const int n = argc - 2;
    const int status = command == "text"     ? cmd_text(n, rest.data())
                       : command == "import" ? cmd_import(n, rest.data())
                       : command == "merge"  ? cmd_merge(n, rest.data())
                                             : cmd_export(n, rest.data());
    return status == 2 ? usage(command) : status;
  }
  if (command == "serve") return argc == 2 ? cmd_serve() : usage(command);
  if (argc != 3) return usage(command);
  if (command == "new") return cmd_new(arg(2));
  if (command == "info") return cmd_info(arg(2));
  if (command == "check") return cmd_check(arg(2));
  if (command == "recover") return cmd_recover(arg(2));
  if (command == "compact") return cmd_compact(arg(2));
  if (command == "catalogue") return cmd_catalogue(arg(2));
  if (command == "tables") return cmd_tables(arg(2));
  if (command == "passwords") return cmd_passwords(arg(2));
  return usage(command);
}

// qbtool batch FILE: each line of FILE (UTF-8) is one command's arguments,
// separated by tabs; empty lines are skipped.  The commands run one after
// another in this process, which saves a program start per command.  After
// each command a line of the byte 0x1E and the command's exit status ends
// its output, on standard output and on standard error alike, so that a
// reader can split both into the commands' own outputs.  Exits 0 when every
// command did, 1 when one failed or FILE cannot be read.
int run_qbtool_batch(const char* path) {
  std::FILE* in = std::fopen(path, "rb");
  if (!in) {
    err_line(std::string("qbtool: cannot read ") + path);
    return 1;
  }
  int worst = 0;
  std::string line;
  const auto run_line = [&]() {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return;
    std::vector<std::string> args{"qbtool"};
    int status = 0;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      args.emplace_back();
      if (!argument_latin1(line.substr(start, tab - start).c_str(), &args.back())) status = 1;
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // A batch inside a batch would only read the same kind of file again.
    if (status == 0) status = args[1] == "batch" ? usage("batch") : run_qbtool_command(args);
    if (status > worst) worst = status;
    std::fflush(stdout);
    std::printf("\x1e%d\n", status);
    std::fflush(stdout);
    std::fprintf(stderr, "\x1e%d\n", status);
    line.clear();
  };
  for (int ch; (ch = std::fgetc(in)) != EOF;) {
    if (ch == '\n') run_line();
    else line += static_cast<char>(ch);
  }
  run_line();
  const bool read_fault = std::ferror(in) != 0;
  std::fclose(in);
  if (read_fault) {
    err_line(std::string("qbtool: cannot read ") + path);
    return 1;
  }
  return worst == 0 ? 0 : 1;
}

// This tool has no windows: a message the engine would show in a box goes
// to the standard error in UTF-8, and its question is left unanswered
// (-1), which every caller takes as declining.
int message_to_standard_error(const std::string& text, const std::vector<std::string>&) {
  err_line(text);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  tool_prepare_process();
  if (int status = tool_answer(kQbtool, argc, argv); status >= 0) return status;
  // The hooks of the layers above the engine, once, before anything opens.
  storage_install_hooks();
  language_install_services();
  layouts_install_catalogue_hooks();
  sql_install_services();  // symbol lists are read, and so checked; queries compile
  recordsets_install_hooks();  // cursors over queries read their rows
  render_install_script_pictures();
  transfer_install_drivers();  // text and foreign files open through their drivers
  qbtool_install_password_prompt();  // a database with passwords asks for one, without echo
  WindowSystemCalls messages_only;
  messages_only.message_box = message_to_standard_error;
  window_system_install(messages_only);
  // A served database logs in through its server's groupings first, by
  // this account, as in the program.
  net_install_server_groupings_link();
  storage_settings_load().ignore();  // the block caches' memory, as the program's
  // The engine works in Latin-1; the command line is UTF-8.
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    args.emplace_back();
    if (!argument_latin1(argv[i], &args.back())) return 1;
  }
  if (args[1] == "batch") return argc == 3 ? run_qbtool_batch(argv[2]) : usage("batch");
  return run_qbtool_command(args);
}
