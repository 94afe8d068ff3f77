/*
 * Keeps the application's directory, either the one set or, failing that, the running program's
 * own, found at the first request, and joins resource names from the message table to it.
 */
#include "host/app_directory.h"

#include <unistd.h>

#include <climits>

#include "host/messages.h"

namespace {

std::string& configured() {
  static std::string directory;
  return directory;
}

std::string program_directory() {
  char path[PATH_MAX];
  // readlink writes no terminating NUL, so the string below is built from the length n.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<size_t>(n));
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
