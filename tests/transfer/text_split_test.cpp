// Splitting lines of delimited text into fields, and writing values that
// read back equal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields/field_desc.h"
#include "transfer/text_lines.h"
#include "transfer/text_split.h"

namespace QB_FILE_NS {

struct Split {
  std::vector<std::string> fields;
  std::string error;
  size_t offset = 0;
  int32_t line = 1;
};

Err keep(void* context, const char* text, size_t length, bool) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(text, length);
  return Err();
}

Split split(const std::string& text, char separator) {
  TextSplitter splitter;
  Split s;
  Err e = splitter.split_line(reinterpret_cast<const uint8_t*>(text.data()), &s.offset, text.size(), separator, &s.line,
                              keep, &s.fields);
  if (e) s.error = text_error_at_line(e, separator, s.line).text();
  return s;
}

using Fields = std::vector<std::string>;

TEST(TextSplitTest, CommaSeparatedLinesSplitByTheirRules) {
  struct Case {
    const char* text;
    Fields fields;
  } cases[] = {
      {"a, \"b, c\"  ,d\r\n", {"a", "b, c", "d"}},
      {"\"x\"\"y\",z", {"x\"y", "z"}},
      {"\"a\"b\",c", {"a\"b", "c"}},              // a quote not before a separator stays
      {"\"a\" x\"\n", {"a\" x"}},
      {"#a comment\n", {}},
      {"   \n", {}},                              // an empty line gives no field
      {"", {""}},                                // nothing at all is one empty field
      {"a,,b,", {"a", "", "b", ""}},
      {"\"a\tb\",c", {"a\tb", "c"}},             // a TAB inside quotes stays
      {"\"a\r\nb\",c\n", {"a\nb", "c"}},         // a line end inside quotes becomes LF
      {"\"a\n\rb\"", {"a\nb"}},
      {"\"unclosed, to the end", {"unclosed, to the end"}},
      {"a\\\\b\\nc\\td\\re\\q", {"a\\b\nc\td\re\\q"}},
      {"\"a\\nb\\\\\"", {"a\nb\\"}},
      {"a\x03" "b\x1a,\"c\x03\"", {"ab", "c"}},  // bytes 3 and 26 go
      {"  a  ,  b  \n", {"a", "b"}},
      {"\"a\"  ,\"b\"  \n", {"a", "b"}},
      {"caf\xE9,\xE2\x82\xAC", {"caf\xE9", "\xE2\x82\xAC"}},  // bytes above 127 are characters
      {"a\n\rb", {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Split s = split(c.text, ',');
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.fields, c.fields);
  }
  EXPECT_EQ(split("a\n\rb", ',').offset, 3u) << "LF CR is one line end";
  EXPECT_EQ(split("\"a\nb\nc\",d\ne", ',').offset, 10u);
}

// Fields passed straight from the text and fields built by the general
// rules must come out the same: every line here splits alike both ways,
// with the same offset, line count and error.  The cases sit where a plain
// field stops being plain.
struct Both {
  Fields fields;
  std::string error;
  size_t offset = 0;
  int32_t line = 1;
  bool operator==(const Both&) const = default;
};

Both split_with(const std::string& text, char separator, bool direct) {
  TextSplitter splitter;
  splitter.set_direct_fields(direct);
  Both s;
  Err e = splitter.split_line(reinterpret_cast<const uint8_t*>(text.data()), &s.offset, text.size(), separator, &s.line,
                              keep, &s.fields);
  if (e) s.error = text_error_at_line(e, separator, s.line).text();
  return s;
}

TEST(TextSplitTest, DirectFieldsSplitAsTheGeneralRules) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    Fields fields;  // with ','
  } cases[] = {
      {"\"c12\",450.5,72.25\r\n", {"c12", "450.5", "72.25"}},  // a quoted name, plain numbers
      {"1,2,3", {"1", "2", "3"}},                              // no line end
      {"a  ,b  \n", {"a", "b"}},                               // spaces end unquoted fields
      {"\"a\"  ,\"b\"  \r\n", {"a", "b"}},                     // and follow closing quotes
      {"\"a\"", {"a"}},                                        // closed at the end of the text
      {"\"\",\"\"", {"", ""}},
      {"\"a\"\"b\",c", {"a\"b", "c"}},                         // a doubled quote needs undoing
      {"\"a\"b\",c", {"a\"b", "c"}},                           // a quote inside stays
      {"\"a\" b\",c", {"a\" b", "c"}},
      {"\"ab", {"ab"}},                                        // never closed
      {"\"a\\nb\",c", {"a\nb", "c"}},                          // an escape inside quotes
      {"a\\nb,c", {"a\nb", "c"}},                              // and outside
      {"a\\", {"a\\"}},                                        // a backslash at the end stays
      {"a\x03" "b,c", {"ab", "c"}},                            // dropped bytes
      {"\"a\x1a" "b\",c", {"ab", "c"}},
      {"\"a\r\nb\",c", {"a\nb", "c"}},                         // a line end inside quotes
      {"a\n", {"a"}},
      {",", {"", ""}},
      {" , ,", {"", "", ""}},
      {"a\0\0"s, {"a"}},
      {"\"a\"\0"s, {"a\"\0"s}},                                 // a quote before byte 0 stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Both direct = split_with(c.text, ',', true);
    EXPECT_EQ(direct.error, "");
    EXPECT_EQ(direct.fields, c.fields);
    EXPECT_EQ(direct, split_with(c.text, ',', false));
  }
  // Bad lines fail alike, at the same line.
  for (const std::string& text : {"a\tb\n"s, "x,y\x02"s, "\"x\ny\",a\x05\n"s, "a\x01z"s, "a \x04"s}) {
    SCOPED_TRACE(text);
    const Both direct = split_with(text, ',', true);
    EXPECT_NE(direct.error, "");
    EXPECT_EQ(direct, split_with(text, ',', false));
  }
  // Lines made at random from the bytes that matter, both separators.
  const char alphabet[] = {'a', 'b', ' ', ',', '"', '\\', 'n', '\r', '\n', '\t', 3, 26, '#', 0, 1, 5, '\xE9'};
  uint32_t seed = 1;
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    seed = seed * 1103515245 + 12345;
    const size_t size = (seed >> 16) % 12;
    for (size_t k = 0; k < size; ++k) {
      seed = seed * 1103515245 + 12345;
      text += alphabet[(seed >> 16) % sizeof alphabet];
    }
    for (char separator : {',', '\t'}) {
      SCOPED_TRACE(testing::PrintToString(text));
      ASSERT_EQ(split_with(text, separator, true), split_with(text, separator, false));
    }
  }
}

TEST(TextSplitTest, TabSeparatedLinesKnowNoQuotesOrComments) {
  struct Case {
    const char* text;
    Fields fields;
  } cases[] = {
      {"a\tb, c\t\"d\"\r\n", {"a", "b, c", "\"d\""}},
      {"#x\t1\n", {"#x", "1"}},
      {"a\t\t\n", {"a", "", ""}},
      {" \t \n", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Split s = split(c.text, '\t');
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.fields, c.fields);
  }
}

TEST(TextSplitTest, BadLinesNameTheirLine) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    char separator;
    const char* error;
  } cases[] = {
      {"a\tb\n", ',', "Sorry, tab-separated files cannot be imported - only CSV or Graph files at line 1 in CSV file"},
      {"a\x04" "b\n", ',', "Invalid control character &4 in CSV file at line 1 in CSV file"},
      {"a\x01" "b\n", ',', "Mismatched quotes at line 1 in CSV file"},  // byte 1 is passed over as 0 is
      {"a\x02" "b\n", '\t', "Invalid control character &2 in CSV file at line 1 in Tab file"},
      {"\"x\ny\ny\",a\x05\n", ',', "Invalid control character &5 in CSV file at line 3 in CSV file"},
      {"a\0\0x"s, ',', "Mismatched quotes at line 1 in CSV file"},
      {"a\0\0"s, ',', ""},  // bytes below 2 at the end are passed over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split(c.text, c.separator).error, c.error);
  }
  TextSplitter splitter;
  size_t at = 0;
  int32_t line = 1;
  Fields fields;
  Err e = splitter.split_line(reinterpret_cast<const uint8_t*>("a\tb"), &at, 3, ',', &line, keep, &fields);
  EXPECT_EQ(text_error_at_line(e, ',', line).number(), kErrTabInCsv) << "the tokenizer's number is kept";
}

TEST(TextSplitTest, WrittenValuesReadBackEqual) {
  const Fields values = {"plain", "a,b", "say \"hi\"", "line\nbreak", "cr\rhere", "tab\there", "back\\slash",
                         " spaced ", "#hash", "", "caf\xE9", "\\n literally"};
  for (char separator : {',', '\t'}) {
    for (bool quote : {false, true}) {
      std::string line;
      for (size_t i = 0; i < values.size(); ++i) {
        if (i) line += separator;
        csv_put_value(&line, values[i].data(), values[i].size(), separator, quote && separator == ',');
      }
      line += "\r\n";
      SCOPED_TRACE(line);
      Split s = split(line, separator);
      EXPECT_EQ(s.error, "");
      if (separator == '\t') {
        // Tab text is never quoted: spaces at either end go.
        EXPECT_EQ(s.fields[7], "spaced");
        s.fields[7] = " spaced ";
      }
      EXPECT_EQ(s.fields, values);
    }
  }
  std::string out;
  csv_put_value(&out, "12,5", 4, ',', false);
  EXPECT_EQ(out, "\"12,5\"") << "a comma quotes a number too";
  out.clear();
  csv_put_value(&out, "a\"b", 3, '\t', false);
  EXPECT_EQ(out, "a\"b");
}

// Names that hold what would split them (a separator, a quote, a line
// end) are quoted in the names line, so that they read back whole.
TEST(TextSplitTest, NamesLineReadsBackWhole) {
  const Fields names = {"Say \"hi\"", "x,y", "tab\there", "plain", "line\nend"};
  FieldDesc fields[5];
  TableDesc table;
  for (size_t i = 0; i < names.size(); ++i) {
    fields[i].type = fields[i].result_type = kTypeText;
    fields[i].flags = kFieldStored;
    ASSERT_FALSE(field_set_name(&fields[i], names[i].c_str()));
    if (i + 1 < names.size()) fields[i].next = &fields[i + 1];
  }
  table.fields = &fields[0];
  std::string line;
  text_names_line(&table, ',', &line);
  const Split back = split(line, ',');
  EXPECT_EQ(back.error, "") << line;
  EXPECT_EQ(back.fields, names) << line;
  EXPECT_EQ(back.offset, line.size()) << "one line";
  for (FieldDesc& f : fields) flex_free(&f.name).ignore();
}

}  // namespace
