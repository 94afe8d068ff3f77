// drawgen: turns a readable Draw source into a Draw file.
//
// Source format: one statement a line; a word beginning with '#' begins a
// comment (unless it is a colour, below); blocks end with "end".  Statements, in the order their objects are
// to stand in the file:
//
//   creator "Quillbase"            the header's creator, at most 12
//                                  characters (default "drawgen")
//   fonts                          the font table, one "NUMBER NAME" a line
//     1 Homerton.Medium
//   end
//   path ATTRIBUTES                a path; its elements one a line, the
//     move X Y                     end of path written by "end":
//     line X Y                       move, line, curve (two control points
//     curve X1 Y1 X2 Y2 X3 Y3        and the end point), close (with a
//     close                          line), gap X Y and closegap (the
//   end                              internal forms)
//   text "TEXT" ATTRIBUTES         a text object
//   ttext "TEXT" ATTRIBUTES        a transformed text object
//   group "NAME"  ...  end         a group of the objects inside
//   tagged TAG [data WORD...]      a tagged object: the one object inside,
//     OBJECT                       then the tag data words
//   end
//   sprite NAME WIDTH HEIGHT at X Y [size W H]
//     ROWS                         a sprite object: HEIGHT rows of WIDTH
//   end                            hexadecimal digits, the sixteen desktop
//                                  colours, top row first (4 bits a pixel,
//                                  square pixels of 2 OS units, no mask);
//                                  its box is W by H, by default the pixels'
//   object TYPE [WORD...]          any other object: its type, then the
//                                  words after its size, as they stand
//
// Path attributes: fill C, outline C, width L, join mitre|round|bevel,
// cap C (both ends), startcap C, endcap C (butt|round|square|triangle),
// triangle W L (cap width and length in sixteenths of the line width),
// winding nonzero|evenodd, dash OFFSET L1 L2 ...
// Text attributes: at X Y, font N (0 the system font), size S [S2] (x and
// y), colour C, background C; for ttext also matrix A B C D (real numbers)
// or rotate DEGREES, and the flags kern and rtl.
//
// Lengths are Draw units (1/640 point) unless they carry a unit: 12pt,
// 10os (OS units), 2.5mm, 1in.  Colours are #RRGGBB, none, or a palette
// word 0xBBGGRR00.  Texts are UTF-8 here and Latin-1 in the file.
//
// Output: the Draw file with every object's box and the header's box
// computed as the program's box pass computes them (text estimated from
// its sizes: the program measures it again when it prepares the picture).
//
// Usage: qb_drawgen OUTPUT SOURCE
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/drawfiles/drawfile_bbox.h"
#include "render/drawfiles/drawfile_format.h"

namespace {

struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what) { throw SourceError(what); }

// One line cut into words; a quoted word keeps its spaces.
struct Token {
  std::string text;
  bool quoted = false;
};

// "#RRGGBB" is a colour; any other word that begins with '#' begins a
// comment.
bool is_colour_word(const std::string& line, size_t at) {
  size_t i = at + 1;
  while (i < line.size() && i < at + 7 && std::isxdigit(static_cast<unsigned char>(line[i]))) ++i;
  return i == at + 7 && (i == line.size() || line[i] == ' ' || line[i] == '\t' || line[i] == '\r');
}

std::vector<Token> tokenize(const std::string& line) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#' && !is_colour_word(line, i)) {
      break;
    } else if (c == '"') {
      Token t{"", true};
      for (++i;; ++i) {
        if (i >= line.size()) fail("a quoted text has no closing quote");
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        t.text += line[i];
      }
      ++i;
      tokens.push_back(t);
    } else {
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      tokens.push_back({line.substr(start, i - start), false});
    }
  }
  return tokens;
}

std::string utf8_to_latin1(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < in.size()) {
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(in[++i]) & 0x3F));
    } else {
      fail("a text holds a character that Latin-1 lacks");
    }
  }
  return out;
}

// Reads the words of one statement in turn.
class Words {
 public:
  explicit Words(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}
  bool done() const { return next_ >= tokens_.size(); }
  bool next_is_number() const {
    if (done() || tokens_[next_].quoted) return false;
    const char c = tokens_[next_].text[0];
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
  }
  std::string word(const char* what) {
    if (done()) fail(std::string("expected ") + what);
    return tokens_[next_++].text;
  }
  std::string quoted(const char* what) {
    if (done() || !tokens_[next_].quoted) fail(std::string("expected a quoted ") + what);
    return tokens_[next_++].text;
  }
  double real(const char* what) {
    const std::string w = word(what);
    size_t used = 0;
    double v = 0;
    try {
      v = std::stod(w, &used);
    } catch (const std::exception&) {
      fail(std::string("expected a number for ") + what + ", not '" + w + "'");
    }
    if (used != w.size()) fail(std::string("expected a number for ") + what + ", not '" + w + "'");
    return v;
  }
  uint32_t integer(const char* what) {
    const std::string w = word(what);
    size_t used = 0;
    long long v = 0;
    try {
      v = std::stoll(w, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != w.size() || v < -2147483648LL || v > 0xFFFFFFFFLL)
      fail(std::string("expected a whole number for ") + what + ", not '" + w + "'");
    return static_cast<uint32_t>(v);
  }
  // A length in Draw units: a number, with a unit or without.
  int32_t length(const char* what) {
    const std::string w = word(what);
    static const struct {
      const char* suffix;
      double units;
    } kUnits[] = {{"pt", 640}, {"os", 256}, {"mm", 46080 / 25.4}, {"in", 46080}, {"", 1}};
    for (const auto& u : kUnits) {
      const size_t n = std::strlen(u.suffix);
      if (w.size() <= n || w.compare(w.size() - n, n, u.suffix) != 0) continue;
      size_t used = 0;
      double v = 0;
      try {
        v = std::stod(w.substr(0, w.size() - n), &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used != w.size() - n) break;
      const double units = std::round(v * u.units);
      if (!(units >= -2147483648.0 && units <= 2147483647.0)) fail(std::string(what) + " is out of range");
      return static_cast<int32_t>(units);
    }
    fail(std::string("expected a length for ") + what + ", not '" + w + "'");
  }
  uint32_t colour(const char* what) {
    const std::string w = word(what);
    if (w == "none") return draw::kNoColour;
    if (w.size() == 7 && w[0] == '#') {
      const uint32_t rgb = static_cast<uint32_t>(std::stoul(w.substr(1), nullptr, 16));
      return ((rgb & 0xFF) << 24) | ((rgb & 0xFF00) << 8) | ((rgb >> 8) & 0xFF00);
    }
    if (w.rfind("0x", 0) == 0 && w.size() > 2 && w.size() <= 10 &&
        w.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos)
      return static_cast<uint32_t>(std::stoul(w, nullptr, 16));
    fail(std::string("expected a colour (#RRGGBB, none or 0xBBGGRR00) for ") + what);
  }

 private:
  std::vector<Token> tokens_;
  size_t next_ = 0;
};

uint32_t pick(const std::string& word, std::initializer_list<const char*> names, const char* what) {
  uint32_t i = 0;
  for (const char* n : names) {
    if (word == n) return i;
    ++i;
  }
  fail(std::string("unknown ") + what + " '" + word + "'");
}

// The file as it is written.
class DrawWriter {
 public:
  DrawWriter() {
    word(draw::kMagic), word(draw::kMajorVersion), word(0);
    bytes_.insert(bytes_.end(), 12, ' ');
    for (int i = 0; i < 4; ++i) word(0);
    std::memcpy(bytes_.data() + draw::kCreatorOffset, "drawgen", 7);
  }
  void creator(const std::string& name) {
    if (name.size() > 12) fail("a creator has at most 12 characters");
    std::memset(bytes_.data() + draw::kCreatorOffset, ' ', 12);
    std::memcpy(bytes_.data() + draw::kCreatorOffset, name.data(), name.size());
  }
  uint32_t here() const { return static_cast<uint32_t>(bytes_.size()); }
  void word(uint32_t w) {
    uint8_t b[4];
    put_le32(b, w);
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  void string(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    do bytes_.push_back(0);
    while (bytes_.size() % 4);
  }
  // Starts an object: type, size and, for boxed types, a box, all filled in
  // when it ends.
  uint32_t start(uint32_t type, bool boxed = true) {
    const uint32_t at = here();
    word(type), word(0);
    if (boxed)
      for (int i = 0; i < 4; ++i) word(0);
    return at;
  }
  void end(uint32_t at) { put_le32(bytes_.data() + at + 4, here() - at); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// An open block of the source.
struct Block {
  enum Kind { kFonts, kPath, kGroup, kTagged, kSprite } kind;
  uint32_t at;               // where its object starts
  std::vector<uint32_t> data{};  // a tagged object's tag data
  int members = 0;             // objects inside (a tagged object holds one)
  // A sprite: its name, size, box and rows.
  std::string name{};
  int width = 0, height = 0;
  DrawBox box{};
  std::vector<std::string> rows{};
};

void path_attributes(Words& w, DrawWriter& out) {
  uint32_t fill = draw::kNoColour, outline = 0, style = 0;
  int32_t width = 0, dash_offset = 0;
  std::vector<int32_t> dashes;
  bool dashed = false;
  static const std::initializer_list<const char*> kCaps{"butt", "round", "square", "triangle"};
  while (!w.done()) {
    const std::string a = w.word("an attribute");
    if (a == "fill") {
      fill = w.colour("fill");
    } else if (a == "outline") {
      outline = w.colour("outline");
    } else if (a == "width") {
      width = w.length("width");
    } else if (a == "join") {
      style = (style & ~draw::kStyleJoinMask) | pick(w.word("a join"), {"mitre", "round", "bevel"}, "join");
    } else if (a == "cap" || a == "startcap" || a == "endcap") {
      const uint32_t cap = pick(w.word("a cap"), kCaps, "cap");
      if (a != "startcap") style = (style & ~(3u << draw::kStyleEndCapShift)) | cap << draw::kStyleEndCapShift;
      if (a != "endcap") style = (style & ~(3u << draw::kStyleStartCapShift)) | cap << draw::kStyleStartCapShift;
    } else if (a == "triangle") {
      const uint32_t tw = w.integer("the triangle's width"), tl = w.integer("the triangle's length");
      if (tw > 255 || tl > 255) fail("a triangle cap's width and length are at most 255");
      style = (style & 0xFFFF) | tw << draw::kStyleTriangleWidthShift | tl << draw::kStyleTriangleLengthShift;
    } else if (a == "winding") {
      if (pick(w.word("a winding rule"), {"nonzero", "evenodd"}, "winding rule")) style |= draw::kStyleEvenOdd;
      else style &= ~draw::kStyleEvenOdd;
    } else if (a == "dash") {
      dashed = true;
      dash_offset = w.length("the dash offset");
      while (w.next_is_number()) dashes.push_back(w.length("a dash"));
      if (dashes.empty()) fail("a dash pattern needs at least one length");
    } else {
      fail("unknown path attribute '" + a + "'");
    }
  }
  if (dashed) style |= draw::kStyleDashed;
  out.word(fill), out.word(outline), out.word(static_cast<uint32_t>(width)), out.word(style);
  if (dashed) {
    out.word(static_cast<uint32_t>(dash_offset));
    out.word(static_cast<uint32_t>(dashes.size()));
    for (int32_t d : dashes) out.word(static_cast<uint32_t>(d));
  }
}

void path_element(const std::string& keyword, Words& w, DrawWriter& out) {
  static const struct {
    const char* name;
    uint32_t tag;
    int points;
  } kElements[] = {{"move", draw::kTagMove, 1},   {"line", draw::kTagLine, 1},
                   {"curve", draw::kTagBezier, 3}, {"close", draw::kTagCloseLine, 0},
                   {"gap", draw::kTagGap, 1},     {"closegap", draw::kTagCloseGap, 0}};
  for (const auto& e : kElements) {
    if (keyword != e.name) continue;
    out.word(e.tag);
    for (int i = 0; i < 2 * e.points; ++i) out.word(static_cast<uint32_t>(w.length("a coordinate")));
    if (!w.done()) fail("too many words for " + keyword);
    return;
  }
  fail("unknown path element '" + keyword + "'");
}

void text_object(bool transformed, Words& w, DrawWriter& out) {
  const std::string text = utf8_to_latin1(w.quoted("text"));
  int32_t x = 0, y = 0, xsize = 12 * 640, ysize = 12 * 640;
  uint32_t font = 0, colour = 0, background = 0xFFFFFF00, flags = 0;
  double m[4] = {1, 0, 0, 1};
  while (!w.done()) {
    const std::string a = w.word("an attribute");
    if (a == "at") {
      x = w.length("x"), y = w.length("y");
    } else if (a == "font") {
      font = w.integer("the font number");
      if (font > 255) fail("font numbers go up to 255");
    } else if (a == "size") {
      xsize = ysize = w.length("the size");
      if (w.next_is_number()) ysize = w.length("the y size");
    } else if (a == "colour") {
      colour = w.colour("colour");
    } else if (a == "background") {
      background = w.colour("background");
    } else if (transformed && a == "matrix") {
      for (double& v : m) v = w.real("the matrix");
    } else if (transformed && a == "rotate") {
      const double r = w.real("the angle") * M_PI / 180;
      m[0] = std::cos(r), m[1] = std::sin(r), m[2] = -std::sin(r), m[3] = std::cos(r);
    } else if (transformed && a == "kern") {
      flags |= 1;
    } else if (transformed && a == "rtl") {
      flags |= 2;
    } else {
      fail("unknown text attribute '" + a + "'");
    }
  }
  const uint32_t at = out.start(transformed ? draw::kTransformedText : draw::kText);
  if (transformed) {
    for (double v : m) out.word(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536))));
    out.word(0), out.word(0), out.word(flags);
  }
  out.word(colour), out.word(background), out.word(font);
  out.word(static_cast<uint32_t>(xsize)), out.word(static_cast<uint32_t>(ysize));
  out.word(static_cast<uint32_t>(x)), out.word(static_cast<uint32_t>(y));
  out.string(text);
  out.end(at);
}

// A sprite object: a sprite of 4 bits a pixel in the square-pixel
// 16-colour mode (27), no palette, no mask, rows padded to whole words with
// the leftmost pixel in the lowest bits.
void sprite_object(const Block& b, DrawWriter& out) {
  const uint32_t at = out.start(draw::kSprite);
  draw_put_box(out.bytes().data() + at + draw::kBox, b.box);
  const int words = (b.width * 4 + 31) / 32;
  out.word(static_cast<uint32_t>(44 + 4 * words * b.height));
  std::string name = b.name;
  name.resize(12, '\0');
  out.bytes().insert(out.bytes().end(), name.begin(), name.end());
  out.word(static_cast<uint32_t>(words - 1)), out.word(static_cast<uint32_t>(b.height - 1));
  out.word(0), out.word(static_cast<uint32_t>((b.width * 4 - 1) % 32));
  out.word(44), out.word(44), out.word(27);
  for (const std::string& row : b.rows) {
    std::vector<uint8_t> packed(4 * words, 0);
    for (int x = 0; x < b.width; ++x) {
      const uint8_t pixel = static_cast<uint8_t>(std::stoul(row.substr(x, 1), nullptr, 16));
      packed[x / 2] |= static_cast<uint8_t>(x % 2 ? pixel << 4 : pixel);
    }
    out.bytes().insert(out.bytes().end(), packed.begin(), packed.end());
  }
  out.end(at);
}

void sprite_statement(Words& w, Block* b) {
  b->kind = Block::kSprite;
  b->name = w.word("the sprite's name");
  if (b->name.size() > 12) fail("a sprite name has at most 12 characters");
  for (char& c : b->name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  b->width = static_cast<int>(w.integer("the width"));
  b->height = static_cast<int>(w.integer("the height"));
  if (b->width < 1 || b->width > 4096 || b->height < 1 || b->height > 4096) fail("a sprite is 1 to 4096 pixels a side");
  if (w.word("'at'") != "at") fail("expected 'at X Y'");
  b->box.x0 = w.length("x"), b->box.y0 = w.length("y");
  int64_t bw = int64_t{b->width} * 2 * 256, bh = int64_t{b->height} * 2 * 256;
  if (!w.done()) {
    if (w.word("'size'") != "size") fail("expected 'size W H'");
    bw = w.length("the width"), bh = w.length("the height");
  }
  b->box.x1 = draw_clamp_i32(b->box.x0 + bw), b->box.y1 = draw_clamp_i32(b->box.y0 + bh);
}

void sprite_row(Words& w, Block* b) {
  const std::string row = w.word("a row");
  if (static_cast<int>(row.size()) != b->width) fail("a row is WIDTH pixels");
  for (char c : row)
    if (!std::isxdigit(static_cast<unsigned char>(c))) fail("a pixel is a hexadecimal digit");
  b->rows.push_back(row);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qb_drawgen OUTPUT SOURCE\n";
    return 2;
  }
  std::ifstream in(argv[2]);
  if (!in) {
    std::cerr << argv[2] << ": cannot open\n";
    return 1;
  }
  DrawWriter out;
  std::vector<Block> open;
  std::string line;
  int lineno = 0;
  try {
    while (std::getline(in, line)) {
      ++lineno;
      Words w(tokenize(line));
      if (w.done()) continue;
      if (!open.empty() && open.back().kind == Block::kSprite &&
          static_cast<int>(open.back().rows.size()) < open.back().height) {
        sprite_row(w, &open.back());
        if (!w.done()) fail("too many words");
        continue;
      }
      const std::string keyword = w.word("a statement");
      if (!open.empty() && open.back().kind == Block::kTagged && keyword != "end" && open.back().members++ > 0)
        fail("a tagged object holds one object");
      if (keyword == "end") {
        if (open.empty()) fail("'end' without a block");
        Block b = open.back();
        open.pop_back();
        if (b.kind == Block::kPath) out.word(draw::kTagEnd);
        if (b.kind == Block::kTagged) {
          if (b.members == 0) fail("a tagged object holds one object");
          for (uint32_t d : b.data) out.word(d);
        }
        if (b.kind == Block::kSprite) {
          sprite_object(b, out);
          continue;
        }
        if (b.kind == Block::kFonts)
          while (out.here() % 4) out.bytes().push_back(0);
        out.end(b.at);
      } else if (!open.empty() && open.back().kind == Block::kSprite) {
        fail("a sprite has HEIGHT rows, then 'end'");
      } else if (!open.empty() && open.back().kind == Block::kFonts) {
        Words number_word({{keyword, false}});
        const uint32_t number = number_word.integer("the font number");
        const std::string name = w.word("a font name");
        if (number < 1 || number > 255) fail("font numbers go from 1 to 255");
        out.bytes().push_back(static_cast<uint8_t>(number));
        out.bytes().insert(out.bytes().end(), name.begin(), name.end());
        out.bytes().push_back(0);
      } else if (!open.empty() && open.back().kind == Block::kPath) {
        path_element(keyword, w, out);
      } else if (keyword == "creator") {
        out.creator(utf8_to_latin1(w.quoted("creator")));
      } else if (keyword == "fonts") {
        open.push_back({Block::kFonts, out.start(draw::kFontTable, false)});
      } else if (keyword == "path") {
        open.push_back({Block::kPath, out.start(draw::kPath)});
        path_attributes(w, out);
      } else if (keyword == "text" || keyword == "ttext") {
        text_object(keyword == "ttext", w, out);
      } else if (keyword == "group") {
        std::string name = w.done() ? "" : w.quoted("group name");
        if (name.size() > 12) fail("a group name has at most 12 characters");
        name.resize(12, ' ');
        open.push_back({Block::kGroup, out.start(draw::kGroup)});
        out.bytes().insert(out.bytes().end(), name.begin(), name.end());
      } else if (keyword == "tagged") {
        Block b{Block::kTagged, out.start(draw::kTagged)};
        out.word(w.integer("the tag"));
        if (!w.done()) {
          if (w.word("data") != "data") fail("expected 'data' and the tag data words");
          while (!w.done()) b.data.push_back(w.integer("a tag data word"));
        }
        open.push_back(b);
      } else if (keyword == "sprite") {
        Block b{Block::kSprite, 0};
        sprite_statement(w, &b);
        open.push_back(b);
      } else if (keyword == "object") {
        const uint32_t at = out.start(w.integer("the type"), false);
        while (!w.done()) out.word(w.integer("a word"));
        out.end(at);
      } else {
        fail("unknown statement '" + keyword + "'");
      }
      if (!w.done()) fail("too many words");
    }
    if (!open.empty()) fail("a block lacks its 'end'");
  } catch (const SourceError& e) {
    std::cerr << argv[2] << ":" << lineno << ": " << e.what() << "\n";
    return 1;
  }
  std::vector<uint8_t>& bytes = out.bytes();
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  const DrawBox box = draw_compute_boxes(bytes.data(), size, draw::kHeaderSize, size);
  draw_put_box(bytes.data() + draw::kHeaderBox, box);
  std::ofstream file(argv[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) {
    std::cerr << argv[1] << ": cannot write\n";
    return 1;
  }
  return 0;
}
