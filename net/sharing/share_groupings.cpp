#include "net/sharing/share_groupings.h"

#include <strings.h>
#include <cstring>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "catalogue/passwords/passwd_block.h"
#include "host/files/file_ops.h"
#include "host/services/network.h"
#include "net/layer.h"

namespace qb::net {

namespace {

struct Table {
  PasswordBlock block;
  bool loaded = false;
  std::string file;  // set by tests
  // The host's user list at the last rebuild (names, administrators
  // marked): the table is worked over again only when it changes.
  std::string users_seen;
};

Err save(const PasswordBlock& b);

// A table that differs from the one kept is saved, then kept.
Err adopt(Table& t, const PasswordBlock& fresh) {
  if (passwd_same(&fresh, &t.block)) return Err();
  QB_TRY(save(fresh));
  passwd_free(&t.block);
  const Err e = passwd_copy(&t.block, &fresh);
  t.block.server = true;
  return e;
}

// The host's users, each with whether it administers the host (root, or a
// member of "sudo", "wheel" or "admin"), sorted by name.
Err host_users(std::vector<std::pair<std::string, bool>>* out) {
  int state = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    char name[256] = {};
    bool found = false;
    QB_TRY(Net_EnumerateUsers(1, &state, name, sizeof name, &found));
    if (!found || !name[0]) break;
    bool admin = std::strcmp(name, "root") == 0;
    int groups = 0;
    for (int g = 0; g < 10000; ++g) {
      char group[256] = {};
      QB_TRY(net_enum_local_groups(&groups, group, sizeof group));
      if (!group[0]) break;
      admin = admin || !std::strcmp(group, "sudo") || !std::strcmp(group, "wheel") || !std::strcmp(group, "admin");
    }
    out->emplace_back(name, admin);
    if (state == 0) break;
  }
  std::sort(out->begin(), out->end());
  return {};
}

// Every user of the host has an entry (added without rights: the owner of
// a database gives them), and the host's administrators are members of the
// group "Administrators".  Users the host no longer has keep theirs, with
// the rights given to them.  Saved when anything was added.
Err take_host_users(Table& t) {
  std::vector<std::pair<std::string, bool>> users;
  QB_TRY(host_users(&users));
  std::string seen;
  for (const auto& [name, admin] : users) seen += name + (admin ? "*\n" : "\n");
  if (seen == t.users_seen) return {};
  PasswordBlock fresh;
  fresh.server = true;
  QB_TRY(passwd_copy(&fresh, &t.block));
  fresh.server = true;
  Err e;
  for (const auto& [name, admin] : users) {
    uint32_t id = 0;
    if (!passwd_find_name(&fresh, false, name.c_str(), &id)) {
      e = passwd_find_or_add(&fresh, false, 0, name.c_str(), &id, true, false, false);
      if (e) break;
    }
    if (admin) {
      e = passwd_ensure_group(&fresh, "Administrators", 0, id, 0);
      if (e) break;
    }
  }
  if (!e) e = adopt(t, fresh);
  passwd_free(&fresh);
  if (!e) t.users_seen = seen;
  return e;
}

Table& table() {
  static Table t;
  return t;
}

std::string file_of() {
  if (!table().file.empty()) return table().file;
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.local/share";
  } else {
    return "";
  }
  return base + "/quillbase/Quillbase";
}

// The folders of a path, made as needed.
void make_folders(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    ::mkdir(path.substr(0, at).c_str(), 0700);
}

// Written whole beside the old file, synced, and renamed over it.
Err save(const PasswordBlock& b) {
  const std::string path = file_of();
  if (path.empty()) return err_make(0, "BadPass7", "no data folder");
  make_folders(path);
  Err e = windfile_save(path.c_str(), 0, 0, b.length ? b.data.bytes() : "", b.length);
  if (e) return err_make(0, "BadPass7", e.text());
  return {};
}

Err load_file() {
  Table& t = table();
  if (t.loaded) return {};
  passwd_free(&t.block);
  t.block.server = true;
  const std::string path = file_of();
  std::ifstream in(path, std::ios::binary);
  struct stat st;
  // A table there that cannot be read is not started afresh: saving that
  // would lose it.
  if (!in && !path.empty() && ::stat(path.c_str(), &st) == 0)
    return err_make(0, "Couldn't read server groupings: %.128s", std::strerror(errno));
  if (in) {
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QB_TRY(passwd_check(bytes.data(), static_cast<long>(bytes.size())));
    QB_TRY(passwd_load(&t.block, bytes.data(), static_cast<long>(bytes.size())));
  } else {
    // A new table: the station's own account is its first user.
    char name[256] = {};
    if (!net_current_user(nullptr, name, sizeof name) && name[0]) {
      uint32_t id = 0;
      QB_TRY(passwd_find_or_add(&t.block, false, 0, name, &id, true, false, false));
    }
  }
  t.block.server = true;
  t.loaded = true;
  return {};
}

// The table, with the host's users taken in while nobody edits it.
Err load() {
  QB_TRY(load_file());
  Table& t = table();
  if (t.block.exclusive_edits > 0 || t.block.shared_edits > 0) return {};
  return take_host_users(t);
}

}  // namespace

const PasswordBlock* share_groupings_block() {
  // As loaded: the host's users are taken in when the table is taken
  // (request 50, a station's log-in), not at every look-up of a right.
  if (load_file()) return nullptr;
  return &table().block;
}

uint32_t share_groupings_user(const char* account) {
  // The host's users taken in first: the account may be new to the table.
  if (!account || !account[0] || load()) return 0;
  const PasswordBlock* b = &table().block;
  PasswdIter it;
  const size_t length = std::strlen(account);
  while (passwd_next_entry(b, &it)) {
    if (!passwd_is_user(it.id)) continue;
    const size_t n = std::strcspn(it.text, "\t");
    if (n == length && ::strncasecmp(it.text, account, n) == 0) return it.id;
  }
  return 0;
}

Err share_groupings_take(int kind, std::vector<uint8_t>* bytes_out) {
  QB_TRY(load());
  PasswordBlock& b = table().block;
  if (kind == 1 || kind == 2) QB_TRY(passwd_lock_take(&b, kind, 'S'));
  const auto* p = b.length ? reinterpret_cast<const uint8_t*>(b.data.bytes()) : nullptr;
  bytes_out->assign(p, p + b.length);
  return {};
}

Err share_groupings_release(int kind, const std::vector<uint8_t>* changed) {
  Table& t = table();
  Err e;
  if (changed && t.loaded) {
    e = passwd_check(changed->data(), static_cast<long>(changed->size()));
    PasswordBlock fresh;
    fresh.server = true;
    if (!e) e = passwd_load(&fresh, changed->data(), static_cast<long>(changed->size()));
    if (!e) e = adopt(t, fresh);
    passwd_free(&fresh);
  }
  if (t.loaded && (kind == 1 || kind == 2)) passwd_lock_release(&t.block, kind);
  return e;
}

void share_groupings_set_file(const std::string& path) {
  Table& t = table();
  passwd_free(&t.block);
  t.block.shared_edits = t.block.exclusive_edits = 0;
  t.loaded = false;
  t.users_seen.clear();
  t.file = path;
}

}  // namespace qb::net
