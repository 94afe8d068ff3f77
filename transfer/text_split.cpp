#include "transfer/text_split.h"

#include <cstring>
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

bool is_line_end(uint8_t c) { return c == '\r' || c == '\n'; }

// Past the line end at p: CR LF and LF CR are one line end.
size_t past_line_end(const uint8_t* d, size_t p, size_t end) {
  const uint8_t first = d[p++];
  if (p < end && is_line_end(d[p]) && d[p] != first) ++p;
  return p;
}

// The character a backslash escape stands for, or 0 when the byte after a
// backslash makes no escape.
char escaped(uint8_t c) {
  switch (c) {
    case '\\': return '\\';
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    default: return 0;
  }
}

constexpr bool plain_unquoted(uint8_t c, uint8_t separator) { return c >= 32 && c != separator && c != '\\'; }

// The same for ',' and TAB in one look-up each byte (bit 0 for ',', bit 1
// for TAB), for the scan of a whole field.
struct PlainTable {
  uint8_t bits[256] = {};
  constexpr PlainTable() {
    for (int c = 0; c < 256; ++c)
      bits[c] = static_cast<uint8_t>((plain_unquoted(static_cast<uint8_t>(c), ',') ? 1 : 0) |
                                     (plain_unquoted(static_cast<uint8_t>(c), '\t') ? 2 : 0));
  }
};
constexpr PlainTable kPlain;

// Bytes that end a run of a quoted field's own text: the quote, the escape,
// a line end and the dropped bytes 3 and 26.
struct QuotedStops {
  bool stops[256] = {};
  constexpr QuotedStops() {
    for (const int c : {int{'"'}, int{'\\'}, int{'\r'}, int{'\n'}, 3, 26}) stops[c] = true;
  }
};
constexpr QuotedStops kQuoted;

// An unquoted field at p (its leading spaces passed) that is exactly a run
// of the text: its text and length, and p moved to where the general rules
// would leave it (at the byte ending the field).  False, with p unmoved,
// for any other field, which the general rules then take.
bool plain_field(const uint8_t* d, size_t& p, size_t end, uint8_t sep, const char** text, size_t* length) {
  size_t q = p;
  if (sep == ',' || sep == '\t') {
    const uint8_t bit = sep == ',' ? 1 : 2;
    while (q < end && (kPlain.bits[d[q]] & bit)) ++q;
  } else {
    while (q < end && plain_unquoted(d[q], sep)) ++q;
  }
  // Ended by the separator, the end, or a control byte that ends a field.
  if (q < end && d[q] != sep && (d[q] >= 32 || d[q] == 3 || d[q] == 26)) return false;
  size_t n = q - p;
  while (n > 0 && d[p + n - 1] == ' ') --n;
  *text = reinterpret_cast<const char*>(d + p);
  *length = n;
  p = q;
  return true;
}

}  // namespace

Err TextSplitter::split_line(const uint8_t* d, size_t* offset, size_t end, char separator, int32_t* line,
                             FieldSink sink, void* context) {
  const auto sep = static_cast<uint8_t>(separator);
  size_t p = *offset;
  if (p < end) {
    // A comment line or an empty line gives no field.
    size_t q = p;
    bool blank = false;
    if (sep == ',' && d[p] == '#') {
      while (q < end && !is_line_end(d[q])) ++q;
      blank = true;
    } else {
      while (q < end && d[q] == ' ') ++q;
      blank = q == end || is_line_end(d[q]);
    }
    if (blank) {
      *offset = q < end ? past_line_end(d, q, end) : q;
      return Err();
    }
  }
  for (;;) {
    field_.clear();
    while (p < end && d[p] == ' ') ++p;
    const bool quoted = sep == ',' && p < end && d[p] == '"';
    // Most fields hold nothing to undo (no escape, no doubled quote, no
    // dropped byte, no line end inside quotes): those go to the sink
    // straight from the text, without being copied.
    const char* text = nullptr;
    size_t length = 0;
    if (quoted) {
      // Runs of the field's own text are passed over a table look-up a
      // byte; only what must be undone (a doubled quote, an escape, a line
      // end, a dropped byte) copies the text so far into the buffer.  A
      // field with nothing to undo goes to the sink straight from the text.
      ++p;  // the opening quote
      size_t from = p;
      bool built = !direct_;
      for (;;) {
        while (p < end && !kQuoted.stops[d[p]]) ++p;
        if (p >= end) break;  // never closed: the rest of the text
        const uint8_t c = d[p];
        if (c == '"') {
          if (p + 1 < end && d[p + 1] == '"') {
            field_.append(reinterpret_cast<const char*>(d + from), p + 1 - from);
            built = true;
            p += 2;
            from = p;
            continue;
          }
          size_t q = p + 1;
          while (q < end && d[q] == ' ') ++q;
          if (q == end || d[q] == ',' || is_line_end(d[q])) break;
          ++p;  // a quote not closing the field stays
          continue;
        }
        if (c == '\\') {
          const char e = p + 1 < end ? escaped(d[p + 1]) : 0;
          if (!e) {
            ++p;  // a backslash making no escape stays
            continue;
          }
          field_.append(reinterpret_cast<const char*>(d + from), p - from);
          field_ += e;
          p += 2;
        } else if (is_line_end(c)) {
          field_.append(reinterpret_cast<const char*>(d + from), p - from);
          field_ += '\n';
          p = past_line_end(d, p, end);
          ++*line;
        } else {  // bytes 3 and 26 go
          field_.append(reinterpret_cast<const char*>(d + from), p - from);
          ++p;
        }
        built = true;
        from = p;
      }
      if (built) {
        field_.append(reinterpret_cast<const char*>(d + from), p - from);
      } else {
        text = reinterpret_cast<const char*>(d + from);
        length = p - from;
      }
      // Past the closing quote and the spaces after it.
      if (p < end) {
        ++p;
        while (p < end && d[p] == ' ') ++p;
      }
    } else if (direct_ && plain_field(d, p, end, sep, &text, &length)) {
      // p stands at the byte ending the field.
    } else {
      while (p < end) {
        const uint8_t c = d[p];
        if (plain_unquoted(c, sep)) {
          const size_t from = p;
          while (p < end && plain_unquoted(d[p], sep)) ++p;
          field_.append(reinterpret_cast<const char*>(d + from), p - from);
          continue;
        }
        if (c == sep) break;
        if (c < 32) {
          if (c == 3 || c == 26) {
            ++p;
            continue;
          }
          break;
        }
        // A backslash.
        const char e = p + 1 < end ? escaped(d[p + 1]) : 0;
        field_ += e ? e : '\\';
        p += e ? 2 : 1;
      }
      while (!field_.empty() && field_.back() == ' ') field_.pop_back();
    }
    if (!text) text = field_.data(), length = field_.size();
    uint8_t term = p < end ? d[p] : 0;
    if (p < end) ++p;
    QB_TRY(sink(context, text, length, quoted));
    if (term == sep) continue;
    if (term < 2) {
      // Bytes below 2 up to the end of the text are passed over.
      while (p < end && d[p] < 2) ++p;
      if (p >= end) break;
      term = d[p++];
    }
    if (is_line_end(term)) {
      if (p < end && is_line_end(d[p]) && d[p] != term) ++p;
      break;
    }
    *offset = p;
    if (term == '\t') return err_make(kErrTabInCsv, "BadCSV2");
    if (term >= 32) return err_make(1, "BadCSVq");
    return err_make(1, "BadCSV", static_cast<unsigned>(term));
  }
  *offset = p;
  return Err();
}

void csv_put_value(std::string* out, const char* text, size_t length, char separator, bool quote) {
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  if (separator == ',' && !quote) {
    // What would not read back unquoted: a comma or a double quote (the
    // separator and the quote), spaces at either end, a leading '#', and
    // control bytes other than the escaped ones.
    for (size_t i = 0; i < length && !quote; ++i)
      quote = t[i] == ',' || t[i] == '"' || (t[i] < 32 && t[i] != '\t' && t[i] != '\n' && t[i] != '\r');
    if (length && (t[0] == ' ' || t[0] == '#' || t[length - 1] == ' ')) quote = true;
  }
  if (quote) *out += '"';
  size_t from = 0;
  for (size_t i = 0; i < length; ++i) {
    const char* escape = nullptr;
    switch (t[i]) {
      case '\t': escape = "\\t"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\\': escape = "\\\\"; break;
      case '"': escape = quote ? "\"\"" : nullptr; break;
      default: break;
    }
    if (!escape) continue;
    out->append(text + from, i - from);
    *out += escape;
    from = i + 1;
  }
  out->append(text + from, length - from);
  if (quote) *out += '"';
}

Err text_error_at_line(const Err& error, char separator, int32_t line) {
  if (!error.is_error()) return error;
  return err_make(error.number(), separator == ',' ? "ErrCSV" : "ErrTSV", error.text(), static_cast<int>(line));
}

}  // namespace qb::transfer
