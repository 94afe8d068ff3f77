/*
 * Turns the text form of a graph into a GraphRecord or a GraphDefaults and writes it back.
 * Reader::run walks the text: lines led by "##" are commands, and other lines that are not blank
 * or a comment form data blocks. Commands about style go straight to the record or defaults, while
 * those about data wait in a ParseState until the next block uses them, so they must stand before
 * it. Axis lines are held as text and resolved by Reader::axes once graph_fields_build has made
 * the fields. The writer draws on the same keyword tables and puts a set's commands ahead of its
 * rows, so its output follows the order the reader needs.
 */
#include "graphs/graph_file.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "graphs/graph_fields.h"
#include "graphs/graph_grouping.h"
#include "graphs/graph_table.h"
#include "host/text/c_locale.h"
#include "host/files/file_ops.h"
#include "host/text/messages.h"
#include "host/text/utf8.h"
#include "transfer/text_split.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {

// The order must match enum Cmd, since a word's index here is the command number.
const char* const kList0[] = {"GraphType", "GraphStyle", "TextStyle", "DataTreatment", "PrintCopies", "Zoom",
                              "DataSet", "XAxis", "YAxis", "ZAxis", "XAxisLimits", "YAxisLimits", "XGrouping",
                              "XGroupingSteps", "ZGrouping", "ZGroupingSteps", "RowLabelsColumn", "ColumnLabelsRow",
                              "RowLabels", "ColumnLabels", "MatrixLabels", "Text", "Values"};
const char* const kList1[] = {"Row", "Column", "Matrix"};
// GraphStyle works on index ranges here: 0 to 3 shading, 4 and 5 the key, 6 the grid, 7 and 8 the
// Y treatment, 9 and 10 the pie labels. A word added or moved shifts that arithmetic.
const char* const kList2[] = {"Flat", "Pseudo3D", "Pseudo3DEdged", "Outline", "KeyVertical", "KeyHorizontal",
                              "Grid", "YSum", "YAverage", "PieValues", "PiePercents"};
const char* const kList3[] = {"Pie", "Bar", "Point"};
const char* const kList4[] = {"AllIn", "OneOut", "AllOut"};
const char* const kList5[] = {"Scatter", "ScatterRegres", "Line", "LineMarkers", "LineJustMarkers"};
// The empty first entry stands for a bar graph with no second word. next_token passes over empty
// words, so it is reached only as the default index 0.
const char* const kList6[] = {"", "Clustered", "Stacked", "Y", "YClustered", "YStacked"};
const char* const kList7[] = {"Title", "XAxis", "YAxis", "XLabels", "YLabels",
                              "KeyTitle", "KeyLabels", "PieTitle", "PieLabels", "PieValues"};
const char* const kList8[] = {"Left", "Centre", "Right", "Full"};
const char* const kList9[] = {"Scale", "Set", "Leading"};
// In a steps line the star marks a value left automatic.
const char* const kList10[] = {"*"};

struct KeywordList {
  const char* const* words;
  int count;
};
#define QB_LIST(l) {l, static_cast<int>(sizeof(l) / sizeof(l[0]))}
// The bound 10 in next_token, graph_keyword and graph_keyword_count is the last index of this
// table; a new list means changing them too.
const KeywordList kLists[11] = {QB_LIST(kList0), QB_LIST(kList1), QB_LIST(kList2), QB_LIST(kList3),
                                QB_LIST(kList4), QB_LIST(kList5), QB_LIST(kList6), QB_LIST(kList7),
                                QB_LIST(kList8), QB_LIST(kList9), QB_LIST(kList10)};
#undef QB_LIST

// Values are indices into kList0. Their order carries meaning: commands from kDataSet on need a
// graph, and the axis and limits commands are adjacent so that an axis number can be added or
// subtracted.
enum Cmd {
  kGraphType, kGraphStyle, kTextStyle, kDataTreatment, kPrintCopies, kZoom, kDataSet, kXAxis, kYAxis, kZAxis,
  kXAxisLimits, kYAxisLimits, kXGrouping, kXGroupingSteps, kZGrouping, kZGroupingSteps, kRowLabelsColumn,
  kColumnLabelsRow, kRowLabels, kColumnLabels, kMatrixLabels, kText, kValues
};

enum TokKind { kEnd, kQuoted, kInteger, kReal, kKeyword, kWord };
// Both are negative so that they cannot be mistaken for a list number. With kNoLists a word is
// never matched against keywords.
constexpr int kAllLists = -1, kNoLists = -2;

// An integer token fills both `integer` and `real`, so callers that take either kind can read
// `real` alone. `list` and `index` are set only for a keyword.
struct Token {
  TokKind kind = kEnd;
  std::string text;
  int32_t integer = 0;
  double real = 0;
  int list = -1, index = -1;
};

// Whole-token number readers: decimal only; integers saturate to 32 bits.
bool whole_integer(std::string_view s, int32_t* out) {
  size_t i = 0;
  if (s.empty()) return false;
  if (s[0] == '+' || s[0] == '-') i++;
  // A sign with no digit after it is not a number.
  if (i == s.size()) return false;
  // Past 32 bits the value only saturates, so its magnitude stops growing there.
  constexpr int64_t kBeyond = int64_t{INT32_MAX} + 2;
  int64_t v = 0;
  for (size_t k = i; k < s.size(); k++) {
    if (s[k] < '0' || s[k] > '9') return false;
    // The cap is 2147483649, one past the magnitude of INT32_MIN, so both ends still clamp
    // properly: "-2147483648" stays exact, while "-99999999999" stops at the cap, is negated and
    // becomes INT32_MIN. It also keeps v * 10 far from overflowing 64 bits.
    v = std::min(v * 10 + (s[k] - '0'), kBeyond);
  }
  if (s[0] == '-') v = -v;
  *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
  return true;
}

// A leading space is refused here whatever graph_read_number makes of the text.
bool whole_real(std::string_view s, double* out) { return graph_read_number(s.data(), s.size(), out) && s[0] != ' '; }

// What whole_integer reads, without working out the value.
bool integer_form(std::string_view s) {
  // Steps over one sign. Empty text and a lone sign both leave i at the end and give false, as in
  // whole_integer.
  size_t i = !s.empty() && (s[0] == '+' || s[0] == '-');
  if (i == s.size()) return false;
  for (; i < s.size(); i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Gives a cell's kind: 0 empty, 1 integer, 2 real, 3 text. Empty wins over quoted, and a quoted
// number such as "12" is text. The quick pass must agree with the general tests it stands in for.
[[gnu::always_inline]] inline int32_t cell_kind(std::string_view text, bool quoted) {
  if (text.empty()) return 0;
  if (quoted) return 3;
  // Most cells are plain decimals, told apart in one pass; anything else
  // (an exponent, spaces, a word) takes the general tests below.
  const size_t n = text.size();
  size_t i = text[0] == '+' || text[0] == '-';
  const size_t whole_from = i;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
  const size_t whole = i - whole_from;
  // Only a sign and digits were seen: "-12" gives 1, and a bare "+" gives 3.
  if (i == n) return whole ? 1 : 3;
  if (text[i] == '.') {
    const size_t fraction_from = ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    // One digit on either side of the point is enough: "3." and ".5" give 2, "." alone gives 3.
    // Text over 200 characters is left to graph_number_form.
    if (i == n && n <= 200) return whole + (i - fraction_from) ? 2 : 3;
  }
  if (integer_form(text)) return 1;
  if (text[0] != ' ' && graph_number_form(text.data(), text.size())) return 2;
  return 3;
}

// What the commands have said for the next data block. The treatment, label column and label row
// carry over from block to block; the label lists, name, matrix labels and values serve one block.
// Treatment 1 is "Column", the index in kList1.
struct ParseState {
  int32_t treatment = 1;
  int32_t row_label_column = 0, column_label_row = 0;
  bool row_labels_seen = false, column_labels_seen = false, name_seen = false, matrix_seen = false;
  std::string row_labels, column_labels, name, matrix_labels;
  std::vector<GraphValuesList> values;
  // Counts each block, named or not, so an unnamed set after one named set gets number 2 in its
  // default name.
  int32_t counter = 1;
};

// One field of a command's list (labels, names, values, axis fields).
struct ListField {
  std::string text;
  int32_t kind = 0;
};

// The context that `collect` receives through the splitter's untyped pointer.
struct SplitFields {
  std::vector<ListField> fields;
};

// Splitter callback for short lists. It copies the text, so the fields do not depend on the
// splitter's buffer after the call.
Err collect(void* context, const char* text, size_t length, bool quoted) {
  auto* out = static_cast<SplitFields*>(context);
  ListField& f = out->fields.emplace_back();
  f.text.assign(text, length);
  f.kind = cell_kind(f.text, quoted);
  return Err();
}

// The cells of a data block.  A field the splitter passes straight from
// the file's text is kept as its place in the block, whose bytes become
// the data set's text store whole once the block's end is known; a field
// the splitter had to build (escapes, doubled quotes) is kept in `built`,
// which follows the block's bytes in the store.
struct BlockCells {
  const char* block = nullptr;  // the block's first byte in the file's text
  size_t room = 0;              // bytes from there to the end of the text
  std::vector<DataCell> cells;
  std::string built;
  // Kept because those offsets can be completed only when the size of the block is known;
  // data_block then adds it to each.
  std::vector<size_t> built_cells;  // cells whose offset is into `built`
};

// Splitter callback for data cells. The address of the text tells the two cases apart: inside the
// block only an offset is noted, elsewhere the characters are copied to `built`. An empty field
// outside the block needs no text and keeps its default offset.
Err collect_cell(void* context, const char* text, size_t length, bool quoted) {
  auto* out = static_cast<BlockCells*>(context);
  DataCell& cell = out->cells.emplace_back();
  cell.length = static_cast<uint32_t>(length);
  cell.kind = cell_kind({text, length}, quoted);
  if (text >= out->block && text < out->block + out->room) {
    cell.offset = static_cast<uint32_t>(text - out->block);
  } else if (length > 0) {
    // Offsets are 32 bits wide, so `built` may not grow past what they can reach. The subtraction
    // form of the test cannot overflow.
    if (length > UINT32_MAX - out->built.size()) return err_make(1, "flex2");
    cell.offset = static_cast<uint32_t>(out->built.size());
    out->built.append(text, length);
    out->built_cells.push_back(out->cells.size() - 1);
  }
  return Err();
}

// Splits a comma-separated list (a line's rest) into fields.
Err split_list(const std::string& text, std::vector<ListField>* cells, int32_t line) {
  SplitFields out;
  // An empty list has no field (the writer gives one for a set with no label slot).
  if (text.find_first_not_of(' ') == std::string::npos) {
    // Cleared rather than left alone, so old contents of the caller's vector do not pass for
    // fields.
    cells->clear();
    return Err();
  }
  TextSplitter splitter;
  size_t offset = 0;
  // The splitter gets its own copy of the line number; an error is reported at the line the caller
  // gave.
  int32_t l = line;
  if (Err e = splitter.split_line(reinterpret_cast<const uint8_t*>(text.data()), &offset, text.size(), ',', &l,
                                  collect, &out))
    return text_error_at_line(e, ',', line);
  *cells = std::move(out.fields);
  return Err();
}

// Parser for one text. With a null graph it fills the defaults instead and accepts only the
// commands before kDataSet. Call run first, then build the fields, then call axes. The text is
// held by reference and must outlive the reader.
class Reader {
 public:
  Reader(GraphRecord* graph, GraphDefaults* defaults, uint32_t source, const std::string& text)
      : g_(graph), d_(defaults), source_(source), t_(text) {}
  Err run();
  // Resolves the XAxis, YAxis and ZAxis lines against the built fields.
  Err axes() {
    for (int a = 0; a < 3; a++)
      if (axis_seen_[a]) QB_TRY(axis_fields(a, axis_list_[a]));
    return Err();
  }

 private:
  Err next_token(int lists, Token* tok);
  // Wraps the looked-up reason `what` together with the current line number and the offending
  // token into one "parse1" error.
  Err fail(const char* what, const Token& tok) const {
    return err_make(1, "parse1", line_, msgs_lookup(what), tok.text.c_str());
  }
  Err expect_end();
  Err command();
  Err data_block();
  Err finish(GraphDataSet* set);
  Err text_style();
  Err colour(uint32_t* out);
  Err number(double* out, const char* what);
  std::string rest_of_line();
  Err axis_fields(int axis, const std::string& list);

  GraphRecord* g_;
  GraphDefaults* d_;
  uint32_t source_;
  // A reference, not a copy: BlockCells also points straight into this text.
  const std::string& t_;
  size_t pos_ = 0;
  int32_t line_ = 1;
  ParseState st_;
  // A later line for the same axis replaces the earlier one, since only the last text is kept.
  bool axis_seen_[3] = {false, false, false};
  std::string axis_list_[3];
};

// Reads the next word of the current line. It tries integer, then real, then the keywords of
// `lists`, and otherwise gives a plain word. A quoted token is never taken as a number or keyword.
Err Reader::next_token(int lists, Token* tok) {
  *tok = Token();
  while (pos_ < t_.size() && t_[pos_] == ' ') pos_++;
  // A control character, line ends included, ends the line. It is not consumed, so further calls
  // keep giving kEnd and the line count is left to skip_blank.
  if (pos_ >= t_.size() || static_cast<unsigned char>(t_[pos_]) < 32) return Err();
  if (t_[pos_] == '"') {
    pos_++;
    std::string s;
    for (;;) {
      if (pos_ >= t_.size() || static_cast<unsigned char>(t_[pos_]) < 32) return err_make(1, "BadQuot");
      if (t_[pos_] == '"') {
        // A doubled quote inside quotes stands for one: "a""b" reads as a"b.
        if (pos_ + 1 < t_.size() && t_[pos_ + 1] == '"') {
          s += '"';
          pos_ += 2;
          continue;
        }
        pos_++;
        break;
      }
      s += t_[pos_++];
      // Tokens hold at most 63 characters; the 64th raises the error, as it does for an unquoted
      // word below.
      if (s.size() >= 64) return err_make(1, "BuffOv");
    }
    tok->kind = kQuoted;
    tok->text = std::move(s);
    return Err();
  }
  // The byte is compared as unsigned, so characters above 127 belong to the word instead of
  // looking negative and ending it.
  size_t start = pos_;
  while (pos_ < t_.size() && static_cast<unsigned char>(t_[pos_]) > 32) pos_++;
  if (pos_ - start >= 64) return err_make(1, "BuffOv");
  tok->text = t_.substr(start, pos_ - start);
  if (whole_integer(tok->text, &tok->integer)) {
    tok->kind = kInteger;
    // Lets number() and the limits and steps commands accept "5" where a real is wanted.
    tok->real = tok->integer;
    return Err();
  }
  if (whole_real(tok->text, &tok->real)) {
    tok->kind = kReal;
    return Err();
  }
  if (lists != kNoLists) {
    // Some words stand in two lists: "XAxis" is 7 in list 0 and 1 in list 7. A caller that uses
    // the index must therefore name its list; with kAllLists the lowest list wins. Case must match
    // exactly.
    int first = lists == kAllLists ? 0 : lists, last = lists == kAllLists ? 10 : lists;
    for (int l = first; l <= last; l++)
      for (int i = 0; i < kLists[l].count; i++)
        if (kLists[l].words[i][0] && tok->text == kLists[l].words[i]) {
          tok->kind = kKeyword;
          tok->list = l;
          tok->index = i;
          return Err();
        }
  }
  tok->kind = kWord;
  return Err();
}

// Refuses a further word on the line. Its kind does not matter, so searching the lists only
// classifies a token that is about to be rejected.
Err Reader::expect_end() {
  Token tok;
  QB_TRY(next_token(kAllLists, &tok));
  if (tok.kind != kEnd) return fail("parse4", tok);
  return Err();
}

// Takes the line as raw text for a later split, with leading spaces dropped and trailing ones
// kept. pos_ stops on the line end so that skip_blank can count it.
std::string Reader::rest_of_line() {
  while (pos_ < t_.size() && t_[pos_] == ' ') pos_++;
  size_t start = pos_;
  while (pos_ < t_.size() && t_[pos_] != '\r' && t_[pos_] != '\n') pos_++;
  return t_.substr(start, pos_ - start);
}

Err Reader::number(double* out, const char* what) {
  Token tok;
  QB_TRY(next_token(kNoLists, &tok));
  if (tok.kind != kInteger && tok.kind != kReal) return fail(what, tok);
  // Sizes and limits must be finite, because later arithmetic and clamping would not hold for
  // infinity or NaN.
  if (!std::isfinite(tok.real)) return fail(what, tok);
  *out = tok.real;
  return Err();
}

// Reads a colour of six or eight upper-case hex digits into 32 bits.
Err Reader::colour(uint32_t* out) {
  Token tok;
  QB_TRY(next_token(kNoLists, &tok));
  const std::string& s = tok.text;
  // The text is tested instead of the token kind, because digits such as "000000" arrive as an
  // integer token. Quotes rule a colour out.
  bool hex = tok.kind != kQuoted && tok.kind != kEnd && (s.size() == 6 || s.size() == 8);
  for (char c : s) hex = hex && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
  if (!hex) return fail("parse9", tok);
  uint32_t v = static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16));
  // Six digits fill the top three bytes: "FF0000" becomes FF000000. White is the exception, with
  // "FFFFFF" becoming FFFFFFFF. Eight digits are taken as they stand, so "FFFFFF00" remains a
  // different value.
  if (s.size() == 6) v = s == "FFFFFF" ? 0xFFFFFFFFu : v << 8;
  *out = v;
  return Err();
}

// Sizes in points to sixteenths, held to 1 .. 16000.
int32_t sixteenths(double points) {
  // 12.5 points gives 200; 0 gives 1; 2000 points gives 32000, held to 16000. The clamp comes
  // before the cast, so the value fits.
  double v = std::round(points * 16);
  return v < 1 ? 1 : v > 16000 ? 16000 : static_cast<int32_t>(v);
}

// Expects, in order, item, alignment, X and Y size, spacing mode, spacing value, two colours and a
// font. The style is assembled in a local and stored only when these have been read, so a bad
// value among them leaves the old style whole.
Err Reader::text_style() {
  Token item, align, mode, spacing, font;
  QB_TRY(next_token(7, &item));
  if (item.kind != kKeyword) return fail("parse2", item);
  QB_TRY(next_token(8, &align));
  if (align.kind != kKeyword) return fail("parse2", align);
  double xs = 0, ys = 0;
  QB_TRY(number(&xs, "parse8"));
  QB_TRY(number(&ys, "parse8"));
  QB_TRY(next_token(9, &mode));
  if (mode.kind != kKeyword) return fail("parse2", mode);
  QB_TRY(next_token(kNoLists, &spacing));
  if (spacing.kind != kInteger) return fail("parse7", spacing);
  GraphTextStyle s;
  QB_TRY(colour(&s.text_colour));
  QB_TRY(colour(&s.background));
  QB_TRY(next_token(kNoLists, &font));
  // Only the end of the line counts as no font. A quoted empty name passes, as does a name made of
  // digits.
  if (font.kind == kEnd) return fail("parse2", font);
  s.font = font.text;
  s.align = align.index;
  s.x_size = sixteenths(xs);
  s.y_size = sixteenths(ys);
  s.spacing_mode = mode.index;
  s.spacing_value = spacing.integer;
  if (g_) {
    g_->text[item.index] = s;
    // The sizes just read are unscaled, so the scale returns to 1 and the base values go to zero;
    // any left from the former style would not belong to the new sizes.
    g_->text_scale[item.index] = 1.0;
    g_->base_x[item.index] = g_->base_y[item.index] = g_->base_spacing[item.index] = 0;
  } else {
    d_->text[item.index] = s;
  }
  return expect_end();
}

// Handles one command with pos_ just after its "##". It may stop short of the line end; run moves
// on from there.
Err Reader::command() {
  Token tok;
  QB_TRY(next_token(0, &tok));
  if (tok.kind != kKeyword) return fail("parse3", tok);
  int cmd = tok.index;
  // Relies on the enum order: GraphType to Zoom work for defaults, and the later cases use g_
  // without testing it because of this line.
  if (!g_ && cmd >= kDataSet) return fail("parse10", tok);
  switch (cmd) {
    case kGraphType: {
      Token kind, sub;
      QB_TRY(next_token(3, &kind));
      if (kind.kind != kKeyword) return fail("parse2", kind);
      // Second-word list for Pie, Bar and Point, in the order of kList3. graphfile_write holds the
      // same table and must change with it.
      static const int sub_list[3] = {4, 6, 5};
      QB_TRY(next_token(sub_list[kind.index], &sub));
      // With no second word the first entry applies: AllIn for Pie, Scatter for Point, the empty
      // one for Bar.
      int32_t index = 0;
      if (sub.kind != kEnd) {
        if (sub.kind != kKeyword) return fail("parse2", sub);
        index = sub.index;
        QB_TRY(expect_end());
      }
      uint32_t* style = g_ ? &g_->style : &d_->style;
      graph_style_set_kind(style, kind.index, index);
      return Err();
    }
    case kGraphStyle: {
      // The line states the whole choice: without a word for them, the key, grid and pie labels go
      // off and Y falls back to 1, the sum. Shading is different, as -1 leaves it as it was.
      int32_t key = 0, grid = 0, y = 1, pie = 0;
      int32_t shading = -1;
      for (;;) {
        Token w;
        QB_TRY(next_token(2, &w));
        if (w.kind == kEnd) break;
        if (w.kind != kKeyword) return fail("parse2", w);
        // The index becomes a setting by subtraction: KeyHorizontal, 5, gives key 2; YAverage, 8,
        // gives 2; PiePercents, 10, gives 2. When two words set the same thing, the later one
        // wins.
        if (w.index <= 3) shading = w.index;
        else if (w.index <= 5) key = w.index - 3;
        else if (w.index == 6) grid = 1;
        else if (w.index <= 8) y = w.index - 6;
        else pie = w.index - 8;
      }
      uint32_t* style = g_ ? &g_->style : &d_->style;
      if (shading >= 0) graph_style_set_shading(style, shading);
      if (g_) g_->key = key, g_->grid = grid, g_->y_treatment = y, g_->pie_labels = pie;
      else d_->key = key, d_->grid = grid, d_->y_treatment = y, d_->pie_labels = pie;
      return Err();
    }
    case kTextStyle:
      return text_style();
    case kDataTreatment: {
      Token w;
      QB_TRY(next_token(1, &w));
      if (w.kind != kKeyword) return fail("parse2", w);
      // Without a graph the word is still checked but has nowhere to go.
      if (g_) st_.treatment = w.index;
      return expect_end();
    }
    case kPrintCopies:
    case kZoom: {
      Token n;
      QB_TRY(next_token(kNoLists, &n));
      bool zoom = cmd == kZoom;
      // Both must be at least 1. Zoom also stops at 1000, while a huge copy count has merely been
      // held to 32 bits by whole_integer.
      if (n.kind != kInteger || n.integer < 1 || (zoom && n.integer > 1000)) return fail(zoom ? "parsez" : "parsec", n);
      int32_t* field = g_ ? (zoom ? &g_->zoom : &g_->print_copies) : (zoom ? &d_->zoom : &d_->print_copies);
      *field = n.integer;
      return expect_end();
    }
    case kDataSet:
      // Kept raw and split in finish, when the set it names exists.
      st_.name = rest_of_line();
      st_.name_seen = true;
      return Err();
    case kXAxis:
    case kYAxis:
    case kZAxis:
      // cmd - kXAxis gives 0, 1 or 2 for X, Y or Z. The fields do not exist yet, so the names
      // cannot be looked up here.
      axis_list_[cmd - kXAxis] = rest_of_line();
      axis_seen_[cmd - kXAxis] = true;
      return Err();
    case kXAxisLimits:
    case kYAxisLimits: {
      double lo = 0, hi = 0, origin = 0;
      QB_TRY(number(&lo, "parse8"));
      QB_TRY(number(&hi, "parse8"));
      Token o;
      QB_TRY(next_token(kNoLists, &o));
      // The origin is optional and counts as 0 when left out, which is why the writer omits a zero
      // one.
      if ((o.kind == kInteger || o.kind == kReal) && std::isfinite(o.real)) origin = o.real;
      if (o.kind != kEnd) QB_TRY(expect_end());
      if (cmd == kXAxisLimits) {
        g_->axes.min_x = lo, g_->axes.max_x = hi, g_->axes.origin_x = origin;
      } else {
        g_->axes.min_y = lo, g_->axes.max_y = hi, g_->axes.origin_y = origin;
        // Only a Y line turns automatic limits off; an X line by itself leaves the flag unchanged.
        g_->automatic_limits = 0;
      }
      return Err();
    }
    case kXGrouping:
    case kZGrouping: {
      std::string text = rest_of_line();
      // The list must stay under 256 characters. The error quotes just the first 40, enough to
      // recognise it.
      if (text.size() >= 256) {
        Token t;
        t.text = text.substr(0, 40);
        return fail("parse12", t);
      }
      std::vector<double> groups;
      // Parsed here only so that a bad list is reported at its own line. The numbers are dropped;
      // the text is stored and grouping_compile works from it at the end of run.
      QB_TRY(grouplist_parse(text, &groups));
      GraphGrouping& gr = cmd == kXGrouping ? g_->x_grouping : g_->z_grouping;
      gr.list_text = text;
      gr.list = true;
      gr.steps = false;
      return Err();
    }
    case kXGroupingSteps:
    case kZGroupingSteps: {
      GraphGrouping& gr = cmd == kXGroupingSteps ? g_->x_grouping : g_->z_grouping;
      // Changes go to a copy, so an error in the second or third value does not leave the grouping
      // half altered.
      GraphGrouping next = gr;
      for (int i = 0; i < 3; i++) {
        Token t;
        // The values come as start, width, count, each a number or a star: "0 * 5" sets start 0
        // and count 5 and leaves the width automatic.
        QB_TRY(next_token(10, &t));
        if (t.kind == kKeyword) {
          (i == 0 ? next.start_auto : i == 1 ? next.width_auto : next.count_auto) = true;
          continue;
        }
        if ((t.kind != kInteger && t.kind != kReal) || !std::isfinite(t.real)) return fail("parse13", t);
        if (i == 0) next.start = t.real, next.start_auto = false;
        if (i == 1) {
          // A zero width would never advance from one step to the next. Negative widths are
          // accepted.
          if (t.real == 0) return fail("parse14", t);
          next.width = t.real, next.width_auto = false;
        }
        if (i == 2) {
          // Fractions are cut off, so 3.9 counts as 3 and 0.5 is refused as 0. The next line
          // clamps before the cast, which would be undefined for a value beyond 32 bits.
          if (std::trunc(t.real) < 1) return fail("parse15", t);
          next.count = t.real > INT32_MAX ? INT32_MAX : static_cast<int32_t>(t.real);
          next.count_auto = false;
        }
      }
      QB_TRY(expect_end());
      // Steps and a list exclude each other; whichever command comes last sets one flag and clears
      // the other.
      next.steps = true;
      next.list = false;
      gr = next;
      return Err();
    }
    case kRowLabelsColumn:
    case kColumnLabelsRow: {
      Token n;
      QB_TRY(next_token(kNoLists, &n));
      if (n.kind != kInteger) return fail("parse7", n);
      // A column number and a list of labels are alternatives, and the later command cancels the
      // earlier. The number's range can be checked only in finish, when the size of the block is
      // known.
      if (cmd == kRowLabelsColumn)
        st_.row_label_column = n.integer, st_.row_labels_seen = false;
      else
        st_.column_label_row = n.integer, st_.column_labels_seen = false;
      return expect_end();
    }
    case kRowLabels:
      st_.row_labels = rest_of_line();
      st_.row_labels_seen = true;
      // The reader would otherwise carry a label column over from an earlier set alongside this
      // list.
      st_.row_label_column = 0;
      return Err();
    case kColumnLabels:
      st_.column_labels = rest_of_line();
      st_.column_labels_seen = true;
      st_.column_label_row = 0;
      return Err();
    case kMatrixLabels:
      st_.matrix_labels = rest_of_line();
      st_.matrix_seen = true;
      return Err();
    case kText:
      // Takes no values and changes nothing.
      return expect_end();
    case kValues: {
      Token n;
      QB_TRY(next_token(kNoLists, &n));
      if (n.kind != kInteger) return fail("parse7", n);
      GraphValuesList v;
      v.field = n.integer;
      std::vector<ListField> fields;
      QB_TRY(split_list(rest_of_line(), &fields, line_));
      for (ListField& f : fields) v.values.push_back(std::move(f.text));
      // Several Values lines add up; together they go to the next data block.
      st_.values.push_back(std::move(v));
      return Err();
    }
  }
  return fail("parse3", tok);
}

// Skips spaces, line ends and comments; false at the end of the text.
bool skip_blank(const std::string& t, size_t* pos, int32_t* line) {
  for (;;) {
    while (*pos < t.size() && (t[*pos] == ' ' || t[*pos] == '\r' || t[*pos] == '\n')) {
      char c = t[*pos];
      if (c != ' ') {
        (*line)++;
        // CR LF or LF CR is one line end, because the second character differs from the first. Two
        // equal ones, such as LF LF, count as two lines.
        if (*pos + 1 < t.size() && (t[*pos + 1] == '\r' || t[*pos + 1] == '\n') && t[*pos + 1] != c) (*pos)++;
      }
      (*pos)++;
    }
    if (*pos >= t.size()) return false;
    // One "#" starts a comment up to the line end; "##" is a command and is left for the caller.
    if (t[*pos] == '#' && !(*pos + 1 < t.size() && t[*pos + 1] == '#')) {
      while (*pos < t.size() && t[*pos] != '\r' && t[*pos] != '\n') (*pos)++;
      continue;
    }
    return true;
  }
}

// Gives the position of the next CR or LF, or the text's size when there is none; the line end
// itself is not passed.
size_t line_end(const std::string& t, size_t pos) {
  const auto* d = reinterpret_cast<const unsigned char*>(t.data());
  const size_t n = t.size();
  // One compare passes most bytes: both line ends are below 14.
  while (pos < n && (d[pos] > '\r' || (d[pos] != '\r' && d[pos] != '\n'))) pos++;
  return pos;
}

// Reads lines from pos_ up to the next command or the end of the text and makes them one data set,
// with row 0 and column 0 added for labels. Blank lines and comments between rows are skipped
// without ending the block.
Err Reader::data_block() {
  auto set = std::make_unique<GraphDataSet>();
  set->source = source_;
  set->treatment = st_.treatment;
  set->row_label_column = st_.row_label_column;
  set->column_label_row = st_.column_label_row;
  set->values = std::move(st_.values);
  // The contents were moved out, and clearing puts the vector in a known state so that the next
  // block starts with no values.
  st_.values.clear();
  // All fields of the block in one list, each line led by its label
  // column's empty cell, with where each line starts.
  const size_t block_start = pos_;
  BlockCells all;
  all.block = t_.data() + block_start;
  // Cells hold 32-bit offsets: past 4 GB every field is built.
  all.room = std::min<size_t>(t_.size() - block_start, UINT32_MAX);
  // Index in all.cells of each line's leading label cell.
  std::vector<size_t> starts;
  size_t widest = 0, narrowest = SIZE_MAX;
  TextSplitter splitter;
  for (;;) {
    size_t end = line_end(t_, pos_);
    size_t offset = pos_, before = all.cells.size();
    all.cells.emplace_back();
    // split_line gets a scratch line number; line_ itself advances only in skip_blank.
    int32_t l = line_;
    if (Err e = splitter.split_line(reinterpret_cast<const uint8_t*>(t_.data()), &offset, end, ',', &l,
                                    collect_cell, &all))
      return text_error_at_line(e, ',', line_);
    pos_ = end;
    // The leading label cell is not one of the line's own fields.
    const size_t fields = all.cells.size() - before - 1;
    starts.push_back(before);
    if (starts.size() == 1) {
      // Room for lines like the first to the end of the text, and for row 0
      // in front: growing a list of millions of cells copies it each time.
      const size_t bytes = std::max<size_t>(pos_ - block_start, 1), width = all.cells.size();
      // With 1000 bytes left, a first line of 10 bytes and a width of 5 cells, this reserves (100
      // + 2) * 5 + 16 = 526 cells. It is only an estimate, and the vector still grows if later
      // lines are shorter. `bytes` is at least 1, so the division holds.
      all.cells.reserve(((t_.size() - block_start) / bytes + 2) * width + 16);
      // Row 0 goes in front now, as wide as this line: when every line is,
      // the list is the data set's cells as it stands, and millions of
      // cells are not moved along to make room for it at the end.
      all.cells.insert(all.cells.begin(), width, DataCell{});
      // The row put in front moved what was already there: with three fields the width is 4, and
      // the first line now starts at cell 4. The indices in built_cells move by the same amount.
      starts[0] += width;
      for (size_t& c : all.built_cells) c += width;
    }
    widest = std::max(widest, fields);
    narrowest = std::min(narrowest, fields);
    if (starts.size() > 50000000) return err_make(1, "flex2");
    // Remembered so that a command after blank lines or comments can be handed back: run skips
    // them again, and their line ends are counted once.
    size_t save = pos_;
    int32_t save_line = line_;
    if (!skip_blank(t_, &pos_, &line_)) break;
    if (t_[pos_] == '#' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '#') {
      pos_ = save, line_ = save_line;
      break;
    }
  }
  size_t lines = starts.size();
  // Limits are a million fields in a line and 200 million cells in the table, label row and column
  // included. They also keep both counts within int32_t for the casts below.
  if (widest > 1000000 || (lines + 1) * (widest + 1) > 200000000) return err_make(1, "flex2");
  set->rows = static_cast<int32_t>(lines) + 1;
  set->columns = static_cast<int32_t>(widest) + 1;
  // The store: the block's bytes, then the fields that were built.
  const size_t block_bytes = std::min(pos_ - block_start, all.room);
  // Checked before the offsets are shifted, so that the sum below cannot wrap at 32 bits.
  if (all.built.size() > UINT32_MAX - block_bytes) return err_make(1, "flex2");
  set->texts.reserve(block_bytes + all.built.size());
  set->texts.assign(all.block, block_bytes);
  set->texts += all.built;
  // Built text now follows the block: with a block of 100 bytes, a built field at 7 moves to 107.
  for (size_t c : all.built_cells) all.cells[c].offset += static_cast<uint32_t>(block_bytes);
  // Row 0 and column 0 empty, each line's fields, then empty cells to the
  // width.  Lines all as wide as the widest are already laid out so, row 0
  // (as wide as the first line) in front.
  if (narrowest == widest) {
    set->cells = std::move(all.cells);
  } else {
    set->cells.reserve(static_cast<size_t>(set->rows) * set->columns);
    // Row 0 is made afresh at full width. The one in all.cells is only as wide as the first line
    // and is left out, since starts[0] lies past it.
    set->cells.resize(static_cast<size_t>(set->columns));
    // An end mark, so that starts[r + 1] also exists for the last line.
    starts.push_back(all.cells.size());
    for (size_t r = 0; r < lines; r++) {
      set->cells.insert(set->cells.end(), all.cells.begin() + static_cast<ptrdiff_t>(starts[r]),
                        all.cells.begin() + static_cast<ptrdiff_t>(starts[r + 1]));
      // Fills a short line up: with a widest line of 4 fields, a line of 2 has 3 cells with its
      // label cell and gets 2 more.
      set->cells.resize(set->cells.size() + widest + 1 - (starts[r + 1] - starts[r]));
    }
  }
  // Ownership passes to the graph before finish runs. If finish fails the set is still in the
  // list, and graphfile_read cuts the list back.
  GraphDataSet* raw = set.get();
  g_->data_sets.push_back(std::move(set));
  QB_TRY(finish(raw));
  st_.counter++;
  st_.name_seen = false;
  // A label list belongs to its own block; the label row and column stay.
  st_.row_labels_seen = st_.column_labels_seen = false;
  st_.matrix_seen = false;
  return Err();
}

// Adds labels, name and matrix labels from the ParseState to a set whose cells are already laid
// out.
Err Reader::finish(GraphDataSet* s) {
  // 0 means no label column or row; any other value must lie inside the table, which counts the
  // added row and column.
  if (s->row_label_column < 0 || s->row_label_column >= s->columns || s->column_label_row < 0 ||
      s->column_label_row >= s->rows)
    return err_make(1, "parse16");
  if (st_.row_labels_seen) {
    std::vector<ListField> labels;
    QB_TRY(split_list(st_.row_labels, &labels, line_));
    // Labels go into column 0 from row 1 down, stepping over the row that holds the column labels:
    // with column_label_row 1 the first label lands in row 2. Too few labels leave the rest empty,
    // too many are an error.
    int32_t r = 1;
    for (const ListField& f : labels) {
      if (r == s->column_label_row && r != 0) r++;
      if (r >= s->rows) return err_make(1, "parse5");
      if (!s->set_cell(r, 0, f.text, f.kind)) return err_make(1, "flex2");
      r++;
    }
  }
  if (st_.column_labels_seen) {
    std::vector<ListField> labels;
    QB_TRY(split_list(st_.column_labels, &labels, line_));
    // The same along row 0: with row_label_column 2 the labels go to columns 1, 3, 4 and on.
    int32_t col = 1;
    for (const ListField& f : labels) {
      if (col == s->row_label_column && col != 0) col++;
      if (col >= s->columns) return err_make(1, "parse6");
      if (!s->set_cell(0, col, f.text, f.kind)) return err_make(1, "flex2");
      col++;
    }
  }
  std::vector<ListField> name;
  if (st_.name_seen) {
    QB_TRY(split_list(st_.name, &name, line_));
  } else {
    char buf[64];
    snprintf(buf, sizeof buf, msgs_lookup("dataset1"), st_.counter);
    name.push_back(ListField{buf, 3});
  }
  // A name must be exactly one field, so one with a comma has to be quoted, and a blank DataSet
  // line fails.
  if (name.size() != 1) return err_make(1, "SynDnam");
  // A name such as 1990 is stored as text although it reads as a number. An empty name keeps kind
  // 0.
  const int32_t name_kind = name[0].text.empty() ? name[0].kind : 3;
  // The corner cell, which neither label list touches, holds the name.
  if (!s->make_cell(name[0].text, name_kind, &s->at(0, 0))) return err_make(1, "flex2");
  std::vector<ListField> m;
  QB_TRY(split_list(st_.matrix_seen ? st_.matrix_labels : msgs_lookup("dataset2"), &m, line_));
  if (m.size() != 3) return err_make(1, "SynMatL");
  s->row_label = m[0].text, s->column_label = m[1].text, s->value_label = m[2].text;
  // One empty label is enough to switch the flag off.
  s->matrix_labels = !m[0].text.empty() && !m[1].text.empty() && !m[2].text.empty();
  return Err();
}

Err Reader::axis_fields(int axis, const std::string& list) {
  // Numbers and names as the cell splitter gives them; quoted means a name.
  SplitFields out;
  TextSplitter splitter;
  size_t offset = 0;
  int32_t l = line_;
  QB_TRY(splitter.split_line(reinterpret_cast<const uint8_t*>(list.data()), &offset, list.size(), ',', &l, collect,
                             &out));
  // For X and Z a second entry is an error. Empty entries are passed over first and do not count.
  int n = 0;
  for (const ListField& c : out.fields) {
    if (c.text.empty()) continue;
    if (c.text.size() >= 64) return err_make(1, "BuffOv");
    if (axis != 1 && ++n > 1) return err_make(1, "parse11");
    int32_t number = 0;
    // Only an unquoted integer has kind 1, so "3" in quotes looks for a field named 3, while a
    // bare 3 means the third field.
    if (c.kind == 1 && whole_integer(c.text, &number)) {
      if (number == 0 && axis != 1) {
        graph_axis_choose(g_, axis, 0).ignore();
        continue;
      }
      if (number >= 1 && number <= static_cast<int32_t>(g_->fields.size())) {
        // Choosing a Y field toggles it, so a field listed twice would drop out again without this
        // test.
        if (axis == 1 && g_->fields[number - 1].in_y) continue;
        graph_axis_choose(g_, axis, number).ignore();
        continue;
      }
      // A number beyond the list selects nothing.
      if (axis != 1) graph_axis_choose(g_, axis, 0).ignore();
      continue;
    }
    if (axis == 1) {
      // The first field of that name is taken, without regard to case, and is chosen only if not
      // yet in Y, again because of the toggle. An unknown name adds nothing.
      for (const GraphField& f : g_->fields)
        if (strcasecmp(f.name.c_str(), c.text.c_str()) == 0) {
          if (!f.in_y) graph_axis_choose(g_, 1, f.number).ignore();
          break;
        }
    } else {
      graph_axis_choose_name(g_, axis, c.text);
    }
  }
  return Err();
}

// Main loop: skips blanks, then passes each command or data block to its handler until an error or
// the end of the text. The axis lines are still unresolved on return.
Err Reader::run() {
  // Sets already in the graph lose their in_file mark, which graphfile_write goes by. The former
  // mark is kept so that a failed read can restore it.
  if (g_)
    for (auto& s : g_->data_sets) s->saved_in_file = s->in_file, s->in_file = false;
  Err e;
  while (!e && skip_blank(t_, &pos_, &line_)) {
    if (t_.compare(pos_, 2, "##") == 0) {
      pos_ += 2;
      e = command();
      // Anything left of the line, such as trailing spaces, must be passed, or the next round
      // could take it for data.
      if (!e) pos_ = line_end(t_, pos_);
    } else if (!g_) {
      e = err_make(1, "parse10");
    } else {
      e = data_block();
    }
  }
  if (g_ && !e) {
    // Compiled only now because a later command may have replaced an earlier grouping. Both are
    // compiled even if the first fails, and the first error is the one reported.
    if (Err x = grouping_compile(&g_->x_grouping)) e = x;
    if (Err z = grouping_compile(&g_->z_grouping); z && !e) e = z;
  }
  return e;
}

}  // namespace

// The bounds test lets callers pass a computed index: one outside the table gives an empty word,
// not a read past its end.
const char* graph_keyword(int list, int index) {
  if (list < 0 || list > 10 || index < 0 || index >= kLists[list].count) return "";
  return kLists[list].words[index];
}
int graph_keyword_count(int list) { return list < 0 || list > 10 ? 0 : kLists[list].count; }

// With no graph only the defaults are read; otherwise new sets are appended to the graph, the
// fields are rebuilt and the axis lines are resolved.
Err graphfile_read(GraphRecord* graph, GraphDefaults* defaults, uint32_t source, const std::string& text) {
  // Declared first so that it lasts for the whole read, numbers included.
  CLocaleScope c_locale;
  if (!graph) {
    // Read into a copy, so the caller's defaults change only if the whole text was accepted.
    GraphDefaults scratch = *defaults;
    Reader r(nullptr, &scratch, source, text);
    QB_TRY(r.run());
    *defaults = scratch;
    return Err();
  }
  // What a failed read gives back.
  size_t before = graph->data_sets.size();
  std::vector<GraphField> old_fields = graph->fields;
  int32_t old_x = graph->x_field, old_z = graph->z_field;
  GraphGrouping old_xg = graph->x_grouping, old_zg = graph->z_grouping;

  Reader r(graph, defaults, source, text);
  Err e = r.run();
  if (!e) {
    // Fields from the new data sets first, then the axis lines name them.
    graph_axis_reset(graph);
    graph_fields_build(graph);
    // Drops whatever choice the build has left, so that axes() starts from none and its Y toggles
    // add fields.
    graph_axis_reset(graph);
    e = r.axes();
  }
  if (e) {
    // Shrinking the list also destroys the new sets, since the vector owns them.
    graph->data_sets.resize(before);
    for (auto& s : graph->data_sets) s->in_file = s->saved_in_file;
    graph->fields = old_fields;
    graph->x_field = old_x, graph->z_field = old_z;
    graph->x_grouping = old_xg, graph->z_grouping = old_zg;
    return e;
  }
  while (graph->data_sets.size() > 3) graph->data_sets.erase(graph->data_sets.begin());
  // At most the three newest sets remain, and the field list must match them. The axis lines were
  // resolved before the oldest were dropped, and those choices survive by name where the field
  // still exists.
  graph_fields_build(graph);
  return Err();
}

namespace {

// Passes finished pieces of text to the caller's output function and hands its error back.
class Writer {
 public:
  Writer(GraphOutput out, void* context) : out_(out), context_(context) {}
  Err line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    // The arguments are needed twice, once to measure and once to write, and a va_list cannot be
    // reused after vsnprintf.
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length, a formatting error, gives an empty piece. vsnprintf may write size + 1
    // bytes because the string has room for its closing zero.
    std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) vsnprintf(s.data(), s.size() + 1, format, args);
    va_end(args);
    return out_(s.data(), s.size(), context_);
  }
  // For text already put together. It does not pass through a format, so percent signs in the data
  // stay as they are.
  Err raw(const std::string& s) { return out_(s.data(), s.size(), context_); }

 private:
  GraphOutput out_;
  void* context_;
};

// Text cells ask for quotes, so a text that looks like a number, say 12, comes back as kind 3 from
// cell_kind.
void put_cell(std::string* out, const GraphDataSet& s, const DataCell& c) {
  const std::string_view text = s.text_of(c);
  csv_put_value(out, text.data(), text.size(), ',', c.kind == 3);
}

// A cell list ended by CR LF; an all-empty list keeps its width with "".
std::string cell_list(const GraphDataSet& s, const std::vector<const DataCell*>& cells) {
  // Three empty cells give "",, and one gives "". Without the quotes a single empty cell would be
  // a blank line, which skip_blank passes over, and the row would be lost.
  std::string out;
  bool any = false;
  for (const DataCell* c : cells) any = any || c->length != 0;
  for (size_t i = 0; i < cells.size(); i++) {
    if (i) out += ',';
    if (!any && i == 0)
      out += "\"\"";
    else
      put_cell(&out, s, *cells[i]);
  }
  out += "\r\n";
  return out;
}

std::string quoted(std::string_view text) {
  std::string out;
  csv_put_value(&out, text.data(), text.size(), ',', true);
  return out;
}

// The axis's chosen fields as a list of quoted names; an unnamed field, and
// one whose name is too long for an axis line (64 characters or more), by
// number, so that the choice reads back.
std::string axis_list(const GraphRecord& g, int axis) {
  std::string out;
  auto add = [&](const GraphField& f) {
    if (!out.empty()) out += ',';
    // The number is left unquoted, which is how axis_fields tells a number from a name.
    out += f.name.empty() || f.name.size() >= 64 ? std::to_string(f.number) : quoted(f.name);
  };
  // Field numbers start at 1, and 0 means none. For Y the names come in field order, not in the
  // order they were chosen.
  if (axis == 0 && g.x_field) add(g.fields[g.x_field - 1]);
  if (axis == 2 && g.z_field) add(g.fields[g.z_field - 1]);
  if (axis == 1)
    for (const GraphField& f : g.fields)
      if (f.in_y) add(f);
  return out;
}

// Doubles the quotes within a font name; the caller adds the outer pair, and next_token undoes
// both.
std::string font_text(const std::string& font) {
  std::string out;
  for (char c : font) {
    if (c == '"') out += '"';
    out += c;
  }
  return out;
}

// Writes one line for steps or for a list, and nothing when neither is set. Automatic values go
// out as a star: "##XGroupingSteps 0 * 5".
Err write_grouping(Writer& w, const GraphGrouping& gr, int steps_cmd, int list_cmd) {
  if (gr.steps) {
    char start[40] = "*", width[40] = "*", count[40] = "*";
    if (!gr.start_auto) snprintf(start, sizeof start, "%g", gr.start);
    if (!gr.width_auto) snprintf(width, sizeof width, "%g", gr.width);
    if (!gr.count_auto) snprintf(count, sizeof count, "%d", gr.count);
    return w.line("##%s %s %s %s\r\n", kList0[steps_cmd], start, width, count);
  }
  if (gr.list) return w.line("##%s %s\r\n", kList0[list_cmd], gr.list_text.c_str());
  return Err();
}

// A reader keeps the label row and column of one data set for the next, so
// a set that has none says so when the one before had one.
Err write_dataset(Writer& w, const GraphDataSet& s, int32_t* row_column, int32_t* column_row) {
  QB_TRY(w.line("##%s %s\r\n", kList0[kDataTreatment], kList1[s.treatment]));
  // If the last set had label column 2 and this Column set has none, "##RowLabelsColumn 0" is
  // written. Other treatments do not need it, because their RowLabels line already makes the
  // reader drop the column.
  bool reset_column = *row_column != 0 && s.row_label_column == 0 && s.treatment == 1;
  bool reset_row = *column_row != 0 && s.column_label_row == 0 && s.treatment == 0;
  *row_column = s.row_label_column;
  *column_row = s.column_label_row;
  if (s.row_label_column != 0 || reset_column) {
    QB_TRY(w.line("##%s %d\r\n", kList0[kRowLabelsColumn], s.row_label_column));
  } else if (s.treatment != 1) {
    std::vector<const DataCell*> cells;
    // The row holding the column labels is left out, just as finish steps over it, so the labels
    // return to the rows they came from.
    for (int32_t r = 1; r < s.rows; r++)
      if (r != s.column_label_row) cells.push_back(&s.at(r, 0));
    std::string list;
    for (size_t i = 0; i < cells.size(); i++) {
      if (i) list += ',';
      put_cell(&list, s, *cells[i]);
    }
    QB_TRY(w.raw(std::string("##") + kList0[kRowLabels] + " " + list + "\r\n"));
  }
  // Mirrors the row labels: here Row treatment is the one that writes no label list and may need
  // the explicit 0.
  if (s.column_label_row != 0 || reset_row) {
    QB_TRY(w.line("##%s %d\r\n", kList0[kColumnLabelsRow], s.column_label_row));
  } else if (s.treatment != 0) {
    std::string list;
    bool first = true;
    for (int32_t c = 1; c < s.columns; c++) {
      if (c == s.row_label_column) continue;
      if (!first) list += ',';
      first = false;
      put_cell(&list, s, s.at(0, c));
    }
    QB_TRY(w.raw(std::string("##") + kList0[kColumnLabels] + " " + list + "\r\n"));
  }
  // A matrix set's labels are written whatever they hold: one left empty
  // would otherwise read back as the default labels.
  if (s.treatment == 2)
    QB_TRY(w.raw(std::string("##") + kList0[kMatrixLabels] + " " + quoted(s.row_label) + "," +
                 quoted(s.column_label) + "," + quoted(s.value_label) + "\r\n"));
  // Quoted, so that a comma in the name does not split it into two fields.
  QB_TRY(w.raw(std::string("##") + kList0[kDataSet] + " " + quoted(s.name()) + "\r\n"));
  // Value lists are written too, so that a saved graph keeps its multi-valued fields.
  for (const GraphValuesList& v : s.values) {
    std::string list;
    for (size_t i = 0; i < v.values.size(); i++) {
      if (i) list += ',';
      list += quoted(v.values[i]);
    }
    QB_TRY(w.raw(std::string("##") + kList0[kValues] + " " + std::to_string(v.field) + " " + list + "\r\n"));
  }
  // Rows come last because the first data line makes the reader use up the commands gathered so
  // far. Row 0 and column 0 are left out, being labels and name.
  std::vector<const DataCell*> row;
  for (int32_t r = 1; r < s.rows; r++) {
    row.clear();
    for (int32_t c = 1; c < s.columns; c++) row.push_back(&s.at(r, c));
    QB_TRY(w.raw(cell_list(s, row)));
  }
  return Err();
}

Err append_to_string(const char* text, size_t length, void* context) {
  static_cast<std::string*>(context)->append(text, length);
  return Err();
}

}  // namespace

// Without `full`, only commands that the reader accepts for defaults are written; axes, limits,
// groupings and data sets need a graph to be read back.
Err graphfile_write(const GraphRecord& g, bool full, GraphOutput out, void* context) {
  CLocaleScope c_locale;
  Writer w(out, context);
  if (g.style & kGraphKindBits) {
    // Pie is tested before bar, and whatever is neither counts as a point graph.
    int kind = (g.style & kGraphPie) ? 0 : (g.style & kGraphBar) ? 1 : 2;
    static const int sub_list[3] = {4, 6, 5};
    QB_TRY(w.line("##%s %s %s\r\n", kList0[kGraphType], kList3[kind],
                  graph_keyword(sub_list[kind], graph_style_subtype(g.style))));
  }
  int shading = graph_style_shading(g.style);
  // Settings that are off print as empty words. The extra spaces do no harm, since next_token
  // skips runs of them.
  QB_TRY(w.line("##%s %s %s %s %s %s\r\n", kList0[kGraphStyle], shading >= 0 ? kList2[shading] : "",
                g.key == 1 ? "KeyVertical" : g.key == 2 ? "KeyHorizontal" : "", g.grid ? "Grid" : "",
                g.y_treatment == 1 ? "YSum" : g.y_treatment == 2 ? "YAverage" : "",
                g.pie_labels == 1 ? "PieValues" : g.pie_labels == 2 ? "PiePercents" : ""));
  if (full) {
    for (int a = 0; a < 3; a++) {
      std::string list = axis_list(g, a);
      // An axis with no choice gets no line, and reading resets the axes first, so it comes back
      // as none.
      if (list.empty() || list == "\"\"") continue;
      QB_TRY(w.raw(std::string("##") + kList0[kXAxis + a] + " " + list + "\r\n"));
    }
    if (!g.automatic_limits) {
      const double lim[2][3] = {{g.axes.min_x, g.axes.max_x, g.axes.origin_x},
                                {g.axes.min_y, g.axes.max_y, g.axes.origin_y}};
      // Both axes are written once the limits are not automatic; reading the Y line back is what
      // clears automatic_limits.
      for (int a = 0; a < 2; a++) {
        if (lim[a][2] != 0)
          QB_TRY(w.line("##%s %g %g %g\r\n", kList0[kXAxisLimits + a], lim[a][0], lim[a][1], lim[a][2]));
        else
          QB_TRY(w.line("##%s %g %g\r\n", kList0[kXAxisLimits + a], lim[a][0], lim[a][1]));
      }
    }
    QB_TRY(write_grouping(w, g.x_grouping, kXGroupingSteps, kXGrouping));
    QB_TRY(write_grouping(w, g.z_grouping, kZGroupingSteps, kZGrouping));
  }
  // The styles as stored: the record keeps unscaled sizes, scale apart.
  for (int i = 0; i < kGraphTextItems; i++) {
    const GraphTextStyle s = graph_text_unscaled(g, i);
    // Dividing by 16 undoes sixteenths(): 200 prints as 12.5. The colours always have eight
    // digits, so colour() takes them unchanged, and the mask keeps the alignment within its four
    // words.
    QB_TRY(w.line("##%s %s %s %g %g %s %d %8.8X %8.8X \"%s\"\r\n", kList0[kTextStyle], kList7[i],
                  kList8[s.align & 3], s.x_size / 16.0, s.y_size / 16.0, kList9[s.spacing_mode % 3],
                  s.spacing_value, s.text_colour, s.background, font_text(s.font).c_str()));
  }
  QB_TRY(w.line("##%s %d\r\n", kList0[kPrintCopies], g.print_copies));
  QB_TRY(w.line("##%s %d\r\n", kList0[kZoom], g.zoom));
  if (full) {
    int32_t row_column = 0, column_row = 0;  // what a reader carries from the set before
    for (const auto& s : g.data_sets)
      if (s->in_file) QB_TRY(write_dataset(w, *s, &row_column, &column_row));
  }
  return Err();
}

std::string graphfile_text(const GraphRecord& graph, bool full) {
  std::string out;
  // The error is ignored because append_to_string, the only source of one here, always returns
  // success.
  graphfile_write(graph, full, append_to_string, &out).ignore();
  return out;
}

// Brings file bytes to the Latin-1 text the parser works on, whether they were stored as UTF-8 or
// already as Latin-1.
std::string graph_text_from_file(const std::string& bytes, size_t* replaced) {
  *replaced = 0;
  std::string_view v(bytes);
  // Drops a UTF-8 byte order mark, which would otherwise sit in front of the first "##" and make
  // that line look like data.
  if (v.size() >= 3 && static_cast<unsigned char>(v[0]) == 0xEF && static_cast<unsigned char>(v[1]) == 0xBB &&
      static_cast<unsigned char>(v[2]) == 0xBF)
    v.remove_prefix(3);
  // Bytes that are not valid UTF-8 are taken to be Latin-1 already: C3 A9 is converted to the
  // single byte E9, while a lone E9 is kept as it is.
  if (!utf8_is_valid(v)) return std::string(v);
  std::string out;
  utf8_to_latin1(v, &out, replaced).ignore();
  return out;
}

std::string graph_text_to_file(const std::string& latin1) { return latin1_to_utf8(latin1); }

Err graph_load_file(GraphRecord* graph, const char* path) {
  // Opened as binary so that line ends reach the parser unaltered; skip_blank handles both kinds.
  std::ifstream in(path, std::ios::binary);
  if (!in) return err_make(1, "ErNoFile", path);
  std::stringstream ss;
  ss << in.rdbuf();
  size_t replaced = 0;
  // graphfile_read wants a defaults object, but with a graph given the commands write to the graph
  // instead.
  GraphDefaults unused;
  return graphfile_read(graph, &unused, 0, graph_text_from_file(ss.str(), &replaced));
}

Err graph_save_file(const GraphRecord& graph, const char* path) {
  // The full text is built and converted in memory before the path is touched.
  std::string text = graph_text_to_file(graphfile_text(graph, true));
  return windfile_save_typed(path, 0xC28, text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace qb::graphs
