#include "desktop/core/scrap.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "host/riscos_names.h"
#include "host/utf8.h"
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

}  // namespace

void scrap_stop() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_own_folder.empty()) return;
  FileSystem* fs = fs_posix();
  std::vector<std::string> names;
  if (!fs->list_dir(g_own_folder, &names))
    for (const std::string& name : names) fs->remove(g_own_folder + "/" + name).ignore();
  fs_remove_dir(g_own_folder).ignore();
  g_own_folder.clear();
}

Err scrap_start() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_own_folder.empty()) return Err();
  const std::string session = fs_session_dir();
  if (session.empty()) return err_make(1, "NoScrap");
  fs_make_private_dir(session).ignore();  // the cache folder may not exist yet
  const std::string folder = session + "/quillbase-" + std::to_string(::getpid());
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
