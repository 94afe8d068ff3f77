// The bars of the database windows' root menus, built from the menu
// description file itself (shell/menus/menu_bar.h), so that the bar and the
// emulated menus cannot differ.
//
// The file is read as the emulated menus read it (desktop/core/menus.h):
// a line starting in the first column heads a menu ("NAME : TITLE"), an
// indented one is an item ("NAME : TEXT   KEYS"), "---" puts a separator
// after the item above, ";" starts a comment.  Lines starting "~" are
// comments there and the bar's own here:
//     ~NAME : TITLE         heads a menu only the bar has (Help)
//      ~ ID : TEXT          an item only the bar has: ID a command id
//                           (0xE109) or a name, "&" marking its access key
//      ~ NAME : TITLE       the bar's own menu NAME as a submenu
//      ~ ---                a separator only the bar has
//      ~ recent             the recent-file list
// Each item of the file becomes a bar item of id 800 + its entry (lists
// built at run time stay placeholders that menubar_expand replaces), the
// standard commands taking the class library's ids; a menu of the file
// becomes a pop-up, except one that holds a writable entry first (a name
// to type), which is one item that asks for the text.
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "desktop/core/menus.h"
#include "host/files/resources.h"
#include "shell/commands/app_commands.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_bar.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

struct DescribedLine {
  enum Kind { kItem, kSeparator, kRecent } kind = kItem;
  bool bar_only = false;
  std::string word;  // the name (or the bar's id)
  std::string text;  // as written, keys included
};

struct DescribedMenu {
  std::string title;
  std::vector<DescribedLine> lines;
};

struct DescribedMenus {
  std::map<std::string, DescribedMenu> menus;      // by name
  std::map<std::string, DescribedMenu> bar_menus;  // the bar's own, by name
};

// "NAME [: TEXT]" from `at`: the name, and the text after ":" and at most
// one space (the name when there is no ":").
void split_line(const std::string& line, size_t at, std::string* word, std::string* text) {
  size_t end = at;
  while (end < line.size() && static_cast<unsigned char>(line[end]) > 32) ++end;
  *word = line.substr(at, end - at);
  size_t j = end;
  while (j < line.size() && line[j] == ' ') ++j;
  if (j < line.size() && line[j] == ':') {
    ++j;
    if (j < line.size() && line[j] == ' ') ++j;
    size_t stop = j;
    while (stop < line.size() && static_cast<unsigned char>(line[stop]) >= 32) ++stop;
    *text = line.substr(j, stop - j);
  } else {
    *text = *word;
  }
}

DescribedMenus read_file(const std::string& file_text) {
  DescribedMenus f;
  DescribedMenu* current = nullptr;
  size_t at = 0;
  while (at < file_text.size() && file_text[at] != '\0') {
    size_t end = file_text.find('\n', at);
    if (end == std::string::npos) end = file_text.size();
    std::string line = file_text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r')) line.pop_back();
    size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size() || static_cast<unsigned char>(line[i]) < 32 || line[i] == ';') continue;
    std::string word, text;
    if (line[i] == '~') {
      if (i == 0 && line.size() > 1 && line[1] != ' ') {  // the bar's own menu
        split_line(line, 1, &word, &text);
        current = &f.bar_menus[word];
        current->title = text;
        continue;
      }
      size_t k = i + 1;
      while (k < line.size() && line[k] == ' ') ++k;
      if (!current || k == line.size()) continue;
      split_line(line, k, &word, &text);
      DescribedLine l;
      l.bar_only = true;
      l.kind = word[0] == '-' ? DescribedLine::kSeparator : word == "recent" ? DescribedLine::kRecent : DescribedLine::kItem;
      l.word = word;
      l.text = text;
      current->lines.push_back(l);
      continue;
    }
    split_line(line, i, &word, &text);
    if (i == 0) {
      current = &f.menus[word];
      current->title = text;
      continue;
    }
    if (!current) continue;
    DescribedLine l;
    l.kind = word[0] == '-' ? DescribedLine::kSeparator : DescribedLine::kItem;
    l.word = word;
    l.text = text;
    current->lines.push_back(l);
  }
  return f;
}

// The standard commands: the class library's id, the access key and the
// shortcut the bar shows for them.
struct StandardCommand {
  const char* name;
  int32_t id;
  char access;
  const char* keys;
};
constexpr StandardCommand kStandardCommands[] = {
    {"Cut", kIdEditCut, 't', "Ctrl+X"},        {"Copy", kIdEditCopy, 'C', "Ctrl+C"},
    {"Paste", kIdEditPaste, 'P', "Ctrl+V"},    {"FDprint", kIdFilePrint, 'P', "Ctrl+P"},
    {"SaveData", kIdFileSave, 'S', "Ctrl+S"},  {"FLsave", kIdFileSave, 'S', "Ctrl+S"},
};

const StandardCommand* standard_of(const std::string& name) {
  for (const StandardCommand& s : kStandardCommands)
    if (name == s.name) return &s;
  return nullptr;
}

// The shortcut as written in the file ("^F1", "PRINT") as the bar shows it.
std::string shown_keys(std::string keys) {
  if (keys == "PRINT") return "Print";
  if (keys.size() > 1 && keys[0] == '^') return "Ctrl+" + keys.substr(1);
  return keys;
}

// Item text and keys: the keys follow the text after a run of spaces.
void split_keys(const std::string& written, std::string* text, std::string* keys) {
  const size_t gap = written.find("  ");
  *text = written.substr(0, gap);
  keys->clear();
  if (gap == std::string::npos) return;
  size_t k = gap;
  while (k < written.size() && written[k] == ' ') ++k;
  *keys = shown_keys(written.substr(k));
  while (!text->empty() && text->back() == ' ') text->pop_back();
}

// Emulated texts show "&" as it is.
std::string escaped(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '&') s += '&';
    s += c;
  }
  return s;
}

// Puts "&" before the first character of `text` that is no access key of
// the menu yet: a word's first letter if one is free, else any letter.
std::string with_access_key(const std::string& text, std::string* used, char preferred) {
  auto free_at = [&](size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    return std::isalnum(c) && used->find(static_cast<char>(std::tolower(c))) == std::string::npos;
  };
  size_t pick = std::string::npos;
  if (preferred) {
    for (size_t i = 0; i < text.size() && pick == std::string::npos; ++i)
      if (text[i] == preferred && free_at(i)) pick = i;
  }
  for (size_t i = 0; i < text.size() && pick == std::string::npos; ++i)
    if ((i == 0 || text[i - 1] == ' ') && free_at(i)) pick = i;
  for (size_t i = 0; i < text.size() && pick == std::string::npos; ++i)
    if (free_at(i)) pick = i;
  if (pick == std::string::npos) return text;
  used->push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[pick]))));
  return text.substr(0, pick) + "&" + text.substr(pick);
}

// The access key a text already marks, or 0.
char marked_key(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&') return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    ++i;
  }
  return 0;
}

class BarFromMenus {
 public:
  explicit BarFromMenus(const DescribedMenus& f) : f_(f) {}

  // The items of a menu of the file (or of the bar's own), with access keys.
  bool items_of(const DescribedMenu& menu, int depth, std::vector<BarItem>* out) {
    if (depth > 16) return false;  // a menu that holds itself
    std::vector<char> preferred;
    for (const DescribedLine& l : menu.lines) {
      BarItem item;
      char access = 0;
      if (l.kind == DescribedLine::kSeparator) {
        item.separator = true;
      } else if (l.kind == DescribedLine::kRecent) {
        item.recent = true;
      } else if (!item_of(l, depth, &item, &access)) {
        return false;
      }
      out->push_back(std::move(item));
      preferred.push_back(access);
    }
    // Access keys: those the texts mark first, then the rest in order.
    std::string used;
    for (const BarItem& item : *out)
      if (char k = marked_key(item.text)) used.push_back(k);
    for (size_t i = 0; i < out->size(); ++i) {
      BarItem& item = (*out)[i];
      // (A list's placeholder gives way to the list.)
      if (item.separator || item.recent || marked_key(item.text) || item.text.rfind('<', 0) == 0) continue;
      const size_t tab = item.text.find('\t');
      const std::string name = item.text.substr(0, tab);
      item.text = with_access_key(name, &used, preferred[i]) + (tab == std::string::npos ? "" : item.text.substr(tab));
    }
    // Separators never end a menu or stand twice.
    std::vector<BarItem> kept;
    for (BarItem& item : *out) {
      if (item.separator && (kept.empty() || kept.back().separator)) continue;
      kept.push_back(std::move(item));
    }
    while (!kept.empty() && kept.back().separator) kept.pop_back();
    *out = std::move(kept);
    return true;
  }

 private:
  const DescribedMenu* file_menu_of(const std::string& name, int32_t entry) const {
    if (auto it = f_.menus.find(name); it != f_.menus.end()) return &it->second;
    // An entry given another's menu at run time (the utilities of a subset).
    const int32_t heading = menu_heading(entry);
    if (heading >= 0 && heading < kCommandNameCount)
      if (auto it = f_.menus.find(command_names[heading]); it != f_.menus.end()) return &it->second;
    return nullptr;
  }

  bool item_of(const DescribedLine& l, int depth, BarItem* item, char* access) {
    std::string text, keys;
    split_keys(l.text, &text, &keys);
    if (l.bar_only) {
      // Texts of the bar's own lines mark their access keys themselves.
      if (auto it = f_.bar_menus.find(l.word); it != f_.bar_menus.end()) {
        item->popup = true;
        item->text = text;
        return items_of(it->second, depth + 1, &item->items);
      }
      if (l.word[0] >= '0' && l.word[0] <= '9') {
        item->id = static_cast<int32_t>(std::strtol(l.word.c_str(), nullptr, 0));
        item->text = text + (keys.empty() ? "" : "\t" + keys);
        return item->id > 0;
      }
    } else {
      text = escaped(text);
    }
    const int32_t entry = command_name_find(l.word.c_str());
    if (entry < 0) return false;
    const int kind = menu_kind(entry);
    // Below the bar's titles an entry given its items at run time (a list
    // spliced in, a menu set by the program) is a placeholder that the bar's
    // expansion replaces, as the emulated menu replaces it, whatever menu
    // the file gives its name.
    const bool given_at_run_time = depth > 0 && (kind == kMenuSpliced || kind == kMenuSubmenu);
    const DescribedMenu* sub = given_at_run_time ? nullptr : file_menu_of(l.word, entry);
    bool asks = kind == kMenuDialogue || kind == kMenuWritable;
    if (sub) {
      // A menu whose first entry is writable is one item that asks for
      // the text (the command edits it, then runs the writable entry).
      const DescribedLine* first = nullptr;
      for (const DescribedLine& s : sub->lines)
        if (!s.bar_only && s.kind == DescribedLine::kItem) {
          first = &s;
          break;
        }
      if (first && menu_kind(command_name_find(first->word.c_str())) == kMenuWritable) {
        asks = true;
      } else {
        item->popup = true;
        item->text = text;
        return items_of(*sub, depth + 1, &item->items);
      }
    }
    if (asks && (text.size() < 3 || text.compare(text.size() - 3, 3, "...") != 0)) text += "...";
    item->id = kFirstMenuCommand + entry;
    if (const StandardCommand* s = standard_of(l.word)) {
      item->id = s->id;
      *access = s->access;
      keys = s->keys;
    }
    item->text = text + (keys.empty() ? "" : "\t" + keys);
    return true;
  }

  const DescribedMenus& f_;
};

}  // namespace

bool menubar_from_menus_text(const std::string& file_text, int32_t root_entry, BarMenu* out) {
  if (root_entry < 0 || root_entry >= kCommandNameCount) return false;
  const DescribedMenus f = read_file(file_text);
  auto root = f.menus.find(command_names[root_entry]);
  if (root == f.menus.end()) return false;
  out->resource = kFirstMenuCommand + root_entry;
  out->items.clear();
  BarFromMenus b(f);
  if (!b.items_of(root->second, 0, &out->items)) return false;
  // The bar holds menus only: an entry whose menu is given at run time
  // and has none yet stays off it.
  std::erase_if(out->items, [](const BarItem& top) { return !top.popup; });
  return !out->items.empty();
}

std::string menubar_item_text(const char* name) {
  ResourceBytes r;
  const uint8_t* file = nullptr;
  size_t size = 0;
  if (!name || !resource_find("Menus", &r) || resource_file("Menus", r, &file, &size)) return std::string();
  const DescribedMenus f = read_file(std::string(reinterpret_cast<const char*>(file), size));
  for (const auto& [menu_name, menu] : f.menus)
    for (const DescribedLine& l : menu.lines)
      if (l.kind == DescribedLine::kItem && !l.bar_only && l.word == name) {
        std::string text, keys;
        split_keys(l.text, &text, &keys);
        return text;
      }
  return std::string();
}

bool menubar_from_menus(int32_t root_entry, BarMenu* out) {
  ResourceBytes r;
  const uint8_t* file = nullptr;
  size_t size = 0;
  if (!resource_find("Menus", &r) || resource_file("Menus", r, &file, &size)) return false;
  return menubar_from_menus_text(std::string(reinterpret_cast<const char*>(file), size), root_entry, out);
}

}  // namespace qb::shell
