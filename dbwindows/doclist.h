// Stand-in for the database windows' document list until that subsystem exists: it knows only the names marked here.
//
// A name that the document list holds with a database mark is opened as a
// database file (type &C27) without looking at the file.  Names are
// compared without regard to case.
#pragma once

#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

inline std::vector<std::string>& doclist_database_names() {
  static std::vector<std::string> names;
  return names;
}

// The open views' answer: a view with that file name and a database is
// open (installed by the database windows, dbwin_install_hooks).
using DoclistViewTest = bool (*)(const char* name);
inline DoclistViewTest& doclist_view_test() {
  static DoclistViewTest test = nullptr;
  return test;
}

inline bool doclist_is_database(const char* name) {
  if (doclist_view_test() && doclist_view_test()(name)) return true;
  const auto& names = doclist_database_names();
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return ::strcasecmp(n.c_str(), name) == 0; });
}

// Gives a name the database mark, or takes it away.
inline void doclist_mark_database(const char* name, bool database) {
  auto& names = doclist_database_names();
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const std::string& n) { return ::strcasecmp(n.c_str(), name) == 0; }),
              names.end());
  if (database) names.emplace_back(name);
}
