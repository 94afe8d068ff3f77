// A reader of C++ headers just deep enough to find hook declarations: it
// drops comments, literals and preprocessor lines, walks the braces
// (namespaces are see-through, function bodies and enums are skipped) and
// looks at each declaration of a struct body or of namespace scope.
#include "shell/hooks/hook_scan.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace hook_scan {
namespace {

// Comments, the insides of literals and preprocessor lines become spaces.
std::string strip(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  // Stays true over leading blanks, so an indented "#" still counts as a directive. Any other
  // character ends it until the next newline.
  bool line_start = true;
  while (i < in.size()) {
    const char c = in[i];
    if (line_start && (c == ' ' || c == '\t')) {
      out += c;
      ++i;
      continue;
    }
    if (line_start && c == '#') {
      // To the end of the line, and of its continuations.
      while (i < in.size() && in[i] != '\n') {
        // Backslash and newline are passed over together, so a macro continued over several lines
        // goes as a whole. A lone "{" in its second line would otherwise upset the brace matching
        // in walk().
        if (in[i] == '\\' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
        ++i;
      }
      // The newline itself is left for the next round, which copies it and sets line_start again.
      continue;
    }
    line_start = false;
    if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
      while (i < in.size() && in[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
      const size_t end = in.find("*/", i + 2);
      // A comment that is never closed takes the rest of the text with it.
      i = end == std::string::npos ? in.size() : end + 2;
      out += ' ';
      continue;
    }
    // Raw strings come before the plain quote case: they may hold quotes and backslashes that end
    // or escape nothing.
    if (c == 'R' && i + 1 < in.size() && in[i + 1] == '"' && (i == 0 || !std::isalnum(static_cast<unsigned char>(in[i - 1])))) {
      const size_t open = in.find('(', i + 2);
      if (open != std::string::npos) {
        // The delimiter between the quote and "(" is part of the end mark: for `R"x(a"b)x"` the
        // search is for `)x"`, and the quote after "a" does not stop it.
        const std::string close = ")" + in.substr(i + 2, open - i - 2) + "\"";
        const size_t end = in.find(close, open);
        i = end == std::string::npos ? in.size() : end + close.size();
        out += "\"\"";
        continue;
      }
    }
    if (c == '"' || c == '\'') {
      // A digit separator (1'000) is not a literal.
      if (c == '\'' && i > 0 && std::isxdigit(static_cast<unsigned char>(in[i - 1])) && i + 1 < in.size() &&
          std::isxdigit(static_cast<unsigned char>(in[i + 1]))) {
        // Dropped, so 1'000 goes on as 1000. Taken for an opening quote, it would swallow the code
        // up to the next one.
        ++i;
        continue;
      }
      out += c;
      ++i;
      while (i < in.size() && in[i] != c) {
        // The character after a backslash is skipped too, so an escaped quote does not end the
        // literal.
        if (in[i] == '\\') ++i;
        ++i;
      }
      // Only the two quotes are kept: "a;{" becomes "", and no brace or semicolon of a literal
      // reaches the walk.
      out += c;
      ++i;
      continue;
    }
    if (c == '\n') line_start = true;
    out += c;
    ++i;
  }
  return out;
}

// Runs of white space, newlines included, become one space, and none is left at either end: a
// space is only remembered once there is text, and only written when more text follows.
std::string squeeze(const std::string& s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Splits at everything that is not a letter, digit or underscore: `std::function<void(int)> f`
// gives std, function, void, int, f. This lets type names be compared as whole words.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::string w;
  for (char c : s) {
    if (is_word_char(c)) {
      w += c;
    } else if (!w.empty()) {
      out.push_back(w);
      w.clear();
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

// The position of the first `what` outside (), <> and [] (npos: none).
size_t find_top(const std::string& s, char what, size_t from = 0) {
  // One counter serves the three kinds of bracket; they are not checked against each other.
  int depth = 0;
  for (size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    // Tested before the depth changes, so an opening bracket can itself be looked for: '(' in
    // `f(int)` is found at 1.
    if (depth == 0 && c == what) {
      if (what != '=') return i;
      // Not a comparison, nor a compound assignment.
      const char before = i > 0 ? s[i - 1] : ' ';
      const char after = i + 1 < s.size() ? s[i + 1] : ' ';
      if (after != '=' && before != '=' && before != '!' && before != '<' && before != '>') return i;
    }
    if (c == '(' || c == '<' || c == '[') ++depth;
    // A closer without an opener, such as the ">" of "->", leaves the depth at 0 instead of making
    // it negative.
    if ((c == ')' || c == '>' || c == ']') && depth > 0) --depth;
  }
  return std::string::npos;
}

// Commas inside brackets do not split: `std::function<void(int, int)> f, void* p` gives two
// pieces. An empty text gives one empty piece, never an empty list.
std::vector<std::string> split_top(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = find_top(s, sep, start);
    out.push_back(squeeze(s.substr(start, at == std::string::npos ? std::string::npos : at - start)));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// Expects `open` to stand on a "{" or "(". Only that kind of bracket is counted, so the text must
// have gone through strip() first. Returns the text's size when the closer is missing.
size_t matching(const std::string& s, size_t open) {
  const char o = s[open];
  const char c = o == '{' ? '}' : o == '(' ? ')' : o;
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == o) ++depth;
    if (s[i] == c && --depth == 0) return i;
  }
  return s.size();
}

// `X() : a{1}, b(2) {`: the last brace opens the constructor's body.
bool is_constructor_body(const std::string& head) {
  // At the brace of `a{1}` the head is `X() : a`, which ends in neither ")" nor "}", so walk()
  // takes it for an initialiser and writes "{}". At the body's brace the head is `X() : a{}, b(2)`
  // and matches. The [^:] keeps a "::" after the parenthesis from passing for the list's colon.
  static const std::regex init_list_re(R"(\)\s*(noexcept\s*)?:[^:].*[)}]$)");
  return std::regex_search(head, init_list_re);
}

// Holds what is learnt across all the headers. The order matters: the aliases are collected first,
// a first walk then finds the structs, and a second one, with callable_structs filled and
// `functions` set, judges the functions and variables.
struct Scanner {
  std::set<std::string> aliases;            // names of callable types
  std::set<std::string> callable_structs;   // structs with callable members (pass 2)
  Declarations out;
  std::string file;
  bool functions = false;  // pass 2: namespace-scope functions

  // Works on the text alone: an alias counts wherever it stands as a whole word, so `const
  // std::vector<PollHook>&` is callable once PollHook is an alias.
  bool names_callable(const std::string& type) const {
    if (type.find("std::function") != std::string::npos) return true;
    if (squeeze(type).find("(*") != std::string::npos) return true;
    for (const std::string& w : words(type))
      if (aliases.count(w)) return true;
    return false;
  }

  void collect_aliases(const std::string& text) {
    static const std::regex using_re(R"(\busing\s+(\w+)\s*=\s*([^;]*);)");
    static const std::regex typedef_re(R"(\btypedef\s[^;]*\(\s*\*\s*(\w+)\s*\)\s*\()");
    // Aliases of aliases: until nothing new turns up.
    for (bool grew = true; grew;) {
      grew = false;
      for (std::sregex_iterator m(text.begin(), text.end(), using_re), end; m != end; ++m) {
        const std::string name = (*m)[1];
        // With `using B = A;` ahead of `using A = std::function<void()>;` the first round adds A,
        // the second adds B, and the third adds nothing and ends the loop.
        if (!aliases.count(name) && names_callable((*m)[2])) grew = aliases.insert(name).second;
      }
    }
    for (std::sregex_iterator m(text.begin(), text.end(), typedef_re), end; m != end; ++m) aliases.insert((*m)[1]);
  }

  void member(const std::string& record, const std::string& statement) {
    std::string decl = statement;
    // The default value goes first, so that words or parentheses in it are not taken for the
    // member's name or parameters.
    const size_t eq = find_top(decl, '=');
    if (eq != std::string::npos) decl.resize(eq);
    decl = squeeze(decl);
    const std::vector<std::string> w = words(decl);
    if (w.empty() || w[0] == "using" || w[0] == "typedef" || w[0] == "friend" || w[0] == "static_assert") return;
    static const std::regex pointer_re(R"(^\(\s*\*\s*(?:const\s+)?(\w+)\s*\)\s*\()");
    // The parentheses inside `std::function<void(int)> f` lie within <>, so that member is not
    // found here and goes to the data member branch. `Err (*f)(int)` leaves `(*f)(int)`, from
    // which the pattern takes f.
    const size_t paren = find_top(decl, '(');
    std::string name;
    if (paren != std::string::npos) {
      std::smatch m;
      const std::string rest = decl.substr(paren);
      if (!std::regex_search(rest, m, pointer_re)) return;  // a member function
      name = m[1];
    } else {
      // A data member: its name is the last word outside brackets.
      std::string bare = decl;
      // `Hook slots[4]` is cut to `Hook slots`, or the last word would be the 4.
      const size_t bracket = find_top(bare, '[');
      if (bracket != std::string::npos) bare.resize(bracket);
      const std::vector<std::string> bw = words(bare);
      if (bw.size() < 2) return;
      name = bw.back();
      // The name is kept out of the type, so that a plain `int PollHook` is not callable merely
      // because its name is also an alias.
      const std::string type = bare.substr(0, bare.rfind(name));
      if (!names_callable(type)) return;
    }
    // Both walks come through here; the set and emplace make the second one harmless. emplace also
    // keeps the first header when a struct name turns up in several.
    out.structs[record].insert(name);
    out.where.emplace(record, file);
  }

  // A variable of namespace scope that holds a callable (`inline Hook g_x;`,
  // `extern void (*g_y)(int);`) is a slot of its own: true when the
  // declaration was one.
  bool variable(const std::string& statement) {
    std::string decl = statement;
    const size_t eq = find_top(decl, '=');
    if (eq != std::string::npos) decl = squeeze(decl.substr(0, eq));
    // walk() puts "{}" in place of a braced initialiser, so `Hook g_x{}` is cut back to `Hook
    // g_x`.
    const size_t brace = decl.find("{}");
    if (brace != std::string::npos) decl = squeeze(decl.substr(0, brace));
    static const std::regex pointer_re(R"(^\(\s*\*\s*(?:const\s+)?(\w+)\s*\)\s*\()");
    const size_t paren = find_top(decl, '(');
    std::string name;
    if (paren != std::string::npos) {
      std::smatch m;
      const std::string rest = decl.substr(paren);
      // A function that merely returns a callable, such as `PollHook current(int)`, ends here, and
      // its parameters are then judged by namespace_statement().
      if (!std::regex_search(rest, m, pointer_re)) return false;
      name = m[1];
    } else {
      const std::vector<std::string> w = words(decl);
      if (w.size() < 2) return false;
      name = w.back();
      if (!names_callable(decl.substr(0, decl.rfind(name)))) return false;
    }
    out.installers.insert(name);
    out.where.emplace(name, file);
    return true;
  }

  void namespace_statement(const std::string& statement) {
    // The first walk only gathers structs: until all are known, a parameter that is a struct of
    // callables cannot be told from any other type.
    if (!functions) return;
    const std::string decl = squeeze(statement);
    const std::vector<std::string> w = words(decl);
    if (w.empty() || w[0] == "using" || w[0] == "typedef" || w[0] == "static_assert" || w[0] == "friend") return;
    // Must come before the test for "extern", as `extern void (*g_y)(int)` is a slot and would be
    // dropped by it.
    if (variable(decl)) return;
    if (w[0] == "extern") return;
    const size_t paren = find_top(decl, '(');
    if (paren == std::string::npos || paren == 0) return;
    // The function's name is the word just before its parameters, after a
    // return type.
    size_t name_end = paren;
    while (name_end > 0 && decl[name_end - 1] == ' ') --name_end;
    size_t name_start = name_end;
    while (name_start > 0 && is_word_char(decl[name_start - 1])) --name_start;
    // No word before the parenthesis, or nothing before that word: without a return type, as in a
    // macro call `NAME(x);`, it is not read as a function.
    if (name_start == name_end || name_start == 0) return;
    const std::string name = decl.substr(name_start, name_end - name_start);
    if (name == "operator" || decl.compare(0, name_start, "return ") == 0) return;
    const size_t close = matching(decl, paren);
    const std::vector<std::string> params = split_top(decl.substr(paren + 1, close - paren - 1), ',');
    // Each parameter must be a callable, a void* context or a struct of callables; the first of
    // another kind rejects the function. `void set(PollHook, void* ctx)` is an installer, `void
    // set(PollHook, int)` is not.
    bool callable = false;
    bool setter_of_struct = false;
    for (std::string p : params) {
      const size_t eq = find_top(p, '=');
      if (eq != std::string::npos) p = squeeze(p.substr(0, eq));
      if (p.empty() || p == "void") return;
      if (names_callable(p)) {
        callable = true;
        continue;
      }
      static const std::regex context_re(R"(^(const\s*)?void\s*\*(\s*\w+)?$)");
      // A context is allowed but proves nothing: a function that takes only void* sets neither
      // flag and is dropped after the loop.
      if (std::regex_match(p, context_re)) continue;
      bool of_struct = false;
      for (const std::string& pw : words(p))
        if (callable_structs.count(pw)) of_struct = true;
      if (!of_struct) return;
      setter_of_struct = true;
    }
    if (!callable && !setter_of_struct) return;
    if (setter_of_struct) return;  // the struct's members are counted already
    out.installers.insert(name);
    out.where.emplace(name, file);
  }

  // Walks [begin, end) of `text`: `record` is the struct whose body this is
  // ("" at namespace scope).
  void walk(const std::string& text, size_t begin, size_t end, const std::string& record) {
    static const std::regex record_re(R"((?:^|\s)(?:struct|class|union)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)[^()]*$)");
    static const std::regex function_head_re(R"(\)\s*(const|noexcept|override|final|->\s*[\w:<>*& ]+|\s)*$)");
    std::string statement;
    for (size_t i = begin; i < end; ++i) {
      const char c = text[i];
      if (c == '{') {
        // An unmatched brace gives the text's size, which is held to the end of the range being
        // walked.
        const size_t close = std::min(matching(text, i), end);
        const std::string head = squeeze(statement);
        const std::vector<std::string> w = words(head);
        std::smatch m;
        // strip() has emptied the literal of `extern "C" {`, so "extern" is the only word left in
        // its head.
        if ((!w.empty() && w[0] == "namespace") || (w.size() == 1 && w[0] == "extern")) {
          walk(text, i + 1, close, record);
          statement.clear();
        } else if (find_top(head, '=') == std::string::npos && find_top(head, '(') == std::string::npos &&
                   std::regex_search(head, m, record_re) && (w.empty() || w[0] != "enum")) {
          // A nested struct is recorded under its own name alone, without that of the struct
          // around it.
          walk(text, i + 1, close, m[1]);
          statement.clear();  // `} name;` after a struct declares nothing we read
        } else if (!w.empty() && w[0] == "enum") {
          // The struct test above has to rule enums out, since `enum class Mode` fits its pattern
          // too. The body is jumped over, so enumerators are never read as members.
          statement.clear();
        } else if (find_top(head, '=') == std::string::npos &&
                   (std::regex_search(head, function_head_re) || is_constructor_body(head))) {
          // A function defined here: its head declares it.
          if (record.empty()) namespace_statement(head);
          // No semicolon follows a function's body, so without this the head would run into the
          // next declaration.
          statement.clear();
        } else {
          // The statement goes on to its semicolon, where `Hook f{nullptr};` arrives as `Hook
          // f{}`.
          statement += "{}";  // an initialiser
        }
        // Goes to the closing brace, and the loop's own step passes it. Nested text has been
        // walked by the recursive call or is left out.
        i = close;
        continue;
      }
      if (c == ';') {
        if (!record.empty())
          member(record, statement);
        else
          namespace_statement(statement);
        statement.clear();
        continue;
      }
      if (c == ':' && !record.empty()) {
        // "public:" and the like end nothing but must not join the next
        // declaration.
        const std::string s = squeeze(statement);
        if (s == "public" || s == "private" || s == "protected") {
          statement.clear();
          continue;
        }
      }
      statement += c;
    }
  }
};

// Asked only about the folders directly under the source root, so a "tests" folder further down is
// still read. "build" is matched as a prefix, which covers names like build-debug.
bool skipped_folder(const std::string& name) {
  return name.empty() || name[0] == '.' || name.rfind("build", 0) == 0 || name == "tests" || name == "bench" ||
         name == "fuzz" || name == "tools" || name == "resources" || name == "cmake" || name == "scripts" ||
         name == "docs";
}

Declarations scan(const std::vector<std::pair<std::string, std::string>>& headers) {
  Scanner s;
  std::vector<std::string> texts;
  for (const auto& h : headers) texts.push_back(strip(h.second));
  // The aliases of every header are gathered before any is walked, as a header may use an alias
  // that another one declares.
  for (const std::string& t : texts) s.collect_aliases(t);
  // A name that is a struct somewhere and an alias elsewhere is taken for
  // neither: the two headers are never seen together.
  static const std::regex struct_re(R"((?:struct|class)\s+(\w+)[^;{()]*\{)");
  for (const std::string& t : texts)
    for (std::sregex_iterator m(t.begin(), t.end(), struct_re), end; m != end; ++m) s.aliases.erase((*m)[1]);
  for (size_t i = 0; i < texts.size(); ++i) {
    s.file = headers[i].first;
    s.walk(texts[i], 0, texts[i].size(), "");
  }
  // Filled only after the whole first walk, so that a setter is recognised even when its struct
  // stands in a later header.
  for (const auto& [name, members] : s.out.structs) s.callable_structs.insert(name);
  s.functions = true;
  for (size_t i = 0; i < texts.size(); ++i) {
    s.file = headers[i].first;
    s.walk(texts[i], 0, texts[i].size(), "");
  }
  return s.out;
}

}  // namespace

Declarations scan_text(const std::string& text) { return scan({{"text.h", text}}); }

// Where a name is a function being defined: `name(...)` followed, past
// const / noexcept / override, by the body's brace.
void collect_bodies(const std::string& text, const std::set<std::string>& names, FunctionBodies* out) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Names are tried only where a word begins, so `run` is not found inside `rerun`.
    if (!is_word_char(text[i]) || (i > 0 && is_word_char(text[i - 1]))) continue;
    size_t end = i;
    while (end < text.size() && is_word_char(text[end])) ++end;
    const std::string name = text.substr(i, end - i);
    // The search resumes right after the name, not after the body, so definitions inside a body
    // are looked at as well.
    i = end - 1;
    if (!names.count(name)) continue;
    size_t at = end;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= text.size() || text[at] != '(') continue;
    at = matching(text, at) + 1;
    for (;;) {
      while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
      bool qualifier = false;
      for (const char* q : {"const", "noexcept", "override", "final"}) {
        const size_t n = std::strlen(q);
        // The word must end there: `const` is not accepted as the start of `constant`. The outer
        // loop repeats until no qualifier is found, so they may come in any order.
        if (text.compare(at, n, q) == 0 && (at + n >= text.size() || !is_word_char(text[at + n]))) {
          at += n;
          qualifier = true;
        }
      }
      if (!qualifier) break;
    }
    // Declarations and calls drop out here: after `run(x)` comes ";" in a statement and ")" in `if
    // (run(x)) {`, not the brace.
    if (at >= text.size() || text[at] != '{') continue;
    (*out)[name].push_back(text.substr(at, matching(text, at) + 1 - at));
  }
}

Declarations scan_tree(const std::string& source_root) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> headers;
  for (const fs::directory_entry& top : fs::directory_iterator(source_root)) {
    if (!top.is_directory() || skipped_folder(top.path().filename().string())) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top.path())) {
      if (!e.is_regular_file() || e.path().extension() != ".h") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      headers.emplace_back(fs::relative(e.path(), source_root).string(), text.str());
    }
  }
  // Directory iteration has no fixed order. Sorting by path makes the header recorded for a name
  // declared twice the same on every run.
  std::sort(headers.begin(), headers.end());
  return scan(headers);
}

// Only the word before the parenthesis is compared, so overloads and methods of different classes
// that share a name all land in one list, in the order the files are met.
FunctionBodies function_bodies(const std::string& source_root, const std::set<std::string>& names) {
  namespace fs = std::filesystem;
  FunctionBodies out;
  for (const fs::directory_entry& top : fs::directory_iterator(source_root)) {
    if (!top.is_directory() || skipped_folder(top.path().filename().string())) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top.path())) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      collect_bodies(strip(text.str()), names, &out);
    }
  }
  return out;
}

FunctionBodies function_bodies_in_text(const std::string& text, const std::set<std::string>& names) {
  FunctionBodies out;
  // Stripped first, since matching() would count braces and parentheses inside comments and
  // literals.
  collect_bodies(strip(text), names, &out);
  return out;
}

}  // namespace hook_scan
