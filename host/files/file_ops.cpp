#include "host/files/file_ops.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/files/disc_error.h"
#include "host/files/filetype.h"
#include "host/files/host_files.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "host/files/windfile.h"
#include "platform/fs.h"

namespace {

// True for a leaf "LEAF~qbPID_N" or ".LEAF~qbPID_N-journal" (its journal)
// beside `leaf`; its process number in *pid.
bool is_sibling_leftover(const std::string& name, const std::string& leaf, long* pid) {
  std::string rest;
  if (name.rfind(leaf + "~qb", 0) == 0) {
    rest = name.substr(leaf.size() + 3);
  } else if (name.rfind("." + leaf + "~qb", 0) == 0 && name.size() > 8 &&
             name.compare(name.size() - 8, 8, "-journal") == 0) {
    rest = name.substr(leaf.size() + 4, name.size() - 8 - (leaf.size() + 4));
  } else {
    return false;
  }
  const size_t bar = rest.find('_');
  if (bar == 0 || bar == std::string::npos || bar + 1 == rest.size()) return false;
  for (size_t i = 0; i < rest.size(); ++i)
    if (i != bar && (rest[i] < '0' || rest[i] > '9')) return false;
  *pid = std::strtol(rest.substr(0, bar).c_str(), nullptr, 10);
  return *pid > 0;
}

// A file this program was building beside `path` (and its journal) when
// its process ended goes the next time a file is built for that name: the
// name holds the process number, and a process that no longer runs will
// never finish it.
void remove_leftovers_of_dead(const std::string& path) {
  FileSystem* fs = host_files();
  const std::string dir = fs_dir_of(path), leaf = fs_leaf_of(path);
  std::vector<std::string> names;
  if (fs->list_dir(dir, &names)) return;
  for (const std::string& name : names) {
    long pid = 0;
    if (!is_sibling_leftover(name, leaf, &pid) || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    fs->remove(path.find('/') == std::string::npos ? name : (dir == "/" ? "/" : dir + "/") + name).ignore();
  }
}

// A name beside `path` that nothing has, for a file that will replace it.
std::string sibling_name(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  remove_leftovers_of_dead(path);
  FsStat st;
  for (;;) {
    std::string name = path + "~qb" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    if (host_files()->stat(name, &st)) return name;
  }
}

// The new file `temp`, about to replace the file at `path`, takes that
// file's permission bits: made afresh it has the default ones, and a save
// must not open a file its owner made private to everyone else.  With no
// file at `path` the default stays.
FsStatus keep_permissions(const std::string& path, const std::string& temp) {
  FileSystem* fs = host_files();
  FsStat st;
  if (fs->stat(path, &st) || st.type != FsObject::kFile) return {};
  return fs->set_permissions(temp, st.permissions);
}

// Writes `data` to a new file beside `path` and syncs it; `temp` names it.
// On failure the new file is gone; `created` tells whether the failure came
// after the file was created.
FsStatus write_sibling(const std::string& path, const void* data, size_t length, bool* created,
                       std::string* temp) {
  FileSystem* fs = host_files();
  *created = false;
  *temp = sibling_name(path);
  std::unique_ptr<FsFile> file;
  if (FsStatus s = fs->open(*temp, FsOpenMode::kCreate, &file)) return s;
  *created = true;
  size_t put = 0;
  FsStatus s = file->write_at(0, data, length, &put);
  if (!s) s = file->sync();
  FsStatus closed = file->close();
  if (!s) s = closed;
  if (s) fs->remove(*temp).ignore();
  return s;
}

// The type a load word gives: a typed word (top twelve bits set) or a
// type-only one (bits only inside 0xFFF00, exec 0); -1 for others (load and
// exec addresses, or nothing).
int type_of_words(uint32_t load, uint32_t exec) {
  if ((load & 0xFFF00000u) == 0xFFF00000u) return static_cast<int>((load >> 8) & 0xFFF);
  if (load != 0 && (load & ~0xFFF00u) == 0 && exec == 0) return static_cast<int>(load >> 8);
  return -1;
}

// After a name changed: the folder synced, so that the change survives a
// power cut.  A failure is the operation's ("ErDirSync"): the file is in
// place, but the disc may not keep it there.
Err sync_folder_of(const char* path) {
  const std::string dir = fs_dir_of(path);
  if (FsStatus s = host_files()->sync_dir(dir)) return err_make(0, "ErDirSync", path, disc_errno_text(s.code()).c_str());
  return {};
}

// The new file `temp`, whole and synced, takes the place of `path`.  When
// `record` is set the type its load word gives is kept in the new file's
// type attribute before the rename, so that the file has its type from the
// moment it has its name (and a file system without attributes derives it
// from the extension).  Time stamps are the host's own; no RISCOS.EA is
// written.  A file replaced passes its permission bits on, unless
// `owner_only` keeps the new file's own.
Err install_sibling(const char* path, const std::string& temp, bool record, uint32_t load, uint32_t exec,
                    bool owner_only) {
  FileSystem* fs = host_files();
  if (!owner_only && keep_permissions(path, temp)) {
    fs->remove(temp).ignore();
    return err_make(1, "Couldn't save file '%s'", path);
  }
  const int type = record ? type_of_words(load, exec) : -1;
  if (type >= 0) {
    if (const int code = file_type_attribute_set(temp, type)) {
      fs->remove(temp).ignore();
      if (windfile_no_room(code)) return err_make(1, "DiscFull");
      return err_make(1, "Couldn't save file '%s'", path);
    }
  }
  if (fs->rename(temp, path)) {
    fs->remove(temp).ignore();
    return err_make(1, "Couldn't save file '%s'", path);
  }
  return sync_folder_of(path);
}

}  // namespace

Err windfile_catinfo(const char* path, CatInfo* info) {
  *info = CatInfo{};
  FsStat st;
  if (host_files()->stat(path, &st)) return {};  // nothing there
  info->object_type = st.type == FsObject::kDirectory ? kObjectDirectory : kObjectFile;
  RiscosTime time;
  time_from_filetime(st.mtime_ns, &time);
  // An undecided type (-1) fills the type bits, as &FFF.
  uint32_t type = static_cast<uint32_t>(file_type_of(path));
  info->load = 0xFFF00000u | (type << 8) | time.high;
  info->exec = time.low;
  info->length = static_cast<uint32_t>(st.size);
  info->attributes = st.read_only ? kAttrReadOnly : kAttrWritable;
  return {};
}

Err file_read_catinfo(const char* path, int* type_out, uint32_t* load_out, uint32_t* exec_out,
                      uint32_t* length_out) {
  CatInfo info;
  QB_TRY(windfile_catinfo(path, &info));
  int type = -1;
  if (info.object_type == kObjectFile) type = load_word_type(info.load);
  else if (info.object_type == kObjectDirectory) type = kFileTypeDirectory;
  if (type_out) *type_out = type;
  if (load_out) *load_out = info.load;
  if (exec_out) *exec_out = info.exec;
  if (length_out) *length_out = info.object_type == kObjectFile ? info.length : 0;
  return {};
}

Err file_object_type(const char* path, int* type_out) {
  *type_out = -1;
  if (static_cast<unsigned char>(path[0]) < 32) return {};
  return file_read_catinfo(path, type_out, nullptr, nullptr, nullptr);
}

Err windfile_setinfo(const char* path, uint32_t load, uint32_t exec, int32_t) {
  // The attributes are the host's own permission bits and the time stamp
  // its own modification time: only the type needs keeping.
  const int type = type_of_words(load, exec);
  if (type < 0) return {};
  FsStat st;
  if (host_files()->stat(path, &st)) return err_make(1, "File '%s' not found", path);
  if (const int code = file_type_attribute_set(path, type)) {
    if (windfile_no_room(code)) return err_make(1, "DiscFull");
    return disc_error(code, DiscAction::kWriting, path);
  }
  return {};
}

Err windfile_save(const char* path, uint32_t load, uint32_t exec, const void* buffer, uint32_t length) {
  FsStat st;
  if (!host_files()->stat(path, &st) && (st.read_only || st.type == FsObject::kDirectory))
    return err_make(1, "Couldn't create file '%s'", path);
  bool created = false;
  std::string temp;
  if (FsStatus s = write_sibling(path, buffer, length, &created, &temp)) {
    if (!created) return err_make(1, "Couldn't create file '%s'", path);
    if (windfile_no_room(s.code())) return err_make(1, "DiscFull");
    return err_make(1, "Couldn't save file '%s'", path);
  }
  return install_sibling(path, temp, true, load, exec, false);
}

Err windfile_save_typed(const char* path, int type, const void* buffer, uint32_t length) {
  return windfile_save(path, static_cast<uint32_t>(type & 0xFFF) << 8, 0, buffer, length);
}

Err windfile_save_pieces(const char* path, int type, const SaveProducer& produce, bool scratch) {
  FileSystem* fs = host_files();
  FsStat st;
  if (!fs->stat(path, &st) && (st.read_only || st.type == FsObject::kDirectory))
    return err_make(1, "Couldn't create file '%s'", path);
  std::string temp;
  std::unique_ptr<FsFile> file;
  FsStatus s = scratch ? fs->create_unique(fs_dir_of(path), fs_leaf_of(path) + "~qb", &temp)
                       : FsStatus();
  if (!scratch) temp = sibling_name(path);
  if (!s) s = fs->open(temp, scratch ? FsOpenMode::kUpdate : FsOpenMode::kCreate, &file);
  if (s) {
    if (scratch && !temp.empty()) fs->remove(temp).ignore();
    return err_make(1, "Couldn't create file '%s'", path);
  }
  uint64_t at = 0;
  bool put_failed = false;
  const SavePut put = [&](const void* data, uint32_t length) -> Err {
    size_t written = 0;
    if (FsStatus failed = file->write_at(at, data, length, &written)) {
      put_failed = true;
      if (windfile_no_room(failed.code())) return err_make(1, "DiscFull");
      return err_make(1, "Couldn't save file '%s'", path);
    }
    at += length;
    return {};
  };
  Err e = produce(put);
  if (!e && put_failed) e = err_make(1, "Couldn't save file '%s'", path);  // a producer that went on regardless
  FsStatus done = (e || scratch) ? FsStatus() : file->sync();
  FsStatus closed = file->close();
  if (!done) done = closed;
  if (e || done) {
    fs->remove(temp).ignore();
    if (!e && windfile_no_room(done.code())) e = err_make(1, "DiscFull");
    return e ? e : err_make(1, "Couldn't save file '%s'", path);
  }
  return install_sibling(path, temp, type != -1, static_cast<uint32_t>(type & 0xFFF) << 8, 0, scratch);
}

Err windfile_load(const char* path, void* buffer, uint32_t size) {
  CatInfo info;
  QB_TRY(windfile_catinfo(path, &info));
  if (info.object_type != kObjectFile) return windfile_type_error(path, info.object_type);
  if (info.length > size) return err_make(1, "ErBuffOv");
  std::unique_ptr<FsFile> f;
  if (FsStatus s = host_files()->open(path, FsOpenMode::kRead, &f))
    return disc_error(s.code(), DiscAction::kOpening, path);
  size_t got = 0;
  if (FsStatus s = f->read_at(0, buffer, info.length, &got)) return disc_error(s.code(), DiscAction::kReading, path);
  if (got != info.length) return disc_error(EIO, DiscAction::kReading, path);
  return {};
}

Err windfile_type_error(const char* path, uint32_t object_type) {
  if (object_type == kObjectFile) return err_make(1, "%s is a file", path);
  if (object_type == kObjectDirectory) return err_make(1, "%s is a directory", path);
  return err_make(1, "%s not found", path);
}

Err windfile_remove(const char* path) {
  FileSystem* fs = host_files();
  FsStatus s = fs->remove(path);
  if (!s || s.code() == ENOENT) return {};
  if (s.code() == EACCES || s.code() == EPERM) {
    FsStat st;
    if (!fs->stat(path, &st) && st.read_only && !fs->set_read_only(path, false)) {
      s = fs->remove(path);
      if (!s || s.code() == ENOENT) return {};
    }
  }
  if (s.code() == EACCES || s.code() == EPERM)
    return err_make(1, "Insufficient access to remove file '%.64s'", path);
  return disc_error(s.code(), DiscAction::kRemoving, path);
}

Err windfile_remove_pass(const char* path, Err pending) {
  QB_TRY(windfile_remove(path));
  return pending;
}

Err windfile_rename(const char* from, const char* to) {
  FileSystem* fs = host_files();
  FsStat st;
  if (fs->stat(from, &st)) return err_make(1, "File '%s' not found", from);
  // The host would replace an existing file; a rename never does.
  if (!fs->stat(to, &st)) return err_make(1, "File '%s' already exists", to);
  FsStatus s = fs->rename(from, to);
  if (!s) return sync_folder_of(to);
  if (s.code() == ENOENT) return err_make(1, "File '%s' not found", from);
  if (s.code() == EACCES || s.code() == EPERM || s.code() == EEXIST)
    return err_make(1, "File '%s' already exists", to);
  return disc_error(s.code(), DiscAction::kRenaming, from);
}

std::string windfile_sibling_name(const char* path) { return sibling_name(path); }

Err windfile_replace(const char* target, const char* source, int, bool skip_checks) {
  FileSystem* fs = host_files();
  if (!skip_checks) {
    CatInfo info;
    QB_TRY(windfile_catinfo(target, &info));
    if (info.object_type == kObjectFile && !(info.attributes & kAttrLocked))
      QB_TRY(windfile_copy_attributes(source, info.attributes));
  }
  // The source's data must be on the disc before its name takes the
  // target's place, or a crash could leave an empty file under that name.
  std::unique_ptr<FsFile> f;
  FsStatus s = fs->open(source, FsOpenMode::kRead, &f);
  if (s.code() == ENOENT) return err_make(1, "File '%s' not found", source);
  if (!s) s = f->sync();
  if (f) {
    FsStatus closed = f->close();
    if (!s) s = closed;
  }
  // The source takes the target's permission bits, and gives them back
  // when it does not take the target's place.
  FsStat own;
  const bool had_own = !s && !fs->stat(source, &own);
  if (!s) s = keep_permissions(target, source);
  if (!s) {
    s = fs->rename(source, target);
    if (s && had_own) fs->set_permissions(source, own.permissions).ignore();
  }
  if (s) return disc_error(s.code(), DiscAction::kWriting, target);
  return sync_folder_of(target);
}

Err windfile_copy_attributes(const char*, uint32_t) { return {}; }

Err windfile_tinker(const char* path) {
  FileSystem* fs = host_files();
  std::unique_ptr<FsFile> f;
  if (FsStatus s = fs->open(path, FsOpenMode::kUpdate, &f)) return disc_error(s.code(), DiscAction::kOpening, path);
  f->close().ignore();
  FsStat st;
  FsStatus s = fs->stat(path, &st);
  if (!s) s = fs->set_mtime(path, st.mtime_ns ^ 1);
  if (!s) s = fs->set_mtime(path, st.mtime_ns);
  if (s) return disc_error(s.code(), DiscAction::kWriting, path);
  return {};
}

Err windfile_set_time(const char* path, RiscosTime time) {
  int64_t ns = 0;
  time_to_filetime(time, &ns);
  if (FsStatus s = host_files()->set_mtime(path, ns)) return disc_error(s.code(), DiscAction::kWriting, path);
  return {};
}

uint32_t catinfo_access_flags(const CatInfo& info, uint32_t flags) {
  uint32_t a = info.attributes;
  flags = (a & 0x81) ? (flags | 0x40) : (flags & ~0x40u);
  flags = (a & 0x82) ? (flags | 0x80) : (flags & ~0x80u);
  return flags;
}

Err temp_file_name(const char* prefix, char* buffer, size_t size) {
  if (size > 0) buffer[0] = '\0';
  std::string path, dir;
  QB_TRY(host_temp_dir(&dir));
  if (host_files()->create_unique(dir, prefix, &path)) return err_make(1, "NoTmpDir");
  if (path.size() >= size) {
    host_files()->remove(path).ignore();
    return err_make(1, "ErBuffOv");
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return {};
}

Err file_checked_action(const char* path, const char* previous_path, const FileCheck& check,
                        const FileAction& action) {
  int type = -1;
  QB_TRY(file_object_type(path, &type));
  bool same = previous_path != nullptr && std::strcmp(path, previous_path) == 0;
  if (!same && type != -1 && check) {
    std::string message;
    QB_TRY(check(path, type, &message));
    if (!message.empty()) {
      std::string confirm = msgs_lookup("OK:OK"), cancel = msgs_lookup("Cancel:Cancel");
      return dbox_show(message, {DboxButton{confirm, [&] { return action(path, type); }},
                                 DboxButton{cancel, nullptr}});
    }
  }
  return action(path, type);
}
