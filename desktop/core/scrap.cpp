#include "desktop/core/scrap.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "host/files/host_files.h"
#include "host/files/riscos_names.h"
#include "host/text/utf8.h"
#include "platform/fs.h"

namespace {

constexpr const char* kScrapLeaf = "ScrapFile";

std::mutex g_mutex;
std::string g_file;        // program text
std::string g_own_folder;  // host bytes: the folder made at start-up, removed at exit

void set_file(const std::string& folder) {
  g_file = folder + "/" + kScrapLeaf;
  path_variable_set("Wimp$Scrap", g_file.c_str());
}

constexpr const char* kFolderPrefix = "quillbase-";

// Empties a scrap folder (it holds files only) and removes it.
void remove_folder(const std::string& folder) {
  FileSystem* fs = fs_posix();
  std::vector<std::string> names;
  if (!fs->list_dir(folder, &names))
    for (const std::string& name : names) fs->remove(folder + "/" + name).ignore();
  fs_remove_dir(folder).ignore();
}

// The process number a scrap folder's name carries, or 0 when the name is
// not one of ours.
pid_t owner_of(const std::string& name) {
  const size_t prefix = std::char_traits<char>::length(kFolderPrefix);
  if (name.compare(0, prefix, kFolderPrefix) != 0 || name.size() == prefix || name.size() > prefix + 9) return 0;
  pid_t pid = 0;
  for (size_t i = prefix; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

}  // namespace

void scrap_sweep_stale(const std::string& session) {
  std::vector<std::string> names;
  if (fs_posix()->list_dir(session, &names)) return;
  for (const std::string& name : names) {
    const pid_t pid = owner_of(name);
    // A folder whose process is gone was left by a program that was killed;
    // one whose process still runs (or runs as another user) is not ours to take.
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    remove_folder(session + "/" + name);
  }
}

void scrap_stop() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_own_folder.empty()) return;
  remove_folder(g_own_folder);
  g_own_folder.clear();
}

Err scrap_start() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_own_folder.empty()) return Err();
  const std::string session = fs_session_dir();
  if (session.empty()) return err_make(1, "NoScrap");
  fs_make_private_dir(session).ignore();  // the cache folder may not exist yet
  scrap_sweep_stale(session);
  const std::string folder = session + "/" + kFolderPrefix + std::to_string(::getpid());
  if (fs_make_private_dir(folder)) return err_make(1, "NoScrap");
  std::string text;
  if (Err e = utf8_to_latin1(folder, &text)) {
    fs_remove_dir(folder).ignore();
    return e;
  }
  g_own_folder = folder;
  set_file(text);
  static bool at_exit = false;
  if (!at_exit) at_exit = std::atexit(scrap_stop) == 0;
  return Err();
}

void scrap_use_folder(const char* folder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  set_file(folder);
}

const char* scrap_file_path() { return g_file.c_str(); }
