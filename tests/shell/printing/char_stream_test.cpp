/*
 * Checks how text placed by column and line becomes the bytes of a printed page or text file. Puts
 * fill a page held by the stream, a flush turns that page into bytes in a buffer, and the buffer
 * goes to the writer given at opening, either when it fills or at the close. Errors travel the
 * same way, since the close takes the error so far and hands it back. The last test covers the
 * rounding of boxes to character cells.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/base/error.h"
#include "shell/printing/char_stream.h"

namespace QB_FILE_NS {

struct Put {
  int32_t column, line;
  uint8_t attribute;
  const char* text;
};

// The bytes of one page of `lines` lines after the puts.
std::string page(uint32_t type, int32_t lines, std::initializer_list<Put> puts, int32_t flush_lines = -1) {
  std::string out;
  std::unique_ptr<CharStream> s;
  EXPECT_TRUE(charstream_open(&s, lines, type, [&out](const char* b, size_t n) {
                out.append(b, n);
                return Err();
              }).ok());
  for (const Put& p : puts)
    EXPECT_TRUE(charstream_put(s.get(), p.column, p.line, p.attribute, p.text, std::strlen(p.text)).ok());
  // A negative flush_lines stands for the stream's own line count. The flush's error is handed to
  // the close, so one check covers both, and a short page reaches `out` only during that close.
  Err e = charstream_flush_page(s.get(), flush_lines < 0 ? lines : flush_lines);
  e = charstream_close(&s, std::move(e));
  EXPECT_TRUE(e.ok()) << e.text();
  return out;
}

TEST(CharStream, PagesAreWrittenTopLineFirst) {
  const uint32_t P = kCharStreamPrinter, T = kCharStreamText;
  // The expected bytes show a switch of attribute as 0x1b and one byte: 0x80 for plain, 0x81 with
  // bold, 0x84 with italic.
  const uint8_t B = kStreamPlain | kStreamBold, I = kStreamPlain | kStreamItalic;
  struct Case {
    const char* name;
    uint32_t type;
    int32_t lines;
    std::initializer_list<Put> puts;
    std::string want;
  };
  // A text file gets a line end for each line, but a printer page stops after its last line with
  // text, so a blank one is a lone form feed. Literals such as "\x1b\x81" "a" are split because a
  // hex escape would otherwise swallow the following letter as another digit.
  const Case cases[] = {
      {"blank page to a file", T, 3, {}, "\n\n\n"},
      {"blank page to a printer", P, 3, {}, "\f"},
      {"line 0 is the bottom", T, 3, {{0, 0, kStreamPlain, "low"}, {2, 2, kStreamPlain, "high"}}, "  high\n\nlow\n"},
      {"printer lines end CR LF, the page in a form feed", P, 3, {{0, 1, kStreamPlain, "mid"}}, "\r\nmid\f"},
      {"trailing spaces go", T, 1, {{0, 0, kStreamPlain, "a  "}}, "a\n"},
      {"a later put overwrites", T, 1, {{0, 0, kStreamPlain, "abcdef"}, {2, 0, kStreamPlain, "XY"}}, "abXYef\n"},
      {"negative columns count as 0", T, 1, {{-5, 0, kStreamPlain, "x"}}, "x\n"},
      {"lines outside the stream are dropped", T, 2, {{0, 2, kStreamPlain, "x"}, {0, -1, kStreamPlain, "y"}}, "\n\n"},
      {"bold then plain", P, 1, {{0, 0, B, "Bold"}, {5, 0, kStreamPlain, "plain"}},
       "\x1b\x81" "Bold \x1b\x80" "plain\f"},
      {"the page ends plain", P, 2, {{0, 1, I, "it"}}, "\x1b\x84" "it\x1b\x80\f"},
      {"attributes carry across lines", P, 2, {{0, 1, B, "a"}, {0, 0, B, "b"}}, "\x1b\x81" "a\r\nb\x1b\x80\f"},
      {"a space never switches", P, 1, {{0, 0, B, "a"}, {1, 0, kStreamPlain, " "}, {2, 0, B, "b"}},
       "\x1b\x81" "a b\x1b\x80\f"},
      {"Latin-1 goes out as UTF-8", T, 1, {{0, 0, kStreamPlain, "caf\xE9"}}, "caf\xC3\xA9\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(page(c.type, c.lines, c.puts), c.want) << c.name;
  // A page flushed with more lines than the stream holds: the extra ones
  // are blank.
  EXPECT_EQ(page(T, 1, {{0, 0, kStreamPlain, "x"}}, 3), "\n\nx\n");
}

TEST(CharStream, PlainTextHasNoEscapes) {
  const std::string out = page(kCharStreamPrinter, 4, {{0, 3, kStreamPlain, "title"}, {3, 1, kStreamPlain, "row"}});
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out, "title\r\n\r\n   row\f");
}

TEST(CharStream, TheBufferPassesOnWhenFullAndRefusesOversizedAsks) {
  std::string out;
  size_t calls = 0;
  std::unique_ptr<CharStream> s;
  ASSERT_TRUE(charstream_open(&s, 200, kCharStreamText, [&](const char* b, size_t n) {
                EXPECT_LE(n, kCharStreamBuffer);
                ++calls;
                out.append(b, n);
                return Err();
              }).ok());
  // 200 lines of 3000 characters: many buffers' worth.
  const std::string wide(3000, 'w');
  for (int32_t l = 0; l < 200; ++l) ASSERT_TRUE(charstream_put(s.get(), 0, l, kStreamPlain, wide.data(), wide.size()).ok());
  ASSERT_TRUE(charstream_flush_page(s.get(), 200).ok());
  char* at = nullptr;
  const Err over = charstream_reserve(s.get(), &at, kCharStreamBuffer + 1);
  ASSERT_TRUE(over.is_error());
  EXPECT_EQ(over.token(), std::string("ErBuffOv2"));
  EXPECT_TRUE(charstream_reserve(s.get(), &at, kCharStreamBuffer).ok());
  ASSERT_TRUE(charstream_close(&s, Err()).ok());
  EXPECT_EQ(s, nullptr);
  EXPECT_GT(calls, 100u);
  // Each line is 3000 characters and a newline, 600200 bytes in all; the reservations above add
  // nothing to the output.
  EXPECT_EQ(out.size(), 200u * 3001u);
  // A pending error keeps the rest of the buffer back.
  std::string kept;
  ASSERT_TRUE(charstream_open(&s, 1, kCharStreamText, [&](const char* b, size_t n) {
                kept.append(b, n);
                return Err();
              }).ok());
  ASSERT_TRUE(charstream_put(s.get(), 0, 0, kStreamPlain, "x", 1).ok());
  ASSERT_TRUE(charstream_flush_page(s.get(), 1).ok());
  // The error passed in comes back out. That `kept` is empty also shows that the flush had only
  // filled the buffer.
  EXPECT_TRUE(charstream_close(&s, err_make(0, "flex2")).is_error());
  EXPECT_EQ(kept, "");
}

// Words 0 and 2 are x, 1 and 3 are y. The results match adding half a cell (3600) to x, taking
// half a cell (7200) from y, and then cutting towards zero to a whole cell: x 3600 becomes 7200
// and -3601 becomes 0, while y -7200 becomes -14400 and 7200 becomes 0. A sum that saturates comes
// out as the limit itself, which is no multiple of the cell.
TEST(CharStream, BoxesSnapToTheCharacterGrid) {
  struct Case {
    int32_t in[4], out[4];
  } cases[] = {
      {{0, -232000, 200000, 0}, {0, -230400, 201600, 0}},
      {{3599, -7199, 3600, -7200}, {0, 0, 7200, -14400}},
      {{-3600, -21600, -3601, 7200}, {0, -28800, 0, 0}},
      // Sums past the 32-bit range saturate.
      {{INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN, -2147479200, 2147472000}},
  };
  for (const Case& c : cases) {
    int32_t box[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    box_snap_to_grid(box, 7200, 14400);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(box[i], c.out[i]) << c.in[0] << " " << c.in[1] << " word " << i;
  }
}

}  // namespace QB_FILE_NS
