// The list of hook points (shell/hook_points.cpp) against the headers: a
// hook declared anywhere in the program and missing from the list fails,
// and so does a listed one that no header declares any more.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "shell/hook_points.h"
#include "shell/hooks/hook_scan.h"

namespace QB_FILE_NS {

// Every name the headers declare: "Struct.member" and installers; a struct
// that is a look-alike stands for all of its members.
std::set<std::string> declared(const hook_scan::Declarations& d, const std::set<std::string>& look_alikes) {
  std::set<std::string> out;
  for (const auto& [name, members] : d.structs) {
    if (look_alikes.count(name)) continue;
    for (const std::string& m : members) out.insert(name + "." + m);
  }
  for (const std::string& f : d.installers)
    if (!look_alikes.count(f)) out.insert(f);
  return out;
}

std::set<std::string> look_alike_names() {
  std::set<std::string> out;
  for (const HookLookAlike& l : hook_look_alikes()) out.insert(l.name);
  return out;
}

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
  std::string unlisted;
  for (const std::string& name : declared(d, look_alikes))
    if (!listed.count(name)) unlisted += "\n  " + name + " (" + where(d, name) + ")";
  EXPECT_TRUE(unlisted.empty()) << "hook points missing from shell/hook_points.cpp (list each, or name it a "
                                   "look-alike with the reason):"
                                << unlisted;
}

TEST(HookRegistry, EveryListedHookPointIsDeclared) {
  using namespace QB_FILE_NS;
  const hook_scan::Declarations d = hook_scan::scan_tree(QB_SOURCE_DIR);
  const std::set<std::string> names = declared(d, {});
  std::string gone;
  for (const HookPoint& p : hook_points())
    if (!names.count(p.name)) gone += std::string("\n  ") + p.name;
  for (const HookLookAlike& l : hook_look_alikes())
    if (!d.structs.count(l.name) && !d.installers.count(l.name)) gone += std::string("\n  ") + l.name + " (look-alike)";
  EXPECT_TRUE(gone.empty()) << "listed in shell/hook_points.cpp but declared nowhere:" << gone;
}

TEST(HookRegistry, EachNameOnceWithAReaderAndAReasonWhereOneIsNeeded) {
  std::set<std::string> seen;
  for (const HookPoint& p : hook_points()) {
    EXPECT_TRUE(seen.insert(p.name).second) << p.name << " is listed twice";
    // One the program must install can be read back.
    if (p.kind == HookDefault::kInstall) EXPECT_NE(p.installed, nullptr) << p.name;
    if (p.kind == HookDefault::kReal) EXPECT_EQ(p.reason, nullptr) << p.name << ": its default is the behaviour";
    if (p.reason) EXPECT_GT(std::strlen(p.reason), 10u) << p.name << ": say why";
  }
  for (const HookLookAlike& l : hook_look_alikes()) {
    EXPECT_TRUE(seen.insert(l.name).second) << l.name << " is listed twice";
    EXPECT_GT(std::strlen(l.why), 10u) << l.name << ": say why it is not a hook point";
  }
}

// The scanner on small headers: what it must find, and what it must pass by.
TEST(HookScan, FindsHookDeclarationsAndPassesByTheRest) {
  struct Case {
    const char* text;
    std::set<std::string> found;  // "Struct.member" and installer names
  };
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
    std::set<std::string> found(d.installers);
    for (const auto& [name, members] : d.structs)
      for (const std::string& m : members) found.insert(name + "." + m);
    EXPECT_EQ(found, c.found) << c.text;
  }
}
