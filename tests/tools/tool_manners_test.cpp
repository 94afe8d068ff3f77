// The command-line tools and the program, called as a person calls them
// from a terminal: --help lists one command a line, `help COMMAND` and
// `COMMAND --help` describe it, --version says the version, a wrong call
// exits 2 and says how to get help, and a command that works prints only
// its own output, with no warnings of the libraries beneath, even where
// the environment lacks XDG_RUNTIME_DIR (a login over ssh, a container).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "quillbase_version.h"

namespace QB_FILE_NS {

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The folder the calls run in, emptied first: their temporary folder too,
// so that a runtime folder a tool makes lands here.
std::string work_folder() {
  static const std::string folder = [] {
    const std::string f = std::string(QB_TEST_TMP) + "/tool_manners";
    EXPECT_EQ(std::system(("rm -rf '" + f + "' && mkdir -p '" + f + "'").c_str()), 0);
    return f;
  }();
  return folder;
}

// Runs `program arguments` with no display, no runtime folder and no
// platform chosen, as on a fresh machine's terminal; the settings and
// scratch folders are the work folder's own.
Outcome call(const std::string& program, const std::string& arguments) {
  const std::string dir = work_folder();
  const std::string command = "cd '" + dir + "' && env -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY " +
                              "-u QT_QPA_PLATFORM TMPDIR='" + dir + "' XDG_CONFIG_HOME='" + dir + "/config' " +
                              "XDG_CACHE_HOME='" + dir + "/cache' '" + program + "' " + arguments +
                              " >'" + dir + "/out.txt' 2>'" + dir + "/err.txt' </dev/null";
  const int raw = std::system(command.c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = read_file(dir + "/out.txt");
  o.err = read_file(dir + "/err.txt");
  return o;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Tool {
  std::string name, path;
  std::vector<std::string> commands;
};

const std::vector<Tool>& tools() {
  static const std::vector<Tool> all = {
      {"qbtool", QB_QBTOOL,
       {"new", "info", "check", "recover", "compact", "dump", "catalogue", "tables", "passwords", "records",
        "compile", "eval", "sql", "text", "import", "export", "merge", "batch"}},
      {"qbrender", QB_QBRENDER, {"check", "draw", "sprites", "borders", "film", "shapes", "layout"}},
      {"qbgraph", QB_QBGRAPH, {"check", "rewrite", "draw"}},
  };
  return all;
}

TEST(ToolManners, HelpListsEveryCommandOnALineOfItsOwn) {
  for (const Tool& tool : tools()) {
    SCOPED_TRACE(tool.name);
    for (const char* asked : {"--help", "-h", "help"}) {
      const Outcome o = call(tool.path, asked);
      EXPECT_EQ(o.status, 0) << asked;
      EXPECT_EQ(o.err, "") << asked;
      const std::vector<std::string> lines = lines_of(o.out);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0].rfind(tool.name + ": ", 0), 0u) << lines[0];
      for (const std::string& line : lines) EXPECT_LT(line.size(), 80u) << line;
      for (const std::string& command : tool.commands) {
        int found = 0;
        for (const std::string& line : lines)
          if (line.rfind("  " + command + " ", 0) == 0) ++found;
        EXPECT_EQ(found, 1) << command;
      }
    }
  }
}

TEST(ToolManners, EachCommandDescribesItselfBothWays) {
  for (const Tool& tool : tools()) {
    for (const std::string& command : tool.commands) {
      SCOPED_TRACE(tool.name + " " + command);
      const Outcome asked = call(tool.path, "help " + command);
      const Outcome flagged = call(tool.path, command + " --help");
      EXPECT_EQ(asked.status, 0);
      EXPECT_EQ(asked.err, "");
      EXPECT_EQ(asked.out.rfind("Usage: " + tool.name + " " + command, 0), 0u) << asked.out;
      EXPECT_GT(lines_of(asked.out).size(), 3u) << "a description beyond the usage line";
      EXPECT_EQ(flagged.status, 0);
      EXPECT_EQ(flagged.out, asked.out);
    }
  }
}

TEST(ToolManners, VersionsAndWrongCalls) {
  for (const Tool& tool : tools()) {
    SCOPED_TRACE(tool.name);
    Outcome o = call(tool.path, "--version");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, tool.name + " (Quillbase) " + QB_VERSION_TEXT + "\n");
    EXPECT_EQ(o.err, "");
    // Nothing to do: the listing, on standard error, and status 2.
    o = call(tool.path, "");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("Commands:"), std::string::npos);
    struct Case {
      std::string arguments, said;
    };
    const std::vector<Case> wrong = {
        {"frobnicate", tool.name + ": no command 'frobnicate'\nTry '" + tool.name + " --help'.\n"},
        {"--frobnicate", tool.name + ": unknown option '--frobnicate'\nTry '" + tool.name + " --help'.\n"},
        {"help frobnicate", tool.name + ": no command 'frobnicate'\nTry '" + tool.name + " --help'.\n"},
        {tool.commands[0], ""},  // every tool's first command wants a file
    };
    for (const Case& c : wrong) {
      o = call(tool.path, c.arguments);
      EXPECT_EQ(o.status, 2) << c.arguments;
      EXPECT_EQ(o.out, "") << c.arguments;
      if (!c.said.empty()) {
        EXPECT_EQ(o.err, c.said);
      } else {
        EXPECT_NE(o.err.find("Usage: " + tool.name + " " + c.arguments), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("Try '" + tool.name + " help " + c.arguments + "'."), std::string::npos) << o.err;
      }
    }
  }
}

// Commands that reach the window system's fonts and images, where its
// warnings would show, print their own output and nothing else.
TEST(ToolManners, WorkingCommandsPrintNoStrayWarnings) {
  const std::string dir = work_folder();
  std::ofstream(dir + "/people.csv") << "Name,Age\nAda,36\nAlan,41\n";
  struct Case {
    std::string program, arguments, out;
  };
  const std::vector<Case> cases = {
      {QB_QBTOOL, "eval '2 * 21'", "42\n"},
      {QB_QBTOOL, "import people.csv people.qb1", "2 records, 2 fields\n"},
      {QB_QBTOOL, "records people.qb1 people", "ID\tName\tAge\n1\tAda\t36\n2\tAlan\t41\n"},
      {QB_QBTOOL, "export people.qb1 people again.csv", "2 records\n"},
      {QB_QBRENDER, std::string("layout '") + QB_DEFAULT_DATABASE + "' layout.png", ""},
      {QB_QBGRAPH, std::string("draw '") + QB_TEST_FIXTURES + "/../graphs/fixtures/charts.gr1' chart.png", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = call(c.program, c.arguments);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    if (!c.out.empty()) {
      EXPECT_EQ(o.out, c.out);
    }
  }
  EXPECT_NE(read_file(dir + "/again.csv").find("Ada"), std::string::npos);
  struct stat st{};
  EXPECT_EQ(::stat((dir + "/layout.png").c_str(), &st), 0);
  EXPECT_EQ(::stat((dir + "/chart.png").c_str(), &st), 0);
}

// An INSERT, UPDATE or DELETE through `qbtool sql` that finds no record to
// add, change or delete says so on standard error, and still succeeds; one
// that changes records prints nothing, as before.
TEST(ToolManners, AnActionThatChangesNoRecordSaysSo) {
  const std::string dir = work_folder();
  std::ofstream(dir + "/shops.csv") << "Shop,Town\nAcme,Ely\nBest,York\n";
  ASSERT_EQ(call(QB_QBTOOL, "import shops.csv shops.qb1").status, 0);
  struct Case {
    std::string statement, err;
  };
  const std::vector<Case> cases = {
      {"UPDATE shops SET Town = 'Hull' WHERE Town = 'Nowhere'", "qbtool: Records changed: 0\n"},
      {"DELETE FROM shops WHERE Shop = 'Nobody'", "qbtool: Records deleted: 0\n"},
      {"INSERT INTO shops (Shop, Town) SELECT Shop, Town FROM shops WHERE Town = 'Nowhere'",
       "qbtool: Records added: 0\n"},
      {"UPDATE shops SET Town = 'Hull' WHERE Town = 'Ely'", ""},
      {"DELETE FROM shops WHERE Shop = 'Best'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const Outcome o = call(QB_QBTOOL, "sql shops.qb1 \"" + c.statement + "\"");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
  const Outcome left = call(QB_QBTOOL, "records shops.qb1 shops");
  EXPECT_EQ(left.out, "ID\tShop\tTown\n1\tAcme\tHull\n");
}

// A tool reads the user's settings but never writes them: a settings file
// that lacks the sections the program fills in on first use is left byte
// for byte, and where there is none, none is made.
TEST(ToolManners, ToolsWriteNoSettings) {
  const std::string dir = work_folder();
  std::ofstream(dir + "/towns.csv") << "Town,Size\nEly,3\n";
  const std::vector<std::pair<std::string, std::string>> calls = {
      {QB_QBTOOL, "import towns.csv towns.qb1"},
      {QB_QBTOOL, "records towns.qb1 towns"},
      {QB_QBTOOL, "sql towns.qb1 'SELECT Town FROM towns'"},
      {QB_QBTOOL, "export towns.qb1 towns towns-again.csv"},
      {QB_QBRENDER, std::string("layout '") + QB_DEFAULT_DATABASE + "' towns.png"},
  };
  const std::string settings = dir + "/config/Quillbase/Quillbase.ini";
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "a settings file of the user's" : "no settings file");
    ASSERT_EQ(std::system(("rm -rf '" + dir + "/config' '" + dir + "/towns.qb1'").c_str()), 0);
    const std::string before = "[Choices]\nkept=as the user wrote it\n";
    if (existing) {
      ASSERT_EQ(std::system(("mkdir -p '" + dir + "/config/Quillbase'").c_str()), 0);
      std::ofstream(settings) << before;
    }
    for (const auto& [program, arguments] : calls) {
      const Outcome o = call(program, arguments);
      EXPECT_EQ(o.status, 0) << arguments << ": " << o.err;
    }
    struct stat st{};
    if (existing) {
      EXPECT_EQ(read_file(settings), before);
    } else {
      EXPECT_NE(::stat(settings.c_str(), &st), 0) << read_file(settings);
    }
  }
}

// The program answers --help and --version on the terminal without a
// display, and refuses an option it does not know before any window opens.
TEST(ProgramManners, HelpVersionAndUnknownOptions) {
  Outcome o = call(QB_QUILLBASE, "--help");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.rfind("Usage: quillbase", 0), 0u) << o.out;
  for (const char* option : {"--print", "--help", "--version"})
    EXPECT_NE(o.out.find(option), std::string::npos) << option;
  o = call(QB_QUILLBASE, "--version");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, std::string("quillbase (Quillbase) ") + QB_VERSION_TEXT + "\n");
  EXPECT_EQ(o.err, "");
  o = call(QB_QUILLBASE, "--frobnicate");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "quillbase: unknown option '--frobnicate'\nTry 'quillbase --help'.\n");
}

}  // namespace QB_FILE_NS
