/*
 * Checks the conversion between typed field values and their text in both directions: parsing,
 * formatting, the cleaning of number text, and the stored record that holds a display format. Most
 * tests go through small helpers. Text puts a string into an anchored block, parse runs
 * value_parse over that block, and shown and real_text turn the results of value_format and
 * real_format into strings that can be compared. Expected results stand mainly in case tables, so
 * a new rule usually means a new row. The tests share no values, but the process locale is common
 * to them all, so the test that changes it must put it back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fields/calendar.h"
#include "fields/display_format.h"
#include "fields/value_text.h"

namespace QB_FILE_NS {

// A text in an anchored block, as record buffers and editors hand it over.
struct Text {
  // For an empty string nothing is allocated, so the parser is handed an anchor without a block
  // and a length of zero.
  FlexAnchor a;
  explicit Text(const std::string& s) {
    if (!s.empty()) {
      // The block has exactly the size of the text, with no terminator, so a parser that looked
      // for a zero byte instead of obeying the length would run off the end.
      EXPECT_FALSE(flex_alloc(static_cast<long>(s.size()), &a));
      std::memcpy(a.bytes(), s.data(), s.size());
    }
  }
  ~Text() { flex_free(&a).ignore(); }
  int32_t length() { return static_cast<int32_t>(flex_size(&a)); }
};

// strncpy writes no terminator after three characters, as with " kg", so the byte after them must
// already be zero from DisplayFormat's own initialisation.
DisplayFormat make_format(uint32_t flags, int places = 0, const char* prefix = "", const char* suffix = "") {
  DisplayFormat f;
  f.flags = flags;
  f.places = places;
  std::strncpy(f.prefix, prefix, 3);
  std::strncpy(f.suffix, suffix, 3);
  return f;
}

// The block dies when this returns. That does not matter for numbers, dates and intervals, but a
// text value would be left borrowing freed bytes, so tests that look at a parsed text keep their
// own Text and call value_parse directly.
Err parse(FieldType type, const std::string& s, TypedValue* v, const DisplayFormat* f = nullptr) {
  Text t(s);
  return value_parse(type, v, 1, f, kContentText, &t.a, 0, t.length());
}

// Errors come back as a string with "error: " in front, so a caller can compare either outcome in
// one expression. The length is tested before the anchor is used, because an empty result may
// leave the anchor null.
std::string shown(FieldType type, const TypedValue& v, const DisplayFormat* f = nullptr, uint32_t* style = nullptr) {
  FlexAnchor* anchor = nullptr;
  uint32_t offset = 0, content = 0;
  int32_t length = 0;
  Err e = value_format(type, v, 1, f, style, &content, &anchor, &offset, &length);
  if (e) return std::string("error: ") + e.text();
  return length ? std::string(anchor->bytes() + offset, static_cast<size_t>(length)) : std::string();
}

// Without with_style, real_format gets a null style pointer, which selects the plain form of the
// number. A colour pointer has an effect only together with with_style.
std::string real_text(double v, const DisplayFormat& f, bool with_style, uint32_t* colour = nullptr) {
  char out[256];
  uint32_t style = 0xFFFFFF00;
  real_format(&f, 1, v, out, with_style ? (colour ? colour : &style) : nullptr);
  return out;
}


TEST(ValueParse, Booleans) {
  struct Case {
    const char* text;
    int32_t word;
  } cases[] = {{"yes", 1}, {"YES", 1}, {"Y", 1}, {"1", 1}, {"no", 0}, {"N", 0}, {"0", 0}, {"", kBoolNull}};
  for (const Case& c : cases) {
    TypedValue v;
    ASSERT_FALSE(parse(kTypeBoolean, c.text, &v)) << c.text;
    EXPECT_EQ(v.word, c.word) << c.text;
  }
  // The whole text has to match one of the accepted words: a shortened "ye" fails, and so does
  // "yes " with its trailing space, although integers put up with spaces at the end.
  for (const char* bad : {"ye", "true", "yes ", "2"}) {
    TypedValue v;
    EXPECT_STREQ(parse(kTypeBoolean, bad, &v).text(), "Invalid boolean") << bad;
  }
}

// Accepted integers run from -2147483647 to 2147483645, and the values just outside are refused as
// too large even where 32 bits could hold them. Brackets mean a minus sign and may enclose the
// suffix, so "(5 kg)" gives -5, and a sign may stand before the prefix, as in "-$5". If a format
// has both a prefix and a suffix, a text with only one of them is refused.
TEST(ValueParse, Numbers) {
  const DisplayFormat kg = make_format(0, 0, "", " kg");
  const DisplayFormat dollars = make_format(0, 0, "$", "");
  const DisplayFormat both = make_format(0, 0, "$", "c");
  struct Case {
    FieldType type;
    const char* text;
    const DisplayFormat* format;
    double value;        // when no error
    const char* error;   // or the error text
  } cases[] = {
      {kTypeInteger, "42", nullptr, 42, nullptr},
      {kTypeInteger, "12  ", nullptr, 12, nullptr},
      {kTypeInteger, "  -17", nullptr, -17, nullptr},
      {kTypeInteger, "+7", nullptr, 7, nullptr},
      {kTypeInteger, "1,234", nullptr, 1234, nullptr},
      {kTypeInteger, "(5)", nullptr, -5, nullptr},
      {kTypeInteger, "2147483645", nullptr, 2147483645, nullptr},
      {kTypeInteger, "-2147483647", nullptr, -2147483647, nullptr},
      {kTypeInteger, "12abc", nullptr, 0, "'12abc' is not a valid integer"},
      {kTypeInteger, "1.5", nullptr, 0, "'1.5' is not a valid integer"},
      {kTypeInteger, "- 5", nullptr, 0, "'- 5' is not a valid integer"},
      {kTypeInteger, "abc", nullptr, 0, "'abc' is not a valid integer"},
      {kTypeInteger, "2147483647", nullptr, 0, "Value is too large for an integer"},
      {kTypeInteger, "-2147483648", nullptr, 0, "Value is too large for an integer"},
      {kTypeInteger, "2147483646", nullptr, 0, "Value is too large for an integer"},
      {kTypeInteger, "99999999999999999999", nullptr, 0, "Value is too large for an integer"},
      {kTypeInteger, "-99999999999999999999", nullptr, 0, "Value is too large for an integer"},
      {kTypeReal, "(1,234.50)", nullptr, -1234.5, nullptr},
      {kTypeReal, "7,654,321.99", nullptr, 7654321.99, nullptr},
      {kTypeReal, "1e3", nullptr, 1000, nullptr},
      {kTypeReal, "(5 kg)", &kg, -5, nullptr},
      {kTypeReal, "$5", &dollars, 5, nullptr},
      {kTypeReal, "-$5", &dollars, -5, nullptr},
      {kTypeReal, "$5", &both, 0, "'$5' is not a valid real number"},  // the suffix is missing
      {kTypeReal, "abc", nullptr, 0, "'abc' is not a valid real number"},
      {kTypeReal, "nan", nullptr, 0, "'nan' is not a valid real number"},
      {kTypeReal, "1e400", nullptr, 0, "Value is too large for a real number"},
      {kTypeReal, "-1e400", nullptr, 0, "Value is too large for a real number"},
      {kTypeReal, "inf", nullptr, 0, "Value is too large for a real number"},
      {kTypeReal, "1.7976931348623157e308", nullptr, 0, "Value is too large for a real number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TypedValue v;
    Err e = parse(c.type, c.text, &v, c.format);
    // A row with an error text expects failure, and its value column is not looked at.
    if (c.error) {
      EXPECT_STREQ(e.text(), c.error);
      continue;
    }
    ASSERT_FALSE(e) << e.text();
    // A double holds every 32-bit integer exactly, so one value column serves both types and this
    // cast loses nothing.
    if (c.type == kTypeInteger) EXPECT_EQ(v.word, static_cast<int32_t>(c.value));
    else EXPECT_DOUBLE_EQ(v.real, c.value);
  }
  TypedValue v;
  // Empty text is not an error for a number; it parses to the null value of the type.
  ASSERT_FALSE(parse(kTypeInteger, "", &v));
  EXPECT_TRUE(value_is_null(kTypeInteger, v));
  ASSERT_FALSE(parse(kTypeReal, "", &v));
  EXPECT_TRUE(value_is_null(kTypeReal, v));
  // A number text too long to clean is refused, not cut short.
  std::string padded = "5" + std::string(300, ' ') + "x";
  // The x comes after 300 spaces, so a reader that cut the text would see only "5" and spaces and
  // wrongly accept it as 5.
  EXPECT_TRUE(parse(kTypeInteger, padded, &v).is_error());
}

// Texts of digits with at most one point (the commonest numbers of an
// import, read without cleaning) give exactly what the C library reads
// from them, bit for bit: listed edges and a sweep of generated texts of
// every length and number of places, signs included.
TEST(ValueParse, PlainNumbersAreReadAsTheLibraryReadsThem) {
  std::vector<std::string> texts = {"0",    "-0",   "0.1",  "0.3", "-0.0", "12.",  "007",      "999999999",
                                    "1234567890", "-1234567890", "999999999999999", "9999999999999999",
                                    "123456789012.345", "0.000000000000001", "0.0000000000000001", "4503599627370497",
                                    "1.7976931348623157", "2.5e3", ".5", "-", "."};
  // A fixed seed makes the same 4000 texts on every run, so a failure can be repeated. The
  // unsigned arithmetic wraps by definition, and the shifts below avoid the low bits, which repeat
  // quickly in this kind of generator.
  uint32_t seed = 72;
  for (int i = 0; i < 4000; ++i) {
    seed = seed * 1103515245 + 12345;
    // At most 18 digits, so strtoll cannot overflow on a generated text and its answer can be
    // relied on below.
    const int digits = 1 + int((seed >> 8) % 18);
    const int places = int((seed >> 16) % (digits + 1));
    std::string t = (seed >> 30) & 1 ? "-" : "";
    for (int d = 0; d < digits; ++d) {
      // With 5 digits and 2 places the point goes in before digit index 3, as in "123.45". When
      // places equals digits, the text starts with the point.
      if (d == digits - places && places > 0) t += '.';
      seed = seed * 1103515245 + 12345;
      t += char('0' + (seed >> 16) % 10);
    }
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    TypedValue v;
    char* end = nullptr;
    const double expected = std::strtod(t.c_str(), &end);
    // The library must have read something and stopped at the very end. This rules out "-" and
    // ".", and for integers, tested the same way below, also "12." and "2.5e3".
    const bool real_ok = end != t.c_str() && *end == '\0';
    Err e = parse(kTypeReal, t, &v);
    EXPECT_EQ(!e, real_ok) << (e ? e.text() : "");
    // Comparing bytes rather than values tells -0.0 from 0.0, which == treats as equal.
    if (!e && real_ok) { EXPECT_EQ(std::memcmp(&v.real, &expected, sizeof expected), 0) << v.real << " " << expected; }
    const long long n = std::strtoll(t.c_str(), &end, 10);
    // The same limits as in the table of the Numbers test: INT32_MIN and everything from
    // kIntDeleted upwards cannot be typed as an integer.
    const bool integer_ok = end != t.c_str() && *end == '\0' && n > INT32_MIN && n < kIntDeleted;
    e = parse(kTypeInteger, t, &v);
    EXPECT_EQ(!e, integer_ok) << (e ? e.text() : "");
    if (!e && integer_ok) { EXPECT_EQ(v.word, n); }
  }
}

TEST(ValueParse, DatesIntervalsAndTexts) {
  TypedValue v;
  ASSERT_FALSE(parse(kTypeDate, "25th Dec 1999 2:05 pm", &v));
  EXPECT_EQ(v.date.year, 1999);
  // The arguments are month, day, hour, minute and second, so 2:05 pm becomes 14 and 5. Seconds
  // that were not typed are marked as missing rather than stored as zero.
  EXPECT_EQ(v.date.packed, date_pack(12, 25, 14, 5, kNoSecond));
  // 1500 is a leap year in the Julian calendar but not in the Gregorian one, so early dates must
  // follow the older rule. The date refused below is one of the ten days skipped in October 1582,
  // when the calendar changed.
  ASSERT_FALSE(parse(kTypeDate, "29/2/1500", &v));
  EXPECT_EQ(v.date.year, 1500);
  EXPECT_STREQ(parse(kTypeDate, "10 October 1582", &v).text(), "'10 October 1582' is not a valid date");
  ASSERT_FALSE(parse(kTypeDate, "", &v));
  EXPECT_TRUE(value_is_null(kTypeDate, v));
  // Control characters in a typed date are spaces.
  ASSERT_FALSE(parse(kTypeDate, "1\tJan\n2000", &v));
  EXPECT_EQ(v.date.packed, date_pack(1, 1, kNoHour, kNoMinute, kNoSecond));

  ASSERT_FALSE(parse(kTypeInterval, "2 years 3 months", &v));
  EXPECT_EQ(v.interval.part[0], 2);
  EXPECT_EQ(v.interval.part[1], 3);
  // A unit that was not typed is absent, which is different from a typed zero.
  EXPECT_EQ(v.interval.part[2], kIntervalAbsent);
  // Units must run from larger to smaller, so hours before a day are refused.
  EXPECT_STREQ(parse(kTypeInterval, "3 hours 1 day", &v).text(), "'3 hours 1 day' is not a valid time interval");
  ASSERT_FALSE(parse(kTypeInterval, "", &v));
  EXPECT_TRUE(value_is_null(kTypeInterval, v));

  // Texts borrow the given bytes; nothing is copied.
  Text t("hello world");
  // Offset 6 and length 5 select "world". The value points at t's anchor, so t must outlive every
  // use of v.
  ASSERT_FALSE(value_parse(kTypeText, &v, 1, nullptr, kContentText, &t.a, 6, 5));
  EXPECT_FALSE(v.text.owns());
  EXPECT_EQ(v.text.anchor_ref(), &t.a);
  EXPECT_EQ(std::string(v.text.bytes(), 5), "world");
  ASSERT_FALSE(value_parse(kTypeGraphic, &v, 1, nullptr, kContentText, &t.a, 0, 0));
  // A graphic is marked as drawing content even though the call passed kContentText.
  EXPECT_EQ(v.text.content_type, static_cast<uint32_t>(kContentDraw));
  // A window beyond the block is cut to what is there.
  ASSERT_FALSE(value_parse(kTypeFile, &v, 1, nullptr, kContentText, &t.a, 6, 500));
  // The block has 11 bytes and the window starts at 6, so 5 of the 500 bytes asked for remain.
  EXPECT_EQ(v.text.length, 5);

  EXPECT_STREQ(parse(kTypeComment, "x", &v).text(), "Unrecognised field type: comment");
  EXPECT_STREQ(parse(70, "x", &v).text(), "Unrecognised field type: Ftype70");
  EXPECT_FALSE(parse(kTypeFormula, "anything", &v));
}

// Bad text typed into any value type gives an error of that type, or a
// value, and never a crash or a read outside the text.
TEST(ValueParse, BadTextIntoEveryType) {
  const char* texts[] = {"", " ", "(", ")", "()", "-", "--5", "1e", ".", ",", "\xff\xfe", "::", "1:2:3:4",
                         "[", "12/", "/12", "31st 31st", "9999999999999999999999999 years", "1 day 1 day",
                         "\x01\x02", "am", "pm 12:00", "12:00 pmx", "0x10", "1e-400"};
  // The types are walked by number, so that each value from 0 to 11 meets every bad text. Which
  // combinations fail is left open; only the form of an error is checked.
  for (FieldType type = 0; type <= 11; ++type)
    for (const char* text : texts) {
      TypedValue v;
      Err e = parse(type, text, &v);
      if (e) {
        EXPECT_TRUE(e.is_error()) << type << " " << text;
        EXPECT_NE(e.text()[0], '\0');
      }
    }
}

TEST(ValueFormat, Numbers) {
  struct Case {
    double value;
    DisplayFormat format;
    bool style;
    const char* shown;
  } cases[] = {
      {7654321.987, make_format(kFormatDigitGroups | kFormatFixedPlaces, 2), true, "7,654,321.99"},
      {7654321.987, make_format(0), true, "7654321.987"},
      {-5, make_format(kFormatBrackets, 0, "", " kg"), true, "(5 kg)"},
      {-1234, make_format(kFormatDigitGroups | kFormatBrackets, 0, "$", ""), false, "-1234"},
      {-1234, make_format(kFormatDigitGroups | kFormatBrackets, 0, "$", ""), true, "($1,234)"},
      {1e15, make_format(0), true, "1000000000000000"},
      {1.5e15, make_format(0), true, "1.500000e+15"},
      {-2e15, make_format(0), true, "-2.000000e+15"},
      {0, make_format(0), true, "0"},
      {0.1, make_format(0), true, "0.1"},
      {123, make_format(kFormatDigitGroups), true, "123"},
      {1234, make_format(kFormatDigitGroups), true, "1,234"},
      {123456, make_format(kFormatDigitGroups), true, "123,456"},
      {2.5, make_format(kFormatFixedPlaces, 3), false, "2.500"},
      {2.5, make_format(kFormatFixedPlaces, -4), false, "2"},   // a damaged place count
      {1e-300, make_format(0), false, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(real_text(c.value, c.format, c.style), c.shown) << c.value;

  uint32_t colour = 0xFFFFFF00;
  real_text(-1, make_format(kFormatRed), true, &colour);
  EXPECT_EQ(colour, 0x0000FF00u);
  // The variable still holds the red from the call before, so the zero proves that a positive
  // number resets the colour instead of leaving it alone.
  real_text(1, make_format(kFormatRed), true, &colour);
  EXPECT_EQ(colour, 0u);
  EXPECT_EQ(real_auto_places(7654321.987), 7);
  EXPECT_EQ(real_auto_places(0), 0);
}

TEST(ValueFormat, EveryType) {
  TypedValue v;
  v.word = 42;
  EXPECT_EQ(shown(kTypeInteger, v), "42");
  v.word = kIntNull;
  EXPECT_EQ(shown(kTypeInteger, v), "");
  v.word = 1;
  EXPECT_EQ(shown(kTypeBoolean, v), "Yes");
  v.word = 0;
  EXPECT_EQ(shown(kTypeBoolean, v), "No");
  v.word = kBoolNull;
  EXPECT_EQ(shown(kTypeBoolean, v), "");
  v.real = real_null();
  EXPECT_EQ(shown(kTypeReal, v), "");
  v.date = {1999, date_pack(12, 25, 14, 5, kNoSecond)};
  EXPECT_EQ(shown(kTypeDate, v), "25th Dec 1999 2:05 pm");
  // The third and fourth parts are days and hours. Both are negative, but the sign is shown once,
  // in front of the first part present.
  v.interval = {{kIntervalAbsent, kIntervalAbsent, -1, -2, kIntervalAbsent, kIntervalAbsent}};
  EXPECT_EQ(shown(kTypeInterval, v), "-1 day 2 hours");
  EXPECT_EQ(shown(kTypeFormula, v), "");
  EXPECT_EQ(shown(70, v), "error: Unrecognised field type: Ftype70");

  for (FieldType t : {kTypeText, kTypeBoolean, kTypeInteger, kTypeReal, kTypeFile, kTypeDate, kTypeInterval}) {
    TypedValue d;
    value_set_deleted(t, &d);
    // The deleted mark is a state of its own in each of these types and must not come out as empty
    // text, as null does.
    EXPECT_EQ(shown(t, d), "#deleted") << t;
  }

  // Texts show their own bytes.
  TypedValue text;
  ASSERT_FALSE(value_set_text(&text, "own bytes"));
  FlexAnchor* anchor = nullptr;
  uint32_t offset = 0, content = 0;
  int32_t length = 0;
  ASSERT_FALSE(value_format(kTypeText, text, 1, nullptr, nullptr, &content, &anchor, &offset, &length));
  // The anchor handed back is the value's own, not a copy, so it can be used only until
  // value_free_text below.
  EXPECT_EQ(anchor, text.text.own_anchor());
  EXPECT_EQ(length, 9);
  value_free_text(&text, Err()).ignore();
}

TEST(ValueFormat, RoundTripsThroughText) {
  const DisplayFormat kg = make_format(kFormatBrackets | kFormatDigitGroups | kFormatFixedPlaces, 2, "", " kg");
  // These values have at most two decimals and are exact in binary, so two fixed places lose
  // nothing. For example, -5 is written as "(5.00 kg)" and must be read back with the same format
  // to drop the suffix.
  for (double x : {-5.0, 1234.5, -7654321.25, 0.0}) {
    uint32_t style = 0;
    char out[256];
    real_format(&kg, 1, x, out, &style);
    TypedValue v;
    ASSERT_FALSE(parse(kTypeReal, out, &v, &kg)) << out;
    EXPECT_DOUBLE_EQ(v.real, x) << out;
  }
}

TEST(ValueFormat, NumbersIgnoreTheProcessLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The name is copied because a later setlocale call may overwrite the string that old points to.
  std::string saved = old ? old : "C";
  // scripts/deps.sh generates de_DE.UTF-8 on every machine that runs the tests.
  ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8"))
      << "no locale with a decimal comma is installed (scripts/deps.sh makes de_DE.UTF-8)";
  EXPECT_EQ(real_text(0.5, make_format(0), false), "0.5");
  TypedValue v;
  Err e = parse(kTypeReal, "2.25", &v);
  // The locale goes back before the assertion, since a failing ASSERT leaves the test at once and
  // later tests would run with a decimal comma.
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_FALSE(e);
  EXPECT_EQ(v.real, 2.25);
}

TEST(DisplayFormatRecord, TaggedForm) {
  DisplayFormat f = make_format(kFormatDigitGroups | kFormatFixedPlaces, 2, "$", " kg");
  uint8_t bytes[24];
  record4100_make(f, bytes);
  // Little-endian 32-bit words: the tag 0x1004, which is 4100, then the size 24, the flags 3 and
  // the places 2, followed by four bytes each for prefix and suffix.
  const uint8_t expected[24] = {0x04, 0x10, 0, 0, 24, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,
                                '$',  0,    0, 0, ' ', 'k', 'g', 0};
  EXPECT_EQ(std::memcmp(bytes, expected, 24), 0);

  DisplayFormat back;
  EXPECT_EQ(record4100_read(&back, bytes, 24), 24);
  EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0);
  EXPECT_EQ(record4100_read(&back, bytes, 23), -1);
  uint8_t damaged[24];
  std::memcpy(damaged, bytes, 24);
  damaged[4] = 200;  // a size beyond the bytes there are
  EXPECT_EQ(record4100_read(&back, damaged, 24), -1);
  std::memset(damaged + 16, 'x', 8);  // unterminated prefix and suffix
  // The correct size is put back so that the read gets as far as the texts. It must then succeed
  // and end each text after three characters.
  damaged[4] = 24;
  EXPECT_EQ(record4100_read(&back, damaged, 24), 24);
  EXPECT_EQ(std::strlen(back.prefix), 3u);
  EXPECT_EQ(std::strlen(back.suffix), 3u);

  long length = 0;
  // With no buffer and false as the last argument, only the length is added up, so a caller can
  // measure first and write afterwards.
  record4100_put(f, nullptr, &length, false);
  EXPECT_EQ(length, 24);
  uint8_t block[48];
  length = 0;
  record4100_put(f, block, &length, true);
  // Each write starts at the current length and moves it on by 24, so the second record lands at
  // byte 24 of the block.
  record4100_put(f, block, &length, true);
  EXPECT_EQ(length, 48);
  EXPECT_EQ(std::memcmp(block + 24, expected, 24), 0);

  EXPECT_FALSE(format_record_is_set(DisplayFormat()));
  EXPECT_TRUE(format_record_is_set(f));
}

TEST(DisplayFormatRecord, BaseFieldHoldsTheFormat) {
  TableDesc* base = nullptr;
  TableDesc* view = nullptr;
  ASSERT_FALSE(fieldlist_new(&base));
  ASSERT_FALSE(fieldlist_new(&view));
  FieldDesc* price = nullptr;
  FieldDesc* shown_price = nullptr;
  ASSERT_FALSE(fieldlist_append_new(base, &price));
  ASSERT_FALSE(fieldlist_append_new(view, &shown_price));
  price->type = price->result_type = kTypeReal;
  shown_price->type = kTypeReal;
  shown_price->source = price;
  EXPECT_EQ(field_format_record_if_set(shown_price), nullptr);
  field_set_format_record(shown_price, make_format(kFormatFixedPlaces, 2, "$"));
  // Setting the format on the view's field stores it in the source field, and reading it through
  // the view gives the address of that same record.
  EXPECT_EQ(field_format_record_if_set(shown_price), &price->format);
  EXPECT_EQ(price->format.places, 2);

  Text t("$1,234.5");
  TypedValue v;
  // The "$" is accepted only because the parse finds the format that is kept in price.
  ASSERT_FALSE(field_parse_text(shown_price, &v, kContentText, &t.a, 0, t.length()));
  EXPECT_EQ(v.real, 1234.5);
  // The view goes first because shown_price points at a field of base.
  EXPECT_FALSE(fieldlist_free(view, Err()));
  EXPECT_FALSE(fieldlist_free(base, Err()));
}

// A Boolean shows as "Yes" for 1, "No" for 0, and nothing for any other
// word; the texts are kept, the same each time.
TEST(ValueFormat, BooleanDisplayTexts) {
  const struct {
    int32_t word;
    const char* text;
  } cases[] = {{1, "Yes"}, {0, "No"}, {2, ""}, {-1, ""}};
  for (const auto& c : cases) EXPECT_STREQ(texted_boolean_text(c.word), c.text) << c.word;
  // EXPECT_EQ on two char pointers compares addresses, so this proves the same stored text is
  // returned, not just equal characters.
  EXPECT_EQ(texted_boolean_text(1), texted_boolean_text(1));
}

// Typed number text cleaned for conversion: spaces, brackets, the sign,
// the format's prefix and suffix, group separators and the decimal point;
// a result longer than the room is cut and reported.
TEST(NumberTextClean, EveryPartAndTheRoom) {
  DisplayFormat money;
  std::strcpy(money.prefix, "$");
  std::strcpy(money.suffix, "cr");
  struct Case {
    const char* text;
    const DisplayFormat* format;
    int size;
    bool fits;
    const char* out;
  };
  // The size counts the terminator, so a room of 4 holds three characters. Only cleaned characters
  // use it up: "1,2,3,4,5" fills it with "123", its commas taking no room.
  const Case cases[] = {
      {"  1,234.5 ", nullptr, 64, true, "1234.5"},
      {"(12)", nullptr, 64, true, "-12"},
      {"-5", nullptr, 64, true, "-5"},
      {"$1,000cr", &money, 64, true, "1000"},
      {"$1,000", &money, 64, true, "$1000"},  // without its suffix the prefix stays
      {"", nullptr, 64, true, ""},
      {"123", nullptr, 4, true, "123"},       // just fits, with its terminator
      {"12345", nullptr, 4, false, "123"},    // cut to the room
      {"1,2,3,4,5", nullptr, 4, false, "123"},
  };
  for (const Case& c : cases) {
    char out[64];
    // Filling the buffer with x means the comparison below can succeed only if the function writes
    // its own terminator, also when it cuts the result.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(number_text_clean(out, c.size, c.text, static_cast<long>(std::strlen(c.text)), c.format, 0), c.fits)
        << c.text;
    EXPECT_STREQ(out, c.out) << c.text;
  }
  char none[1] = {'x'};
  EXPECT_FALSE(number_text_clean(none, 0, "1", 1, nullptr, 0));
  EXPECT_EQ(none[0], 'x');  // no room: nothing written
}

}  // namespace QB_FILE_NS
