// What the language browser shows and inserts for a keyword row: display
// names of object methods, insertion texts with placeholder bytes, and the
// insertion itself.
#include <cstring>

#include "language/keywords/keywords.h"

namespace {

// Builds the text that the language browser shows and inserts for a keyword row. Insertion texts
// carry arguments as single control bytes, which placeholder_name turns into readable names.
// keyword_insertion_text makes such a text from the row's template, signature or argument count;
// keyword_describe renders it for display, and keyword_insert_template puts it into the user's
// text and selects the first placeholder.
struct ObjectClass {
  const char* name;  // as shown, with angle brackets
  char placeholder;  // receiver placeholder byte of the short form
};
constexpr ObjectClass kObjectClasses[] = {
    {"<Database>", 23}, {"<RecordSet>", 25}, {"<QueryDef>", 24}, {"<Field>", 12}};

// Signature letters and what each becomes in an insertion text.
char signature_placeholder(char c) {
  // The two arrays run in parallel, so a new letter needs its byte at the same position. For
  // example 'n' gives 6, shown as "<number>".
  static const char kFrom[] = "tbndegDQRFV";
  static const char kTo[] = {7, 27, 6, 8, 8, 11, 23, 24, 25, 12, 5};
  const char* p = std::strchr(kFrom, c);
  // strchr also finds the terminating zero, hence the test of c. Unknown letters give '\0', which
  // the caller skips.
  return (p != nullptr && c != '\0') ? kTo[p - kFrom] : '\0';
}

// Newline is excluded because it is real layout in an insertion text. The argument is unsigned so
// that bytes above 127 do not count as negative.
bool is_placeholder(unsigned char c) { return c < 32 && c != '\n'; }

}  // namespace

std::string keyword_display_name(const char* row_name, bool long_form) {
  const char* underscore = std::strchr(row_name, '_');
  if (underscore == nullptr) return row_name;
  size_t class_length = static_cast<size_t>(underscore - row_name);
  for (const ObjectClass& c : kObjectClasses) {
    size_t bare = std::strlen(c.name) - 2;  // without the angle brackets
    // Compares the part before the first underscore with the class name without brackets.
    // "Field_X" gives "<Field>.X" in the long form and byte 12 plus ".X" in the short one; an
    // unknown class leaves the name whole.
    if (names_equal_nocase(std::string_view(row_name, class_length), std::string_view(c.name + 1, bare))) {
      std::string out = long_form ? std::string(c.name) : std::string(1, c.placeholder);
      out += '.';
      out += underscore + 1;
      return out;
    }
  }
  return row_name;
}

std::string keyword_insertion_text(int row) {
  const KeywordRow& k = keyword_row(row);
  // A ready template wins over the signature, and the signature over the argument count.
  if (k.template_text != nullptr) return k.template_text;
  std::string out = keyword_display_name(k.name, false);
  if (k.signature != nullptr) {
    if (k.signature[0] == ':') return out;
    // The part from ':' on is not shown. A signature "(t,n)" appends "( ", byte 7, ", ", byte 6
    // and " )".
    for (const char* s = k.signature; *s != '\0' && *s != ':'; ++s) {
      if (*s == '(') {
        out += "( ";
      } else if (*s == ',') {
        out += ", ";
      } else if (*s == ')') {
        out += " )";
        break;
      } else if (char p = signature_placeholder(*s)) {
        out += p;
      }
    }
    return out;
  }
  if (k.arg_count != 0) {
    out += " ( \x05";
    if (k.arg_count == kArgsAny) {
      out += ", \x05, \x0e";
    } else {
      // Starts at 1 because the first argument is already written; a count of 3 adds two more.
      for (int i = 1; i < k.arg_count; ++i) out += ", \x05";
    }
    out += " )";
  }
  return out;
}

const char* placeholder_name(int byte) {
  switch (byte) {
    case 5: return "<expression>";
    case 6: return "<number>";
    case 7: return "<text>";
    case 8: return "<date>";
    case 11: return "<graphic>";
    case 12: return "<fieldname>";
    case 14: return "<...>";
    case 15: return "<variable>";
    case 16: return "<statements>";
    case 17: return "<event>";
    case 18: return "<fieldlist>";
    case 19: return "<tablelist>";
    case 20: return "<table>";
    case 21: return "<name>";
    case 22: return "<type>";
    case 23: return "<Database>";
    case 24: return "<QueryDef>";
    case 25: return "<RecordSet>";
    case 27: return "<boolean>";
    default: return nullptr;
  }
}

std::string keyword_describe(int row) {
  std::string out;
  for (unsigned char c : keyword_insertion_text(row)) {
    if (c == '\n') {
      out += ' ';
    } else if (is_placeholder(c)) {
      const char* name = placeholder_name(c);
      out += name ? name : "<?>";
    } else {
      out += static_cast<char>(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void keyword_insert_template(std::string* text, size_t caret, int row, size_t* select_start,
                             size_t* select_end) {
  if (caret > text->size()) caret = text->size();
  const char separator = (keyword_row(row).category & cat::kOwnLine) ? '\n' : ' ';
  std::string insertion = keyword_insertion_text(row);
  size_t body_start = 0;
  // A separator is added only where the neighbouring character is not one already, and none at
  // either end of the text.
  if (caret > 0 && (*text)[caret - 1] != separator) {
    insertion.insert(insertion.begin(), separator);
    body_start = 1;
  }
  if (caret < text->size() && (*text)[caret] != separator)
    insertion += separator;
  text->insert(caret, insertion);
  // Selects the first placeholder, so that typing replaces it. Inserting " X( \x05 )" at caret 2
  // finds it at index 4 and selects 6 to 7. Without a placeholder the selection is empty, behind
  // the insertion.
  for (size_t i = body_start; i < insertion.size(); ++i) {
    if (is_placeholder(static_cast<unsigned char>(insertion[i]))) {
      *select_start = caret + i;
      *select_end = caret + i + 1;
      return;
    }
  }
  *select_start = *select_end = caret + insertion.size();
}
