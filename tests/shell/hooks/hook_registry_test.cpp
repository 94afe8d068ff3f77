// The list of hook points (shell/app/hook_points.cpp) against the headers: a
// hook declared anywhere in the program and missing from the list fails,
// and so does a listed one that no header declares any more.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "shell/app/hook_points.h"
#include "shell/hooks/hook_scan.h"

namespace QB_FILE_NS {

// Every name the headers declare: "Struct.member" and installers; a struct
// that is a look-alike stands for all of its members.
std::set<std::string> declared(const hook_scan::Declarations& d, const std::set<std::string>& look_alikes) {
  std::set<std::string> out;
  for (const auto& [name, members] : d.structs) {
    // Skipping the struct here drops all its members at once, so a look-alike needs one entry and
    // not one for each member.
    if (look_alikes.count(name)) continue;
    for (const std::string& m : members) out.insert(name + "." + m);
  }
  for (const std::string& f : d.installers)
    if (!look_alikes.count(f)) out.insert(f);
  return out;
}

// Gives the names in the form declared() takes as its filter; structs and installers share the one
// set.
std::set<std::string> look_alike_names() {
  std::set<std::string> out;
  for (const HookLookAlike& l : hook_look_alikes()) out.insert(l.name);
  return out;
}

// Places are looked up by struct or installer, so a member is cut at its dot: \"Calls.run\" looks
// up \"Calls\". A name with no dot is used whole, since find gives npos and substr then takes
// everything. An unknown name gives \"?\" so that the failure message can still be built.
std::string where(const hook_scan::Declarations& d, const std::string& name) {
  const auto it = d.where.find(name.substr(0, name.find('.')));
  return it == d.where.end() ? std::string("?") : it->second;
}

}  // namespace QB_FILE_NS

TEST(HookRegistry, EveryHookPointInTheHeadersIsListed) {
  using namespace QB_FILE_NS;
  const hook_scan::Declarations d = hook_scan::scan_tree(QB_SOURCE_DIR);
  const std::set<std::string> look_alikes = look_alike_names();
  std::set<std::string> listed;
  for (const HookPoint& p : hook_points()) listed.insert(p.name);
  // Misses are gathered into one string, so a single run reports all of them with their places.
  std::string unlisted;
  for (const std::string& name : declared(d, look_alikes))
    if (!listed.count(name)) unlisted += "\n  " + name + " (" + where(d, name) + ")";
  EXPECT_TRUE(unlisted.empty()) << "hook points missing from shell/app/hook_points.cpp (list each, or name it a "
                                   "look-alike with the reason):"
                                << unlisted;
}

TEST(HookRegistry, EveryListedHookPointIsDeclared) {
  using namespace QB_FILE_NS;
  const hook_scan::Declarations d = hook_scan::scan_tree(QB_SOURCE_DIR);
  // No look-alikes are filtered out here: the question is only whether a listed name still exists
  // in the headers.
  const std::set<std::string> names = declared(d, {});
  std::string gone;
  for (const HookPoint& p : hook_points())
    if (!names.count(p.name)) gone += std::string("\n  ") + p.name;
  // A look-alike is listed by the bare name of a struct or installer, so it is sought in both maps
  // of the scan and not among the \"Struct.member\" names.
  for (const HookLookAlike& l : hook_look_alikes())
    if (!d.structs.count(l.name) && !d.installers.count(l.name)) gone += std::string("\n  ") + l.name + " (look-alike)";
  EXPECT_TRUE(gone.empty()) << "listed in shell/app/hook_points.cpp but declared nowhere:" << gone;
}

TEST(HookRegistry, EachNameOnceWithAReaderAndAReasonWhereOneIsNeeded) {
  // One set serves both lists, so a name that is both a hook point and a look-alike fails as a
  // duplicate too.
  std::set<std::string> seen;
  for (const HookPoint& p : hook_points()) {
    EXPECT_TRUE(seen.insert(p.name).second) << p.name << " is listed twice";
    // One the program must install can be read back.
    if (p.kind == HookDefault::kInstall) { EXPECT_NE(p.installed, nullptr) << p.name; }
    if (p.kind == HookDefault::kReal) { EXPECT_EQ(p.reason, nullptr) << p.name << ": its default is the behaviour"; }
    if (p.reason) { EXPECT_GT(std::strlen(p.reason), 10u) << p.name << ": say why"; }
  }
  for (const HookLookAlike& l : hook_look_alikes()) {
    EXPECT_TRUE(seen.insert(l.name).second) << l.name << " is listed twice";
    EXPECT_GT(std::strlen(l.why), 10u) << l.name << ": say why it is not a hook point";
  }
}

namespace QB_FILE_NS {

// Whether a function's body fills the hook point: assigns the member of a
// "Struct.member", calls the installer, or sets the variable.
bool fills(const std::string& body, const std::string& point) {
  // The dot tells the two kinds apart: a member must follow \".\" or \"->\" and be assigned, while
  // a bare name may be called or assigned. The struct's own name is not compared, as a body
  // reaches it through some variable or call: \"calls().done = nullptr\" fills \"Calls.done\".
  const size_t dot = point.find('.');
  const std::string name = dot == std::string::npos ? point : point.substr(dot + 1);
  // The character after \"=\" must not be another \"=\", which keeps comparisons out: \"x = y\"
  // matches and \"x == y\" does not. The \\b stops a bare name from matching the tail of a longer
  // one, as set_b would in reset_b.
  const std::string pattern = dot != std::string::npos ? "(\\.|->)\\s*" + name + "\\s*=[^=]"
                                                       : "\\b" + name + "\\s*(\\(|=[^=])";
  return std::regex_search(body, std::regex(pattern));
}

}  // namespace QB_FILE_NS

// Each hook point names the function that fills it, so that one line of the
// list leads from the hook to its installer: the function exists and its
// body does the filling.  A real default and a pending one name none.
TEST(HookRegistry, EachHookPointNamesTheFunctionThatFillsIt) {
  using namespace QB_FILE_NS;
  std::set<std::string> installers;
  for (const HookPoint& p : hook_points())
    if (p.installer) installers.insert(p.installer);
  // The names are collected first so that the source tree is read once for all of them, not once
  // per hook point.
  const hook_scan::FunctionBodies bodies = hook_scan::function_bodies(QB_SOURCE_DIR, installers);
  std::string wrong;
  for (const HookPoint& p : hook_points()) {
    // An install hook that carries a reason is excused from naming an installer, and naming one
    // anyway is reported as wrong.
    const bool needs = p.kind == HookDefault::kInstall && !p.reason;
    if (!needs) {
      if (p.installer) wrong += std::string("\n  ") + p.name + ": names " + p.installer + " but needs none";
      continue;
    }
    if (!p.installer) {
      wrong += std::string("\n  ") + p.name + ": name the function that fills it, .by(\"...\")";
      continue;
    }
    const auto it = bodies.find(p.installer);
    if (it == bodies.end()) {
      wrong += std::string("\n  ") + p.name + ": " + p.installer + " is defined nowhere";
      continue;
    }
    bool found = false;
    // Several functions may share the installer's name, so each body found is tried and one that
    // fills the hook is enough.
    for (const std::string& body : it->second) found = found || fills(body, p.name);
    if (!found) wrong += std::string("\n  ") + p.name + ": " + p.installer + " does not fill it";
  }
  EXPECT_TRUE(wrong.empty()) << "installers in shell/app/hook_points.cpp:" << wrong;
}

TEST(HookScan, FindsFunctionBodiesAndTheFillsInThem) {
  using namespace QB_FILE_NS;
  // The text mixes real definitions with a bare declaration, a commented-out function and a call
  // from other(). Only the definitions may yield bodies, including the one written inside a
  // struct.
  const hook_scan::FunctionBodies b = hook_scan::function_bodies_in_text(
      "void install_a();\n"
      "void install_a() {\n  Calls c;\n  c.run = run_it;\n  set_b(&b_hook);\n  if (x == y) { z(); }\n}\n"
      "struct S { void install_b() const { calls().done = nullptr; } };\n"
      "// void install_c() { c.run = 1; }\n"
      "void other() { install_a(); }\n",
      {"install_a", "install_b", "install_c"});
  ASSERT_EQ(b.count("install_a"), 1u);
  ASSERT_EQ(b.count("install_b"), 1u);
  EXPECT_EQ(b.count("install_c"), 0u) << "a comment defines nothing";
  const std::string& a = b.at("install_a")[0];
  EXPECT_TRUE(fills(a, "Calls.run"));
  EXPECT_TRUE(fills(a, "set_b"));
  EXPECT_FALSE(fills(a, "Calls.done"));
  EXPECT_FALSE(fills(a, "x")) << "a comparison fills nothing";
  EXPECT_TRUE(fills(b.at("install_b")[0], "Calls.done"));
}

// The scanner on small headers: what it must find, and what it must pass by.
TEST(HookScan, FindsHookDeclarationsAndPassesByTheRest) {
  struct Case {
    const char* text;
    std::set<std::string> found;  // "Struct.member" and installer names
  };
  // The cases fix the scanner's limits. Aliases count even through a second alias, and so do
  // arrays of hooks. A function is an installer when the callback comes first, as in set_old, but
  // not when another argument precedes it, as in per_window. Comments, macros and string literals
  // yield nothing.
  const Case cases[] = {
      {"struct A { Err (*run)(int x) = nullptr; int count = 0; void method(int (*cb)(int)); };", {"A.run"}},
      {"struct B { std::function<void(int)> done; bool (* const test)(); };", {"B.done", "B.test"}},
      {"using Fn = void (*)(int);\nstruct C { Fn one = nullptr; Fn many[2]; };", {"C.one", "C.many"}},
      {"using Fn = std::function<void()>;\nusing Again = Fn;\nvoid set_again(Again a);", {"set_again"}},
      {"typedef int (*Old)(void);\nvoid set_old(Old o, void* context);", {"set_old"}},
      {"using Fn = void (*)();\nvoid per_window(int window, Fn f);\nvoid walk(const char* text, Fn f);", {}},
      {"struct H { void (*f)(); };\nvoid set_h(const H& h);\nconst H& h();", {"H.f"}},
      {"namespace n {\nvoid set_cb(bool (*cb)());\ninline void set_inline(void (*cb)()) { g = cb; }\n}", {"set_cb", "set_inline"}},
      {"// struct D { void (*f)(); };\n/* void set_x(void (*f)()); */\n#define X(a) void set_y(void (*f)())\n"
       "const char* s = \"void set_z(void (*f)());\";",
       {}},
      {"struct E {\n  E() : a{1}, b(2) {}\n  int a, b;\n  void (*after)() = nullptr;\n};", {"E.after"}},
      {"class F {\n public:\n  void (*hook)();\n private:\n  int x;\n};", {"F.hook"}},
      {"enum class G { kA, kB };\nstruct K { G g; Err (*make)(); };", {"K.make"}},
      {"using Fn = void (*)();\ninline Fn g_slot = nullptr;\nextern int (*g_other)(int);\ninline int g_count = 0;",
       {"g_slot", "g_other"}},
  };
  for (const Case& c : cases) {
    const hook_scan::Declarations d = hook_scan::scan_text(c.text);
    // Installers and members are merged into one set and compared for equality, so a case fails on
    // an extra find as well as on a missing one.
    std::set<std::string> found(d.installers);
    for (const auto& [name, members] : d.structs)
      for (const std::string& m : members) found.insert(name + "." + m);
    EXPECT_EQ(found, c.found) << c.text;
  }
}
