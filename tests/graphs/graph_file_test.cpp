/*
 * Holds the graph file reader and writer to one main rule: the text graphfile_text writes must
 * read back into a record that writes the same bytes again. Many tests pass a literal text or a
 * fixture through read() into a GraphRecord and then look at its style, data sets, fields, axes
 * and groupings. Some read into the same record more than once on purpose, because earlier data
 * sets carry over and a failed read must leave the record's choices alone. Others work on a record
 * through the axis, grouping, limits, menu and text size functions, and the line reader is
 * compared with TextSplitter as its reference.
 */
#include "graphs/graph_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "graphs/graph_fields.h"
#include "graphs/graph_grouping.h"

#include "graphs/graph_gather.h"
#include "graphs/graph_limits.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/menus.h"
#include "host/base/bytes.h"
#include "graphs/graph_table.h"
#include "transfer/text_split.h"

namespace QB_FILE_NS {

// Binary mode matters, because the \r\n line ends are compared byte for byte. A file that can't be
// opened gives an empty text, which is why the first test below checks for one.
std::string fixture(const char* name) {
  std::ifstream in(std::string(QB_GRAPH_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Appearance lines a test can put before what it checks.
Err read(GraphRecord* g, const std::string& text) {
  GraphDefaults d;
  // The 7 is the source number that the data sets read here carry afterwards. The defaults are new
  // on each call, so an appearance line in one text can't reach the next through them.
  return graphfile_read(g, &d, 7, text);
}

TEST(GraphFile, FixturesWriteBackByteForByte) {
  for (const char* name : {"all_commands.gr1", "labels_in_data.gr1", "appearance.gr1"}) {
    std::string text = fixture(name);
    ASSERT_FALSE(text.empty()) << name;
    GraphDefaults defaults;
    GraphRecord g(defaults);
    Err e = read(&g, text);
    ASSERT_FALSE(e) << name << ": " << e.text();
    EXPECT_EQ(graphfile_text(g, true), text) << name;
  }
}

TEST(GraphFile, AllCommandsFixtureReadsIntoTheRecord) {
  GraphDefaults defaults;
  GraphRecord g(defaults);
  ASSERT_FALSE(read(&g, fixture("all_commands.gr1")));
  EXPECT_EQ(graph_style_kind(g.style), 1);
  EXPECT_EQ(graph_style_subtype(g.style), 1);
  EXPECT_EQ(g.key, 2);
  EXPECT_EQ(g.zoom, 150);
  ASSERT_EQ(g.data_sets.size(), 3u);
  EXPECT_EQ(g.data_sets[0]->name(), "Shop \"A\"");
  EXPECT_EQ(g.data_sets[0]->source, 7u);
  // Row 0 and column 0 are kept for labels, so data cells count from 1. A cell's kind is 0 for
  // empty, 1 for a whole number, 2 for a decimal and 3 for text.
  EXPECT_EQ(g.data_sets[0]->at(2, 2).kind, 0);
  EXPECT_EQ(g.data_sets[0]->at(1, 2).kind, 2);
  EXPECT_EQ(g.data_sets[0]->at(3, 3).kind, 3);
  // Fields: Dataset first, then each set's in order, one node per name.
  std::vector<std::string> names;
  for (const GraphField& f : g.fields) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Dataset", "Month", "Sales", "Costs", "Region", "Units", "Fruit",
                                             "Quarter", "Tonnes"}));
  // Axis choices are field numbers counted from 1, with 0 for none, while the fields vector is
  // indexed from 0: field 3 is fields[2].
  EXPECT_EQ(graph_field_name(g, g.x_field), "Month");
  EXPECT_EQ(graph_field_name(g, g.z_field), "Dataset");
  EXPECT_TRUE(g.fields[2].in_y);
  ASSERT_NE(g.fields[8].values, nullptr);
  EXPECT_EQ(g.fields[8].values->values, (std::vector<std::string>{"low", "high"}));
  EXPECT_EQ(g.fields[1].kind, 1);
  EXPECT_EQ(g.fields[2].kind, 2);
  EXPECT_EQ(g.fields[3].kind, 3);
  EXPECT_EQ(g.text[kTextXAxis].font, "Trinity.Bold\"Italic");
  EXPECT_EQ(g.text[kTextYAxis].text_colour, 0x00002200u);
  EXPECT_TRUE(g.x_grouping.steps);
  EXPECT_TRUE(g.x_grouping.count_auto);
  // Groups are kept flat, as pairs of low and high ends: 0 to 10, then 10 to 20.
  EXPECT_EQ(g.z_grouping.groups, (std::vector<double>{0, 10, 10, 20}));
}

struct ErrorCase {
  const char* text;
  const char* message;
};

TEST(GraphFile, ErrorsNameTheLineAndToken) {
  const ErrorCase cases[] = {
      {"##GraphType Bar Pie\r\n", "Error in Graph file at line 1 (Syntax error 'Pie')"},
      {"\r\n\n\r##Zoom 0\n", "Error in Graph file at line 3 (Invalid zoom factor '0')"},
      {"\n\n##Zoom 1001", "Error in Graph file at line 3 (Invalid zoom factor '1001')"},
      {"##PrintCopies 0", "Error in Graph file at line 1 (Invalid print copies '0')"},
      {"##Nonsense", "Error in Graph file at line 1 (Command expected but found 'Nonsense')"},
      {"##Zoom 10 20", "Error in Graph file at line 1 (Unexpected trailing characters '20')"},
      {"##TextStyle Title Left 10 10 Scale 1 ffffff 000000 \"x\"",
       "Error in Graph file at line 1 (RGB value (BBGGRR) expected but found 'ffffff')"},
      {"##TextStyle Title Left big 10 Scale 1 FFFFFF 000000 \"x\"",
       "Error in Graph file at line 1 (Number expected but found 'big')"},
      {"##TextStyle Title Left 1 10 Scale 1.5 FFFFFF 000000 \"x\"",
       "Error in Graph file at line 1 (Integer expected but found '1.5')"},
      {"##XGroupingSteps * 0 *", "Error in Graph file at line 1 (parse14 '0')"},
      {"##XGroupingSteps * * 0.5", "Error in Graph file at line 1 (parse15 '0.5')"},
      {"##XGroupingSteps * x *", "Error in Graph file at line 1 (Expected '*' or number, but found 'x')"},
      {"##GraphType \"Bar", "Mismatched quotes"},
      {"##GraphType Baaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaar", "Buffer overflow"},
      {"##RowLabels a,b,c\n1\n2\n", "Too many row labels"},
      {"##ColumnLabels a,b\n1\n", "Too many column labels"},
      {"##DataSet a,b\n1\n", "Syntax error: %%Dataset <name>"},
      {"##DataTreatment Matrix\n##MatrixLabels a,b\n1\n", "Syntax error: %%MatrixLabels <row>,<col>,<value>"},
      {"##RowLabelsColumn 5\n1,2\n", "Label row or column outside the data"},
      {"##ColumnLabelsRow 3\n1,2\n", "Label row or column outside the data"},
      {"1,2\n3\n##XAxis 1,2\n", "Too many fields on axis"},
      {"##XGrouping 10-5\n", "Grp2"},
      {"##XGrouping 0-10,5-20\n", "Grp3"},
      {"##XGrouping 5\n", "Grp1"},
      {"##XGrouping 1,,2\n", "Sorry, I can't make sense of your grouping string"},
  };
  for (const ErrorCase& c : cases) {
    // Each case gets a new record, so nothing kept from one bad text can change the message of the
    // next.
    GraphDefaults defaults;
    GraphRecord g(defaults);
    Err e = read(&g, c.text);
    ASSERT_TRUE(e.is_error()) << c.text;
    EXPECT_STREQ(e.text(), c.message) << c.text;
  }
}

TEST(GraphFile, SettingsEdgeCases) {
  GraphDefaults defaults;
  GraphRecord g(defaults);
  ASSERT_FALSE(read(&g, "##GraphType Bar\n"));
  EXPECT_EQ(graph_style_kind(g.style), 1);
  EXPECT_EQ(graph_style_subtype(g.style), 0);
  // A ##GraphStyle with no words after it switches key, grid and pie labels off and leaves the Y
  // treatment at 1. Zoom 1000 is the highest value accepted, next to the 1001 refused above.
  ASSERT_FALSE(read(&g, "##GraphStyle\n##Zoom 1000\n"));
  EXPECT_EQ(g.key, 0);
  EXPECT_EQ(g.grid, 0);
  EXPECT_EQ(g.pie_labels, 0);
  EXPECT_EQ(g.y_treatment, 1);
  EXPECT_EQ(g.zoom, 1000);
  // Six hex digits are moved up one byte, as 123456 to 0x12345600 below, except FFFFFF, which
  // becomes the all-ones word. Eight digits are taken as they stand, so FFFFFF00 is the way to
  // write 0xFFFFFF00.
  ASSERT_FALSE(read(&g, "##TextStyle Title Left 10 10 Scale 1 FFFFFF FFFFFF00 \"x\"\n"));
  EXPECT_EQ(g.text[kTextTitle].text_colour, 0xFFFFFFFFu);
  EXPECT_EQ(g.text[kTextTitle].background, 0xFFFFFF00u);
  // XAxis as a text item is list 7's, as a command list 0's.
  ASSERT_FALSE(read(&g, "##TextStyle XAxis Full 0 99999 Set -3 123456 00000000 Word\n"));
  EXPECT_EQ(g.text[kTextXAxis].font, "Word");
  EXPECT_EQ(g.text[kTextXAxis].x_size, 1);
  EXPECT_EQ(g.text[kTextXAxis].y_size, 16000);
  EXPECT_EQ(g.text[kTextXAxis].text_colour, 0x12345600u);
}

TEST(GraphFile, StyleWordRemembersOneSubTypePerKind) {
  uint32_t style = 0;
  ASSERT_TRUE(graph_style_set_kind(&style, 0, 1));  // Pie OneOut
  ASSERT_TRUE(graph_style_set_kind(&style, 2, 3));  // LineMarkers
  ASSERT_TRUE(graph_style_set_kind(&style, 1, 2));  // Bar Stacked
  EXPECT_EQ(graph_style_kind(style), 1);
  EXPECT_EQ(graph_style_subtype(style), 2);
  // Just the kind bits change here. The kinds keep their sub-types in separate bits, so going back
  // to pie finds sub-type 1 again and line finds 3.
  style &= ~kGraphKindBits;
  style |= kGraphPie;
  EXPECT_EQ(graph_style_subtype(style), 1);
  style &= ~kGraphKindBits;
  style |= kGraphLine;
  EXPECT_EQ(graph_style_subtype(style), 3);
  GraphDefaults d;
  GraphRecord g(d);
  // A style with a shading bit but no kind writes no ##GraphType line. rfind with position 0 looks
  // only at the start of the text, and the double space and the trailing one are part of the
  // expected output.
  g.style = kGraphShadingBits & (1u << 18);
  EXPECT_EQ(graphfile_text(g, false).rfind("##GraphType", 0), std::string::npos);
  EXPECT_EQ(graphfile_text(g, false).rfind("##GraphStyle Flat KeyVertical  YSum \r\n", 0), 0u);
}

TEST(GraphFile, DataSetsNamesAndTheNewestThree) {
  GraphDefaults defaults;
  GraphRecord g(defaults);
  // What stands between the two data lines splits them into two sets, and sets without a name are
  // numbered from 1.
  ASSERT_FALSE(read(&g, "1,2\n\n##Text\n3,4\n"));
  ASSERT_EQ(g.data_sets.size(), 2u);
  EXPECT_EQ(g.data_sets[0]->name(), "Dataset1");
  EXPECT_EQ(g.data_sets[1]->name(), "Dataset2");
  ASSERT_FALSE(read(&g, fixture("five_sets.txt")));
  // The record is down to three sets after this read. The oldest go first, and that includes the
  // two left by the read above.
  ASSERT_EQ(g.data_sets.size(), 3u);
  EXPECT_EQ(g.data_sets[0]->name(), "S2");
  EXPECT_EQ(g.data_sets[1]->name(), "Dataset4");
  EXPECT_EQ(g.data_sets[2]->name(), "S4");
  // A file of comments only: the earlier data sets leave the graph.
  ASSERT_FALSE(read(&g, "# nothing\r\n\r\n   \n# more\n"));
  // The sets stay in the record and are only marked as not in the file. Fields come from the sets
  // that are in the file, so none are left.
  for (const auto& s : g.data_sets) EXPECT_FALSE(s->in_file);
  EXPECT_TRUE(g.fields.empty());
}

TEST(GraphFile, AxisLinesPickFieldsByNumberOrName) {
  GraphDefaults defaults;
  GraphRecord g(defaults);
  std::string data = "##ColumnLabels a,b,c,d\n1,2,3,4\n";
  ASSERT_FALSE(read(&g, data + "##YAxis 3,4\n"));
  EXPECT_TRUE(g.fields[2].in_y);
  EXPECT_TRUE(g.fields[3].in_y);
  // Names match whatever their case. Field 2 is already X and so drops out of Y, and the number 99
  // and the unknown name are passed over without an error.
  ASSERT_FALSE(read(&g, data + "##XAxis \"B\"\n##YAxis 2,\"c\",99,\"nope\"\n"));
  EXPECT_EQ(g.x_field, 2);
  EXPECT_FALSE(g.fields[1].in_y);  // X leaves the Y set
  EXPECT_TRUE(g.fields[2].in_y);
  // A failed read keeps the data sets and the axis choices.
  size_t sets = g.data_sets.size();
  // Good data stands before the bad axis line, so this shows that a new set isn't left behind when
  // a later line fails.
  Err e = read(&g, "5,6\n##XAxis 1,2\n");
  EXPECT_STREQ(e.text(), "Too many fields on axis");
  EXPECT_EQ(g.data_sets.size(), sets);
  EXPECT_EQ(g.x_field, 2);
  EXPECT_TRUE(g.fields[2].in_y);
  // The older set stays with in_file false and the newest alone has it true, just as the last good
  // read left them.
  for (const auto& s : g.data_sets) EXPECT_EQ(s->in_file, s.get() == g.data_sets.back().get());
}

TEST(GraphFile, UnnamedFieldsAndEmptyRowsSurviveASave) {
  GraphDefaults defaults;
  GraphRecord g(defaults);
  // The second data line holds two empty cells and is written back with a quoted empty first cell,
  // so the row survives. That makes 4 rows on reading again: three data lines plus row 0.
  ASSERT_FALSE(read(&g, "##DataTreatment Row\n##RowLabels ,b,\n1,2\n,\n3,4\n##XAxis 1\n##YAxis 2\n"));
  std::string text = graphfile_text(g, true);
  EXPECT_NE(text.find("##XAxis 1\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n\"\",\r\n"), std::string::npos);
  GraphRecord again(defaults);
  ASSERT_FALSE(read(&again, text));
  EXPECT_EQ(again.data_sets[0]->rows, 4);
  EXPECT_EQ(graphfile_text(again, true), text);
  EXPECT_EQ(again.x_field, 1);
}

TEST(GraphFile, DefaultFileSetsOnlyTheAppearance) {
  GraphDefaults d;
  // With a null record only the defaults are filled. There is nowhere to put axis choices or data
  // then, so both are errors in the reads that follow.
  ASSERT_FALSE(graphfile_read(nullptr, &d, 0, "##GraphType Point Line\n##DataTreatment Row\n##Zoom 50\n"));
  EXPECT_EQ(d.zoom, 50);
  EXPECT_EQ(graph_style_subtype(d.style), 2);
  Err e = graphfile_read(nullptr, &d, 0, "##XAxis 1\n");
  EXPECT_STREQ(e.text(), "Error in Graph file at line 1 (Illegal command in default graph file: 'XAxis')");
  // The zoom line is good and comes first, yet 50 stays: settings reach the defaults only when the
  // whole text has read without error.
  e = graphfile_read(nullptr, &d, 0, "##Zoom 70\n1,2\n");
  EXPECT_STREQ(e.text(), "Illegal command in default graph file:");
  EXPECT_EQ(d.zoom, 50);  // a failed read changes no default
  GraphRecord g(d);
  EXPECT_EQ(g.zoom, 50);
}

TEST(GraphFile, EdgeTextIsUtf8OutAndEitherIn) {
  size_t replaced = 0;
  // The byte order mark is dropped, the accented e becomes one byte, and the euro sign, which has
  // no place in the target character set, becomes ? and is counted. The literal is split after
  // \xBF because the compiler would otherwise read c, a and f as further hex digits.
  EXPECT_EQ(graph_text_from_file("\xEF\xBB\xBF" "caf\xC3\xA9 \xE2\x82\xAC", &replaced), "caf\xE9 ?");
  EXPECT_EQ(replaced, 1u);
  // A lone E9 byte isn't valid UTF-8, so the text is taken as single bytes already and kept.
  EXPECT_EQ(graph_text_from_file("caf\xE9", &replaced), "caf\xE9");
  EXPECT_EQ(graph_text_to_file("caf\xE9"), "caf\xC3\xA9");
}

TEST(GraphGrouping, ListsLabelsAndSteps) {
  std::vector<double> g;
  // A plain list of numbers gives boundaries, where an inner one closes a group and opens the
  // next. Written ranges use - or TO, and a minus directly before a number is still read as its
  // sign.
  ASSERT_FALSE(grouplist_parse(" 0, 10 ,20", &g));
  EXPECT_EQ(g, (std::vector<double>{0, 10, 10, 20}));
  ASSERT_FALSE(grouplist_parse("-5 - 5, 5 TO 9.5", &g));
  EXPECT_EQ(g, (std::vector<double>{-5, 5, 5, 9.5}));
  EXPECT_STREQ(grouplist_parse("0x10,2", &g).token(), "Syntax");
  EXPECT_STREQ(grouplist_parse("inf,2", &g).token(), "Syntax");

  GraphGrouping steps;
  // Five groups of 10 from 0. The label's upper end stops 1 short of the next group for whole
  // numbers (kind 1) and 0.1 short for these decimals (kind 2). A value outside goes to the
  // nearest group: 1000 to "40 - 49.9", -7 to "0 - 9".
  steps.steps = true, steps.start = 0, steps.width = 10, steps.count = 5;
  EXPECT_EQ(grouping_label(steps, 1, 3), "0 - 9");
  EXPECT_EQ(grouping_label(steps, 2, 3), "0 - 9.9");
  EXPECT_EQ(grouping_label(steps, 2, 1000), "40 - 49.9");
  EXPECT_EQ(grouping_label(steps, 1, -7), "0 - 9");
  GraphGrouping list;
  list.list = true;
  list.groups = {0, 10, 10, 20};
  EXPECT_EQ(grouping_label(list, 1, -1), "0 - 9");   // below the first group: the first
  EXPECT_EQ(grouping_label(list, 1, 99), "10 - 19");  // above the last: the last
  GraphGrouping none;
  EXPECT_EQ(grouping_label(none, 2, 2.5), "2.5");

  // A group leaves out its upper end, so 0 to 100 in tens needs an eleventh group for 100 itself,
  // while 3 to 97 needs ten. For -12 to 7 the width is 2 and ten groups reach 8, just past the
  // top. Equal ends still get one group.
  struct Case {
    double lo, hi;
    double start, width;
    int32_t count;
  } cases[] = {{0, 100, 0, 10, 11}, {3, 97, 0, 10, 10}, {0, 0, 0, 0.1, 1}, {-12, 7, -12, 2, 10}};
  for (const Case& c : cases) {
    GraphGrouping s;
    s.steps = true;
    ASSERT_FALSE(grouping_steps(&s, true, c.lo, c.hi));
    EXPECT_DOUBLE_EQ(s.start, c.start) << c.lo << " " << c.hi;
    EXPECT_DOUBLE_EQ(s.width, c.width) << c.lo << " " << c.hi;
    EXPECT_EQ(s.count, c.count) << c.lo << " " << c.hi;
  }
  GraphGrouping fixed;
  // 1e300 divided by 1e-300 is too large for a double, so no count can be worked out and an error
  // comes back. An automatic width follows the range, so even -1e300 to 1e300 works below.
  fixed.width_auto = false, fixed.width = 1e-300;
  EXPECT_STREQ(grouping_steps(&fixed, true, 0, 1e300).token(), "ArithG");
  GraphGrouping huge;
  EXPECT_FALSE(grouping_steps(&huge, true, -1e300, 1e300));
}

TEST(GraphFields, SameNameOneFieldAndAxisTidying) {
  GraphDefaults d;
  GraphRecord g(d);
  // Both sets have a Price column, and the two make one field. It holds 1 in the first set and 2.5
  // in the second, so the field as a whole is decimal, kind 2.
  ASSERT_FALSE(read(&g, "##ColumnLabels Item,Price\n\"a\",1\n##ColumnLabels Price,Qty\n2.5,3\n"));
  std::vector<std::string> names;
  for (const GraphField& f : g.fields) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Dataset", "Item", "Price", "Qty"}));
  EXPECT_EQ(g.fields[2].kind, 2);
  // The arguments are the axis (0 X, 1 Y, 2 Z) and a field number from 1, so this puts Price on Y
  // and the next line puts Dataset on Z.
  ASSERT_FALSE(graph_axis_choose(&g, 1, 3));
  ASSERT_FALSE(graph_axis_choose(&g, 2, 1));
  EXPECT_EQ(graph_axis_kind(g, 1), 2);
  EXPECT_EQ(g.z_field, 1);
  ASSERT_FALSE(graph_axis_choose(&g, 1, 4));  // a second Y field clears Z
  EXPECT_EQ(g.z_field, 0);
  EXPECT_EQ(graph_axis_kind(g, 2), 5);
  ASSERT_FALSE(graph_axis_choose(&g, 0, 3));  // X leaves the Y set
  EXPECT_FALSE(g.fields[2].in_y);
  EXPECT_STREQ(graph_axis_choose(&g, 0, 9).token(), "FieldNotFound");
  // Field 0 clears the axis. On Y that also takes out Qty, chosen earlier, and the check is then
  // left with neither axis.
  ASSERT_FALSE(graph_axis_choose(&g, 0, 0));
  ASSERT_FALSE(graph_axis_choose(&g, 1, 0));
  EXPECT_STREQ(graph_axis_check(g).text(), "Nothing selected on the X or Y axis");
}

}  // namespace


namespace QB_FILE_NS {

TEST(GraphLimits, CheckedThenStored) {
  GraphDefaults d;
  GraphRecord g(d);
  ASSERT_FALSE(graph_read_csv(&g, 0, "Day,Temp\r\n1,5\r\n2,7.5\r\n", true));
  ASSERT_EQ(g.fields.size(), 2u);
  EXPECT_EQ(g.fields[0].name, "Day");
  EXPECT_EQ(g.fields[1].kind, 2);  // the label row is not data
  graph_style_set_kind(&g.style, 2, 2);
  graph_axis_choose_name(&g, 0, "day");
  EXPECT_TRUE(graph_limits_x_takes_part(g));
  GraphLimitsInput in;
  in.automatic = false;
  in.x_takes_part = true;
  in.x_min = 5, in.x_max = 5, in.y_min = 0, in.y_max = 10;
  // Equal ends are refused as well as reversed ones. Both failures leave automatic_limits at 1,
  // because nothing is stored until X and Y have passed.
  EXPECT_STREQ(graph_limits_apply(&g, in).text(), "X axis minimum greater than or equal to maximum");
  in.x_max = 6, in.y_max = -1;
  EXPECT_STREQ(graph_limits_apply(&g, in).text(), "Y axis minimum greater than or equal to maximum");
  EXPECT_EQ(g.automatic_limits, 1);
  in.y_max = 10;
  // The origin is given as one text, x then y, and each part is saved as the third number of its
  // own axis's limits line.
  in.origin = "5.5,2";
  ASSERT_FALSE(graph_limits_apply(&g, in));
  EXPECT_EQ(g.automatic_limits, 0);
  EXPECT_EQ(g.axes.origin_x, 5.5);
  EXPECT_EQ(g.axes.origin_y, 2);
  std::string text = graphfile_text(g, true);
  EXPECT_NE(text.find("##XAxisLimits 5 6 5.5\r\n##YAxisLimits 0 10 2\r\n"), std::string::npos);
}

}  // namespace

namespace QB_FILE_NS {

TEST(GraphText, RescaledStylesKeepEditsAndSaveUnscaled) {
  GraphDefaults d;
  GraphRecord g(d);
  g.text[kTextKeyLabels].x_size = g.text[kTextKeyLabels].y_size = 160;
  // Spacing in mode 1 scales along with the font size: 200 becomes 100 at a factor of 0.5.
  g.text[kTextKeyLabels].spacing_mode = 1;
  g.text[kTextKeyLabels].spacing_value = 200;
  std::string before = graphfile_text(g, false);
  graph_text_rescale(&g, kTextKeyLabels, 0.5);
  EXPECT_EQ(g.text[kTextKeyLabels].x_size, 80);
  EXPECT_EQ(g.text[kTextKeyLabels].spacing_value, 100);
  EXPECT_EQ(graphfile_text(g, false), before);  // the file holds unscaled sizes
  EXPECT_EQ(g.text[kTextKeyLabels].x_size, 80);  // and the live style stays scaled
  g.text[kTextKeyLabels].y_size = 120;           // an edit made meanwhile
  // The factor counts from the unscaled size and not from the last call: the 120 set at half scale
  // is 240 at full scale, and x goes from 80 back to 160.
  graph_text_rescale(&g, kTextKeyLabels, 1.0);
  EXPECT_EQ(g.text[kTextKeyLabels].y_size, 240);
  EXPECT_EQ(g.text[kTextKeyLabels].x_size, 160);
  // 160 * 1e-9 would round to 0, so this shows that a size stops at 1.
  graph_text_rescale(&g, kTextKeyLabels, 1e-9);
  EXPECT_EQ(g.text[kTextKeyLabels].x_size, 1);
}

}  // namespace


namespace QB_FILE_NS {

TEST(GraphFields, AxisMenusAndNames) {
  GraphDefaults d;
  GraphRecord g(d);
  ASSERT_FALSE(read(&g, "##ColumnLabels Name,Price,Qty\n\"a\",1.5,2\n##XAxis 2\n##YAxis 3\n"));
  DynamicMenu* menu = nullptr;
  ASSERT_FALSE(menu_new(&menu));
  ASSERT_FALSE(graph_axis_menu(g, 1, menu));
  uint8_t* block = menu_block_or_null(menu);
  ASSERT_NE(block, nullptr);
  // Items follow the header at a fixed size. The tick bit is in an item's first word, the icon
  // flags are at offset 8 and the text data at offset 12.
  auto item = [&](int i) { return block + menublock::kHeaderSize + i * menublock::kItemSize; };
  // The entry for no field comes first, so item n stands for field n. The numeric field Price is
  // shown with # before its name.
  EXPECT_STREQ(menu_item_text(get_le32(item(0) + 8), item(0) + 12), "<None>");
  EXPECT_STREQ(menu_item_text(get_le32(item(2) + 8), item(2) + 12), "# Price");
  EXPECT_TRUE(get_le32(item(1) + 8) & menublock::kIconShaded);   // Name is text
  EXPECT_TRUE(get_le32(item(2) + 8) & menublock::kIconShaded);   // Price is X
  EXPECT_FALSE(get_le32(item(3) + 8) & menublock::kIconShaded);  // Qty
  EXPECT_TRUE(get_le32(item(3)) & menublock::kTicked);
  // The widest text is "# Price" with 7 characters, which gives 16 * 4 + 12 = 76.
  EXPECT_EQ(get_le32(block + menublock::kWidth), 16u * (7 - 3) + 12);
  menu_delete(menu, Err()).ignore();
  // Treatment 1 puts "Sum of" before the Y field's name, inside the quotes. The X call below asks
  // for no quotes and gets the bare name.
  EXPECT_EQ(graph_axis_names(g, 1, ";", true, 1), "\"Sum of Qty\"");
  EXPECT_EQ(graph_axis_names(g, 0, ";", false, 0), "Price");
}

}  // namespace

namespace QB_FILE_NS {

TEST(GraphLimits, GroupingFilledFromTheDataAndApplied) {
  GraphDefaults d;
  GraphRecord g(d);
  ASSERT_FALSE(read(&g, "##ColumnLabels Age,Count\n3,1\n97,2\n##XAxis \"Age\"\n##YAxis \"Count\"\n"));
  GraphGrouping gr;
  // Start, width and count are worked out from the data: 3 to 97 gives ten groups of 10 from 0,
  // the same as in the table of the grouping test.
  ASSERT_FALSE(graph_grouping_fill(g, 0, &gr));
  EXPECT_EQ(gr.start, 0);
  EXPECT_EQ(gr.width, 10);
  EXPECT_EQ(gr.count, 10);
  gr.list = true;
  // The second range starts at 5, inside the first. The refusal has to leave the record's own
  // grouping as it was, so the new one is checked before it is stored.
  gr.list_text = "0-10,5-20";
  EXPECT_STREQ(graph_grouping_apply(&g, 0, gr).token(), "Grp3");
  EXPECT_FALSE(g.x_grouping.list);  // unchanged
  gr.list_text = "0,50,100";
  ASSERT_FALSE(graph_grouping_apply(&g, 0, gr));
  EXPECT_EQ(g.x_grouping.groups, (std::vector<double>{0, 50, 50, 100}));
  GraphChartData chart;
  ASSERT_FALSE(graph_gather_chart(g, &chart));
  // Age holds whole numbers, so the labels end at 49 and 99, one short of the boundaries 50 and
  // 100. The records with 3 and 97 fall in separate groups.
  EXPECT_EQ(chart.categories, (std::vector<std::string>{"0 - 49", "50 - 99"}));
}

}  // namespace

namespace QB_FILE_NS {

// What the export side writes for graph data: the set's name, the labels'
// row, the field names, the records.
TEST(GraphFile, ExportedDataNamesItsFields) {
  GraphDefaults d;
  GraphRecord g(d);
  std::string text = "##DataSet \"Stock\"\r\n##ColumnLabelsRow 1\r\n\"Item\",\"Qty\"\r\n\"bolts\",3\r\n\"nuts\",12\r\n";
  ASSERT_FALSE(read(&g, text));
  ASSERT_EQ(g.fields.size(), 2u);
  EXPECT_EQ(g.fields[0].name, "Item");
  EXPECT_EQ(g.fields[1].name, "Qty");
  EXPECT_EQ(g.fields[1].kind, 1);  // the label row is not data
  std::string written = graphfile_text(g, true);
  // The writer keeps its own order, with ##DataSet after the treatment and label lines, so this
  // text doesn't come back in the order it was read.
  EXPECT_NE(written.find("##DataTreatment Column\r\n##ColumnLabelsRow 1\r\n##DataSet \"Stock\"\r\n\"Item\",\"Qty\"\r\n"),
            std::string::npos);
}

}  // namespace

namespace QB_FILE_NS {

TEST(GraphFile, LongFieldNamesOnAxesSaveByNumber) {
  GraphDefaults d;
  GraphRecord g(d);
  // At 70 characters the name isn't used on the axis line and the field's number is written in its
  // place. The number finds the same field on reading, because the columns keep their order.
  std::string name(70, 'n');
  ASSERT_FALSE(read(&g, "##ColumnLabels \"x\",\"" + name + "\"\n1,2\n"));
  ASSERT_FALSE(graph_axis_choose(&g, 1, 2));
  std::string text = graphfile_text(g, true);
  EXPECT_NE(text.find("##YAxis 2\r\n"), std::string::npos);
  GraphRecord again(d);
  ASSERT_FALSE(read(&again, text));
  EXPECT_TRUE(again.fields[1].in_y);
  EXPECT_EQ(graphfile_text(again, true), text);
}

}  // namespace

namespace QB_FILE_NS {

TEST(GraphFile, AnEmptyLabelListHasNoLabel) {
  GraphDefaults d;
  GraphRecord g(d);
  // Row labels take column 1, the only one the data has, and nothing but a space follows
  // ##ColumnLabels. That must not turn into one empty label when the graph is written.
  ASSERT_FALSE(read(&g, "##RowLabelsColumn 1\r\n##ColumnLabels \r\n##DataSet \"D\"\r\n\"a\"\r\n"));
  std::string text = graphfile_text(g, true);
  GraphRecord again(d);
  ASSERT_FALSE(read(&again, text));
  EXPECT_EQ(graphfile_text(again, true), text);
}


// A matrix set whose labels leave one empty keeps them as read: they were
// not written (only sets with all three were), so the file read back gave
// the default labels and a saved graph changed when reopened.
TEST(GraphFile, MatrixLabelsWithOneEmptyWriteBackAsRead) {
  GraphDefaults d;
  GraphRecord g(d);
  ASSERT_FALSE(read(&g, "##DataTreatment Matrix\r\n##MatrixLabels ,7,Tonnes\r\n##DataSet \"D\"\r\n1,2\r\n3,4\r\n"));
  ASSERT_EQ(g.data_sets.size(), 1u);
  EXPECT_EQ(g.data_sets[0]->row_label, "");
  EXPECT_EQ(g.data_sets[0]->column_label, "7");
  const std::string text = graphfile_text(g, true);
  // The empty label is written as a pair of quotes to hold its place, so 7 and Tonnes stay second
  // and third.
  EXPECT_NE(text.find("##MatrixLabels \"\",\"7\",\"Tonnes\"\r\n"), std::string::npos) << text;
  GraphRecord again(d);
  ASSERT_FALSE(read(&again, text));
  EXPECT_EQ(again.data_sets[0]->row_label, "");
  EXPECT_EQ(again.data_sets[0]->value_label, "Tonnes");
  EXPECT_EQ(graphfile_text(again, true), text);
}

// Damaged texts that once read into a graph whose text did not read back
// the same (kept in fixtures/damaged, which the graph file fuzz target
// also runs): each reads, and what it writes reads back and writes again
// byte for byte.
TEST(GraphFile, DamagedTextsThatReadWriteBackTheSame) {
  const std::filesystem::path folder = std::filesystem::path(QB_GRAPH_FIXTURES) / "damaged";
  // Counts the files, since an empty folder would otherwise pass without a single text being read.
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = "damaged/" + entry.path().filename().string();
    const std::string damaged = fixture(name.c_str());
    ++seen;
    GraphDefaults d;
    GraphRecord g(d);
    Err e = read(&g, damaged);
    ASSERT_FALSE(e) << name << ": " << e.text();
    // The damaged text isn't the measure here: the first text written from it is, and that one
    // must come back unchanged.
    const std::string text = graphfile_text(g, true);
    GraphRecord again(d);
    e = read(&again, text);
    ASSERT_FALSE(e) << name << ": " << e.text();
    EXPECT_EQ(graphfile_text(again, true), text) << name;
  }
  EXPECT_GE(seen, 1);
}

// The kind a cell takes from its text: empty, quoted, whole integer, decimal number, else text.
int32_t reference_kind(const std::string& t, bool quoted) {
  // The order matters: an empty text is kind 0 even when quoted, and quoted digits are text before
  // a number test is tried. A sign alone, such as -, has no digit after it and goes on to the
  // decimal test.
  if (t.empty()) return 0;
  if (quoted) return 3;
  size_t i = t[0] == '+' || t[0] == '-' ? 1 : 0;
  if (i < t.size() && t.find_first_not_of("0123456789", i) == std::string::npos) return 1;
  double d = 0;
  // A text that starts with a space is kind 3 even where the number reader accepts it.
  return graph_read_number(t.data(), t.size(), &d) && t[0] != ' ' ? 2 : 3;
}

struct SplitField {
  std::string text;
  bool quoted;
};

Err keep_field(void* context, const char* text, size_t length, bool quoted) {
  // context is the vector that collects the fields of a line in order. The text is copied into its
  // own string, so an entry doesn't depend on the caller's buffer.
  static_cast<std::vector<SplitField>*>(context)->push_back(SplitField{std::string(text, length), quoted});
  return Err();
}

// Data lines read as the comma splitter splits them, whichever way the reader takes.
TEST(GraphFile, DataLinesSplitAsTheCommaSplitter) {
  // Tokens of 250, 201 and, with the 1 added below, 202 characters have to come through uncut. The
  // 250 digits are far too large for an integer type and still count as a whole number, because
  // the kind is judged from the characters.
  const std::string long_digits(250, '7'), long_real = std::string(199, '1') + ".5";
  const std::vector<std::string> lines = {
      "1,2.5,abc",          " 1 , 2 ,  x y  ",   "\"q\",\"\",3",       "\"a,b\" , \"c\"  ,d",
      "a,,b,",              "-0,+7,+,-,.,5.,.5", "1e5,1E+5,1e,1e-,2e+3x", "0x10,inf,nan,1.2.3",
      "a\"b\",c\"",         "\"x\"\"y\",z",      "\"p\"q,r",          "a\\tb,\"c\\nd\"",
      "\"open,quote",       "é,\xff,€",         long_digits + "," + long_real + "," + long_real + "1",
      "\"\"",               ",",                 " ,, ",              "x\x03y,\"u\x1av\"",
  };
  for (const std::string& line : lines) {
    GraphDefaults defaults;
    GraphRecord g(defaults);
    Err e = read(&g, "##DataSet \"T\"\r\n" + line + "\r\n");
    ASSERT_FALSE(e) << line << ": " << e.text();
    std::vector<SplitField> fields;
    TextSplitter splitter;
    size_t offset = 0;
    int32_t l = 1;
    // The splitter gets the bare line and supplies the expected fields, while read() has taken the
    // same line inside a file.
    ASSERT_FALSE(splitter.split_line(reinterpret_cast<const uint8_t*>(line.data()), &offset, line.size(), ',', &l,
                                     keep_field, &fields));
    const GraphDataSet& s = *g.data_sets[0];
    // Column 0 is the label column, so a line of 3 fields gives 4 columns and field c is found in
    // column c + 1.
    ASSERT_EQ(s.columns, static_cast<int32_t>(fields.size()) + 1) << line;
    for (size_t c = 0; c < fields.size(); c++) {
      EXPECT_EQ(s.text(1, static_cast<int32_t>(c) + 1), fields[c].text) << line << " field " << c;
      EXPECT_EQ(s.at(1, static_cast<int32_t>(c) + 1).kind, reference_kind(fields[c].text, fields[c].quoted))
          << line << " field " << c;
    }
  }
}

// A block of lines of different widths, with fields taken straight from
// the text beside fields the splitter had to build (escapes, doubled
// quotes): every cell holds its own text, short lines end in empty cells.
TEST(GraphFile, BlockCellsKeepTheirTextsWhateverTheLine) {
  // Kinds follow the text a cell ends up with: a quoted empty cell is 0, a backslash followed by n
  // becomes a line end inside a text of kind 3, and both 2. and .5 are decimals, kind 2.
  struct Case {
    const char* line;
    std::vector<std::string> cells;
    std::vector<int32_t> kinds;
  } cases[] = {
      {"\"c1\",450.5,72", {"c1", "450.5", "72"}, {3, 2, 1}},
      {"\"a\"\"b\",x\\ny,-3", {"a\"b", "x\ny", "-3"}, {3, 3, 1}},
      {"7", {"7", "", ""}, {1, 0, 0}},
      {"\"\",,\"q\"", {"", "", "q"}, {0, 0, 3}},
      {"t\\tu,2.,.5", {"t\tu", "2.", ".5"}, {3, 2, 2}},
  };
  // The lines go in as one set whose width comes from the longest of them, so the line with just 7
  // gets two empty cells after it.
  std::string text = "##DataSet \"T\"\r\n";
  for (const Case& c : cases) text += std::string(c.line) + "\r\n";
  GraphDefaults defaults;
  GraphRecord g(defaults);
  Err e = read(&g, text);
  ASSERT_FALSE(e) << e.text();
  const GraphDataSet& s = *g.data_sets[0];
  ASSERT_EQ(s.rows, 6);
  ASSERT_EQ(s.columns, 4);
  // No column labels were given, so row 0 is empty except for its corner cell, which has the text
  // kind.
  for (int32_t c = 0; c < s.columns; c++) EXPECT_EQ(s.at(0, c).kind, c == 0 ? 3 : 0) << "row 0, column " << c;
  for (size_t r = 0; r < std::size(cases); r++) {
    const int32_t row = static_cast<int32_t>(r) + 1;
    EXPECT_EQ(s.text(row, 0), "") << cases[r].line;
    for (int32_t c = 1; c < 4; c++) {
      EXPECT_EQ(s.text(row, c), cases[r].cells[static_cast<size_t>(c) - 1]) << cases[r].line << " column " << c;
      EXPECT_EQ(s.at(row, c).kind, cases[r].kinds[static_cast<size_t>(c) - 1]) << cases[r].line << " column " << c;
    }
  }
}

}  // namespace
