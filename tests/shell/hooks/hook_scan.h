// Finds the hook declarations in the program's headers, so that the start-up
// test sees every hook point whether or not someone listed it.
//
// What counts as a hook declaration:
//   - a struct (or class) with callable members: a function pointer
//     (`Err (*f)(int)`), a std::function, or a member whose type is an alias
//     of either.  Each such member is "Struct.member".
//   - a function declared at namespace scope whose parameters are all
//     callables, `void*` contexts or structs of callables, at least one of
//     them: an installer ("rpc_set_poll_hook(PollHook)").  One that takes a
//     struct of callables is that struct's setter, and its members are
//     already counted.
//   - a variable of namespace scope that holds a callable: a slot of its
//     own, counted with the installers under its name.
// Headers are read outside tests/, bench/, fuzz/, tools/ and build trees.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace hook_scan {

struct Declarations {
  // Struct name -> its callable members.
  std::map<std::string, std::set<std::string>> structs;
  // Installer function names.
  std::set<std::string> installers;
  // Name (struct or installer) -> the header it is declared in, relative to
  // the source tree.
  std::map<std::string, std::string> where;
};

Declarations scan_tree(const std::string& source_root);

// For one header's text (the aliases of callables it may use are found in
// the same text): used by the tests of the scanner itself.
Declarations scan_text(const std::string& text);

// The bodies (from the opening brace to the closing one, comments and
// literals blanked) of the functions of the names given that the program's
// sources define, .cpp and .h alike, outside the folders scan_tree skips.
using FunctionBodies = std::map<std::string, std::vector<std::string>>;
FunctionBodies function_bodies(const std::string& source_root, const std::set<std::string>& names);
FunctionBodies function_bodies_in_text(const std::string& text, const std::set<std::string>& names);

}  // namespace hook_scan
