#include "host/files/app_directory.h"

#include <unistd.h>

#include <climits>

#include "host/text/messages.h"
#include "host/text/utf8.h"

namespace {

std::string& configured() {
  static std::string directory;
  return directory;
}

std::string program_directory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  // The name on disc is UTF-8; the program names files in Latin-1.  A
  // folder that Latin-1 cannot name shows its lost characters as "?", so
  // that what is not found there is reported under a recognisable name.
  std::string p;
  size_t lost = 0;
  utf8_to_latin1(std::string_view(path, static_cast<size_t>(n)), &p, &lost).ignore();
  size_t slash = p.rfind('/');
  return slash == std::string::npos || slash == 0 ? (slash == 0 ? "/" : ".") : p.substr(0, slash);
}

}  // namespace

void app_directory_set(const std::string& directory) {
  std::string d = directory;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  configured() = d;
}

std::string app_directory() {
  if (configured().empty()) configured() = program_directory();
  return configured();
}

std::string app_resource_path(const char* token) {
  std::string relative = msgs_lookup(token);
  for (char& c : relative)
    if (c == '\\') c = '/';
  std::string dir = app_directory();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + relative;
}
