#include "transfer/text_split.h"

#include <cstring>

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

bool plain_unquoted(uint8_t c, uint8_t separator) { return c >= 32 && c != separator && c != '\\'; }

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
    if (!quoted) {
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
    } else {
      ++p;  // the opening quote
      while (p < end) {
        const uint8_t c = d[p];
        if (c == '"') {
          if (p + 1 < end && d[p + 1] == '"') {
            field_ += '"';
            p += 2;
            continue;
          }
          size_t q = p + 1;
          while (q < end && d[q] == ' ') ++q;
          if (q == end || d[q] == ',' || is_line_end(d[q])) {
            p = q;
            break;
          }
          field_ += '"';
          ++p;
        } else if (is_line_end(c)) {
          field_ += '\n';
          p = past_line_end(d, p, end);
          ++*line;
        } else if (c == 3 || c == 26) {
          ++p;
        } else if (c == '\\') {
          const char e = p + 1 < end ? escaped(d[p + 1]) : 0;
          field_ += e ? e : '\\';
          p += e ? 2 : 1;
        } else {
          const size_t from = p;
          while (p < end && d[p] != '"' && d[p] != '\\' && !is_line_end(d[p]) && d[p] != 3 && d[p] != 26) ++p;
          field_.append(reinterpret_cast<const char*>(d + from), p - from);
        }
      }
    }
    uint8_t term = p < end ? d[p] : 0;
    if (p < end) ++p;
    QB_TRY(sink(context, field_.data(), field_.size(), quoted));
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
