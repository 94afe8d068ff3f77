// The runtime library's reach outside the interpreter: commands through a
// recording program runner (Oscli and its expression form, refused outside
// scripts), Play, the file values relative to the database, the frames of
// the script's window, and the graphic transforms.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../storage/cursor_support.h"
#include "support/recording_script_host.h"
#include "host/base/bytes.h"
#include "language/scripts/shell_commands.h"
#include "platform/program_runner.h"
#include "run_support.h"
#include "support/test_dir.h"

using runtest::RunFixture;

namespace QB_FILE_NS {

// Records what would have been run, and writes the output file a command
// is told to make.
class Recorder : public ProgramRunner {
 public:
  // Each run becomes one line, a bar before each argument: program a with arguments b and c in /d
  // reads "a|b|c in /d", plus " waiting" if the caller waits. The callback is never called.
  int run(const ProgramStart& start, const std::function<bool()>&) override {
    std::string line = start.program;
    for (const std::string& a : start.arguments) line += "|" + a;
    line += " in " + start.folder + (start.wait ? " waiting" : "");
    runs.push_back(line);
    if (!output_path.empty()) std::ofstream(output_path, std::ios::binary) << output;
    // The run is already recorded here, so a program reported as missing still leaves its line in
    // runs.
    return missing ? ENOENT : 0;
  }
  int open_document(const std::string& path, const std::string& folder) override {
    documents.push_back(path + " in " + folder);
    return 0;
  }
  std::vector<std::string> runs, documents;
  std::string output_path, output;
  bool missing = false;
};

// Scripts run through run() against window_ and the database; formulas that need the database's
// folder go through eval_in_database(). Both reach the recorder instead of starting real programs.
class RuntimeCommands : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    // The runner is shared by the whole process, so the one it replaces is kept for TearDown to
    // put back.
    before_ = program_runner_set(&recorder_);
    db_.link.name = dir_.path("people.qb1");
    context_.window = &window_;
    context_.database = db_.catalogue;
  }
  void TearDown() override {
    // Must happen before the fixture goes: recorder_ is a member, and the process would otherwise
    // keep a pointer to a destroyed runner.
    program_runner_set(before_);
    RunFixture::TearDown();
  }
  // A script run in the window over the database.
  std::string run(const std::string& body) {
    // Only the window's calls start afresh with each script; the recorder's runs and documents add
    // up over a test.
    window_.calls.clear();
    return run_script(("On ClickLeft\n" + body).c_str(), &context_);
  }
  // A formula whose code belongs to the database, so that its file names
  // are relative to the database's folder.
  std::string eval_in_database(const char* text) {
    CodeBlock* block = nullptr;
    FormulaCompile r;
    r.table = table_;
    r.text = text;
    r.block = &block;
    Err e = expr_compile_formula(r);
    if (e) return "compile: " + runtest::error_text(e);
    // Set between compiling and running: file names are resolved when the code runs, and the
    // compile was given only the table.
    block->database = db_.catalogue;
    FieldType type = 0;
    TypedValue value;
    e = vm_run(block, nullptr, nullptr, record_, 0, &type, &value);
    std::string out = e ? runtest::error_text(e) : runtest::describe(type, value);
    // The content type is added only to a file or graphic that has bytes, so an empty result reads
    // plainly "null F" or "null G".
    if (!e && (type == kTypeFile || type == kTypeGraphic) && value.text.length > 0)
      out += " type " + std::to_string(value.text.content_type);
    code_list_free(&block, Err()).ignore();
    return out;
  }

  // The folder of the database's file, as commands run in it.
  std::string folder() const {
    // The path of an empty name ends in a separator, which is cut off because the recorded folders
    // have none.
    const std::string f = dir_.path("");
    return f.substr(0, f.size() - 1);
  }

  TestDir dir_{"runtime_commands"};
  cursortest::MemCatalogue db_;
  Recorder recorder_;
  ProgramRunner* before_ = nullptr;
  DocumentWindow window_;
  ScriptContext context_;
};

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}


TEST(ShellCommands, TheCommandSplitsAtSpacesOutsideQuotes) {
  std::string program;
  std::vector<std::string> parameters;
  // The quotes are dropped, the space inside them is kept, and the two spaces before d make no
  // empty parameter.
  shell_split_command("\"my prog\" -a \"b c\"  d", &program, &parameters);
  EXPECT_EQ(program, "my prog");
  EXPECT_EQ(parameters, (std::vector<std::string>{"-a", "b c", "d"}));
}

TEST_F(RuntimeCommands, OscliRunsTheProgramInTheDatabasesFolder) {
  // The script's single byte E9 must reach the runner as the UTF-8 pair C3 A9. The missing "
  // waiting" in the expected line shows that the statement form does not wait.
  EXPECT_EQ(run("  Oscli(\"convert in.gif -resize 50% caf\xe9.png\")\n"), "");
  ASSERT_EQ(recorder_.runs.size(), 1u);
  EXPECT_EQ(recorder_.runs[0], "convert|in.gif|-resize|50%|caf\xc3\xa9.png in " + folder());
  // A name that is no program is opened as a document.
  recorder_.missing = true;
  EXPECT_EQ(run("  Oscli(\"notes.txt\")\n"), "");
  EXPECT_EQ(recorder_.documents, (std::vector<std::string>{"notes.txt in " + folder()}));
}

TEST_F(RuntimeCommands, TheExpressionFormWaitsAndReadsItsOutputFile) {
  recorder_.output_path = dir_.path("out.txt");
  recorder_.output = "line one\r\nline\ttwo\x01\n";
  // The leading backslash places out.txt in the database's folder. ChooseMenu is there only to
  // make the text returned by Oscli visible in the window's calls.
  EXPECT_EQ(run("  ChooseMenu \"out\", Oscli(\"lister\", \"\\out.txt\")\n"), "");
  EXPECT_EQ(recorder_.runs, (std::vector<std::string>{"lister in " + folder() + " waiting"}));
  // The carriage return is gone, while the tab and the byte 01 have each become a space, hence the
  // space before the last newline.
  EXPECT_EQ(window_.calls, (std::vector<std::string>{"menu_choose out,line one\nline two \n"}));
  // No output file named: an empty text.
  EXPECT_EQ(run("  ChooseMenu \"out\", Oscli(\"lister\", \"\")\n"), "");
  EXPECT_EQ(window_.calls, (std::vector<std::string>{"menu_choose out,"}));
}

TEST_F(RuntimeCommands, CommandsAreRefusedOutsideScriptsAndWhenTooLong) {
  recorder_.runs.clear();
  EXPECT_EQ(eval("Oscli(\"rm -rf x\", \"\")"),
            "A function was called in an invalid context (eg. CurrentRecSet called from a field's formula)");
  // 5 + 251 makes 256 characters. This shows that such a length is refused, not where the limit
  // lies.
  const std::string command = "echo " + std::string(251, 'x');
  EXPECT_EQ(run("  Oscli(\"" + command + "\")\n"), "Buffer overflow");
  EXPECT_TRUE(recorder_.runs.empty()) << "nothing of a cut command runs";
  // Without a database there is no folder to run in.
  context_.database = nullptr;
  EXPECT_EQ(run("  Oscli(\"true\")\n"), "CurrentDB cannot be used in this context");
}

TEST_F(RuntimeCommands, PlayOpensAFileThatIsThere) {
  std::ofstream(dir_.path("song.mid")) << "MThd";
  EXPECT_EQ(run("  Play \"\\song.mid\"\n"), "");
  EXPECT_EQ(recorder_.documents, (std::vector<std::string>{dir_.path("song.mid") + " in " + folder()}));
  // Unlike FileData, which gives a null for a missing file, Play stops the script with an error.
  EXPECT_EQ(run("  Play \"gone.mid\"\n"), "File 'gone.mid' not found");
  EXPECT_EQ(run("  Play \"\"\n"), "");
}

TEST_F(RuntimeCommands, FileValuesAreRelativeToTheDatabase) {
  std::ofstream(dir_.path("data.csv"), std::ios::binary) << "a,b\r\nc,\xc3\xa9\r\n";
  // The text is converted on reading: CR LF becomes a single newline and the UTF-8 pair C3 A9
  // becomes the byte E9.
  EXPECT_EQ(eval_in_database("FileData(\"\\data.csv\")"), "F:a,b\nc,\xe9\n type 3582");
  EXPECT_EQ(eval_in_database("FileData(\"\\missing.csv\")"), "null F");
  // A link holds the full path instead of the contents; FileName turns it back into the form
  // relative to the database.
  EXPECT_EQ(eval_in_database("FileLink(\"\\data.csv\")"), "F:" + dir_.path("data.csv") + " type 274310");
  EXPECT_EQ(eval_in_database("FileName(FileLink(\"\\data.csv\"))"), "T:\\data.csv");
  // A plain text is not a file value, so it has no file name to give.
  EXPECT_EQ(eval_in_database("FileName(\"data.csv\")"), "null T");
  EXPECT_EQ(eval_in_database("FileData(\"\")"), "null F");
}

TEST_F(RuntimeCommands, FramesOfTheWindow) {
  window_.frames.emplace_back("Out", std::make_unique<LayoutFrame>());
  const LayoutFrame& out = *window_.frames[0].second;
  // The frame is called "Out" and Print finds it as "out", so names match without regard to case.
  // Input then reads back what Print wrote.
  EXPECT_EQ(run("  Print(\"out\", \"hello\")\n  SetCaret(\"Out\", 2)\n  ChooseMenu \"in\", Input(\"Out\")\n"), "");
  EXPECT_EQ(out.text, "hello");
  EXPECT_EQ(out.caret[0], 2);
  EXPECT_EQ(window_.calls, (std::vector<std::string>{"menu_choose in,hello"}));
  EXPECT_EQ(run("  Cls(\"Out\")\n"), "");
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(run("  Cls(\"Nope\")\n"), "Can't find the frame 'Nope'");
  EXPECT_EQ(run_script("On ClickLeft\n  Cls(\"Out\")\n"),
            "A function was called in an invalid context (eg. CurrentRecSet called from a field's formula)");
}

// A Draw file of one path: a move and two lines.
std::string draw_file() {
  // 40 bytes of file header and one path object of 80 make the 120. The path's elements start at
  // byte 80: the move has its x at 84, the lines theirs at 96 and 108, and a zero word at 116 ends
  // them. The tests below rely on these offsets.
  std::string d(120, '\0');
  auto put = [&](size_t at, uint32_t v) { put_le32(reinterpret_cast<uint8_t*>(d.data()) + at, v); };
  std::memcpy(d.data(), "Draw", 4);
  put(4, 201);
  // Exactly 12 bytes, padded with spaces and without a terminator, fill the space up to the
  // bounding box at 24.
  std::memcpy(d.data() + 12, "Test        ", 12);
  put(24, 0), put(28, 0), put(32, 25600), put(36, 25600);
  put(40, 2), put(44, 80);
  put(48, 0), put(52, 0), put(56, 25600), put(60, 25600);
  put(64, 0xFFFFFFFF), put(68, 0), put(72, 0), put(76, 0);
  put(80, 2), put(84, 0), put(88, 0);
  put(92, 8), put(96, 25600), put(100, 0);
  put(104, 8), put(108, 25600), put(112, 25600);
  put(116, 0);
  return d;
}

TEST_F(RuntimeCommands, GraphicTransforms) {
  const std::string draw = draw_file();
  TypedValue pic;
  value_init_text(&pic);
  ASSERT_FALSE(value_append_memory(&pic, draw.data(), static_cast<long>(draw.size())));
  pic.text.content_type = 0xAFF;
  put("Pic", &pic);
  ASSERT_FALSE(value_free_text(&pic, Err()));
  // Rotation by 0 about any point keeps the path where it was.
  const std::string rotated = eval("Rotate('Pic', 0, 123, 456)");
  // The description puts "G:" before the bytes, so byte n of the file is at n + 2 in the string.
  ASSERT_EQ(rotated.size(), 2 + draw.size());
  // Only the path elements are compared; the header and the bounding boxes before byte 80 are left
  // out.
  EXPECT_EQ(rotated.substr(2 + 80), draw.substr(80));
  // A shift moves every point by the Draw units of its OS units.
  const std::string shifted = eval("Shift('Pic', 1, 0)");
  ASSERT_EQ(shifted.size(), 2 + draw.size());
  // One OS unit is 256 Draw units, so the move's x goes from 0 to 256 and the first line's from
  // 25600 to 25856.
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(shifted.data()) + 2 + 84), 256u);
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(shifted.data()) + 2 + 96), 25600u + 256);
  // One null argument makes the whole result null, even though the scale factors are given.
  EXPECT_EQ(eval("Scale('Pic', 2, 2, 0, Null)"), "null G");
  // A sprite is not transformed.
  TypedValue sprite;
  value_init_text(&sprite);
  ASSERT_FALSE(value_append_memory(&sprite, "sprite bytes", 12));
  sprite.text.content_type = 0xFF9;
  put("Pic", &sprite);
  ASSERT_FALSE(value_free_text(&sprite, Err()));
  EXPECT_EQ(eval("Shift('Pic', 10, 10)"), "G:sprite bytes");
  EXPECT_EQ(eval("Matrix('Pic', 1, 0, 0, 1, 5, 5)"), "G:sprite bytes");
}

TEST(QbtoolEval, DateFunctions) {
  const std::string out = ::testing::TempDir() + "/qbtool_eval_dates.txt";
  // The second command runs only if the first succeeds, and appends to its output, so a zero
  // status covers both.
  const std::string command = std::string(QB_QBTOOL) + " eval \"WeekNo(Date(2000, 1, 1))\" > " + out + " && " +
                              QB_QBTOOL + " eval \"Age(Date(2001, 3, 15), Date(2001, 1, 20))\" >> " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  // 1 January 2000 was a Saturday and counts in week 52 of the year before. From 20 January to 20
  // February is 1 month, then 8 days to the 28th and 15 in March make 23.
  EXPECT_EQ(file_text(out), "52\n1 month 23 days\n");
}

}  // namespace QB_FILE_NS
