/*
 * Checks the natcall script interpreter at two levels: in process, through the Natcall fixture,
 * and as the built program, started through a shell. The fixture hands script lines to run_script
 * and compares status, listing and error text with literal expectations, then looks at the drive
 * from the host side. The NatcallTool tests write a machine file into a temporary directory, name
 * it in PC_MACHINE and compare the combined output of the command. One expected listing,
 * kFilesRound, serves both tests that run the example script, so a change to that example has to
 * be made there too.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "natlib/natives.h"
#include "tests/natlib/core/drive_fixture.h"
#include "tools/natcall/interpreter.h"

namespace {

// A call nested `depth` calls deep: TRIMLEN(TRIMLEN(...(1)...)).
std::string nested(int depth) {
  // The innermost 1 counts as a level of its own, so the result is depth + 1 deep: nested(2) gives
  // TRIMLEN(TRIMLEN(1)), three levels.
  std::string s = "1";
  for (int i = 0; i < depth; ++i)
    s = "TRIMLEN(" + s + ")";
  return s;
}

// A machine whose drive C: is a fresh temporary directory.
class Natcall : public natlib_test::DriveTest {
 protected:
  // Both streams are emptied first, so what a test compares afterwards comes from its latest run
  // alone.
  int run(const std::vector<std::string>& lines) {
    out_.str("");
    err_.str("");
    return natcall::run_script(lines, natlib::natives(), out_, err_);
  }

  std::ostringstream out_, err_;
};

TEST_F(Natcall, AScriptOpensReadsWritesCopiesAndErasesFiles) {
  ASSERT_EQ(run({
                "* a whole round of the file functions",
                "h := FCREATE(\"C:\\QELOUT.ASC\")",
                "FWRITE(h, X\"41004243\")          // NUL bytes go through",
                "FCLOSE(h)",
                "FCOPY(\"C:\\QELOUT.ASC\", 'C:\\COPY.ASC')",
                "h := FOPEN(\"C:\\COPY.ASC\", 0)",
                "buf := SPACE(6)",
                "FREAD(h, @buf, 10)",
                "FCLOSE(h)",
                "FERASE(\"C:\\QELOUT.ASC\")",
                "ISFILE(\"C:\\QELOUT.ASC\")",
                "FERROR()",
            }),
            0)
      << err_.str();
  // DOS keeps handles 0 to 4 for its standard devices, so the first file opened gets 5, and gets
  // it again once the earlier one is closed. The FREAD asks for 10 bytes of a 4-byte file: the 4
  // bytes replace the start of the 6-space buffer and two spaces (20 20) stay behind. The line
  // starting with a star and the trailing // remark leave no trace in the listing.
  EXPECT_EQ(out_.str(),
            "h := FCREATE(\"C:\\QELOUT.ASC\")  =>  5\n"
            "FWRITE(h, X\"41004243\")  =>  4\n"
            "FCLOSE(h)  =>  .T.\n"
            "FCOPY(\"C:\\QELOUT.ASC\", 'C:\\COPY.ASC')  =>  4\n"
            "h := FOPEN(\"C:\\COPY.ASC\", 0)  =>  5\n"
            "buf := SPACE(6)  =>  \"      \" (6)\n"
            "FREAD(h, @buf, 10)  =>  4\n"
            "    @BUF = X\"410042432020\" (6)\n"
            "FCLOSE(h)  =>  .T.\n"
            "FERASE(\"C:\\QELOUT.ASC\")  =>  .T.\n"
            "ISFILE(\"C:\\QELOUT.ASC\")  =>  .F.\n"
            "FERROR()  =>  0\n");
  EXPECT_FALSE(exists("QELOUT.ASC"));
  // The length is given because a string built from the literal alone would end at the NUL and
  // hold just "A".
  EXPECT_EQ(read_host("COPY.ASC"), std::string("A\0BC", 4));
}

TEST_F(Natcall, ValuesOfEveryKindReachTheNative) {
  // The arguments cover both quote styles, negative numbers, NIL, a date, a logical, a variable,
  // and a last argument left empty after a comma.
  ASSERT_EQ(run({"STRCENTER('ab', 6, \"*\")", "ISNUM(\"-1.5\", 0)", "TRIMLEN(\"a  \")",
                 "ISSTATE(NIL)", "LEADCHAR(\"  7\", \"0\",)", "ENCRYPT(D\"2026-12-21\")",
                 "ISSPACE(.T.)", "x := -2.5", "TRIMLEN(x)"}),
            0)
      << err_.str();
  EXPECT_EQ(out_.str(),
            "STRCENTER('ab', 6, \"*\")  =>  \"**ab**\" (6)\n"
            "ISNUM(\"-1.5\", 0)  =>  .T.\n"
            "TRIMLEN(\"a  \")  =>  1\n"
            "ISSTATE(NIL)  =>  .F.\n"
            "LEADCHAR(\"  7\", \"0\",)  =>  \"007\" (3)\n"
            "ENCRYPT(D\"2026-12-21\")  =>  \"\" (0)\n"
            "ISSPACE(.T.)  =>  .F.\n"
            "x := -2.5  =>  -2.5\n"
            "TRIMLEN(x)  =>  0\n");
  ASSERT_EQ(run({nested(63)}), 0) << err_.str();  // 63 calls and their value: 64 deep
}

struct BadScript {
  std::vector<std::string> lines;
  // The error text without the "natcall: " prefix and the newline, which the loop adds.
  const char* message;
};

TEST_F(Natcall, BadInputNamesLineAndColumnAndNothingRuns) {
  // Each script opens with a valid FCREATE, so a missing A.TXT shows that the later error was
  // found before the first call was made. Lines and columns count from 1, and blank lines count.
  // An error at the end of a line points one past it: ISNUM("1" has 9 characters, hence column 10.
  // In the last case each TRIMLEN( takes 8 characters, so level 65 starts at 64 * 8 + 1 = 513.
  const BadScript cases[] = {
      {{"FCREATE(\"C:\\A.TXT\")", "NOSUCH(1)"}, "line 2, column 1: no native is named NOSUCH"},
      {{"FCREATE(\"C:\\A.TXT\")", "", "ISNUM(\"1\""}, "line 3, column 10: expected ')'"},
      {{"FCREATE(\"C:\\A.TXT\")", "FREAD(1, @buf, 2)"},
       "line 2, column 11: variable buf has no value"},
      {{"FCREATE(\"C:\\A.TXT\")", "TRIMLEN(\"open"},
       "line 2, column 9: the text has no closing quote"},
      {{"FCREATE(\"C:\\A.TXT\")", "ENCRYPT(X\"4G\")"},
       "line 2, column 9: a hex text holds only the digits 0-9 and A-F"},
      {{"FCREATE(\"C:\\A.TXT\")", "ISNUM(1) 2"}, "line 2, column 10: unexpected '2'"},
      {{"FCREATE(\"C:\\A.TXT\")", "ISNUM(.X.)"}, "line 2, column 7: expected .T. or .F."},
      {{"FCREATE(\"C:\\A.TXT\")", "TRIMLEN(-" + std::string(400, '9') + ")"},
       "line 2, column 9: the number is too large"},
      {{"FCREATE(\"C:\\A.TXT\")", nested(65)}, "line 2, column 513: nested more than 64 deep"},
  };
  for (const BadScript& c : cases) {
    EXPECT_EQ(run(c.lines), 2);
    EXPECT_EQ(err_.str(), std::string("natcall: ") + c.message + "\n");
    EXPECT_EQ(out_.str(), "");
    // The cases share one drive, so a file made by one of them would fail the later ones as well.
    EXPECT_FALSE(exists("A.TXT"));
  }
}

// Under ctest the build directory is given; run by hand, it is found from
// this test's own place in it.
std::string binary_dir() {
  const char* given = std::getenv("STATION_BINARY_DIR");
  // The first parent_path drops the program's file name and the other three climb directories:
  // /b/tests/tools/natcall/prog gives /b.
  return given ? given
               : std::filesystem::read_symlink("/proc/self/exe")
                     .parent_path()
                     .parent_path()
                     .parent_path()
                     .parent_path()
                     .string();
}

std::string source_dir() {
  const char* given = std::getenv("STATION_SOURCE_DIR");
  // Three steps up from tools/natcall/examples. A trailing slash in NATCALL_EXAMPLES would use up
  // one step and give the wrong directory.
  return given ? given
               : std::filesystem::path(NATCALL_EXAMPLES)
                     .parent_path()
                     .parent_path()
                     .parent_path()
                     .string();
}

std::string read_text(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so a caller's search in it finds
  // nothing and its check fails.
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A shell command's standard output and error, and its exit status.
std::string shell(const std::string& command, int* status) {
  // The redirection binds to the last command of the line: in "cd X && tool" it is the tool's
  // error output that joins the result.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  char buf[256];
  // Reads until end of file, before pclose waits for the command to end.
  while (size_t n = fread(buf, 1, sizeof buf, p))
    out.append(buf, n);
  *status = WEXITSTATUS(pclose(p));
  return out;
}

// What tools/natcall/examples/files.nat shows, run on a drive of its own.
const char* const kFilesRound =
    "h := FCREATE(\"C:\\QELOUT.ASC\")  =>  5\n"
    "FWRITE(h, \"APPLICATION 1\")  =>  13\n"
    "FWRITE(h, X\"0D0A\")  =>  2\n"
    "FWRITE(h, \"APPLICATION 2\")  =>  13\n"
    "FCLOSE(h)  =>  .T.\n"
    "FCOPY(\"C:\\QELOUT.ASC\", \"C:\\QELOUT.BAK\")  =>  28\n"
    "h := FOPEN(\"C:\\QELOUT.BAK\", 0)  =>  5\n"
    "FREADLINE(h)  =>  \"APPLICATION 1\" (13)\n"
    "FREADLINE(h)  =>  \"APPLICATION 2\" (13)\n"
    "FEOF(h)  =>  .T.\n"
    "FSEEK(h, 12)  =>  12\n"
    "buf := SPACE(3)  =>  \"   \" (3)\n"
    "FREAD(h, @buf, 3)  =>  3\n"
    "    @BUF = X\"310D0A\" (3)\n"
    "FCLOSE(h)  =>  .T.\n"
    "FERASE(\"C:\\QELOUT.ASC\")  =>  .T.\n"
    "ISFILE(\"C:\\QELOUT.ASC;C:\\QELOUT.BAK\")  =>  .F.\n"
    "FERROR()  =>  0\n"
    "FERASE(\"C:\\QELOUT.BAK\")  =>  .T.\n"
    "ISFILE(\"C:\\QELOUT.*\")  =>  .F.\n";

// The tool itself, as a person runs it: a machine file, a drive, calls as
// arguments and from a script file.
TEST(NatcallTool, RunsCallsOnTheMachineThatPcMachineNames) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/natcall_tool_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = tmpl;
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool starts.
  std::ofstream(root + "/pc.machine") << "[clock]\nmode = virtual\n[dos]\nC = " << root << "\n";
  // The fourth line breaks off after TRIMLEN(, which is 8 characters, so the error below is at
  // column 9. The three good lines before it must not run.
  std::ofstream(root + "/script.nc") << "h := FCREATE(\"C:\\NOTE.TXT\")\nFWRITE(h, \"hi\")\n"
                                     << "FCLOSE(h)\nTRIMLEN(\n";
  std::string tool = binary_dir() + "/tools/natcall/natcall";
  // The cd lets "-f script.nc" be a relative name; the assignment in front of the tool holds for
  // that one command.
  std::string env = "cd " + root + " && PC_MACHINE=" + root + "/pc.machine ";
  auto run = [&](const std::string& args, int* status) {
    return shell(env + tool + " " + args, status);
  };
  int status = -1;
  EXPECT_EQ(run("'TRIMLEN(\"ab  \")' 'ISSTATE(\"ny\")'", &status),
            "TRIMLEN(\"ab  \")  =>  2\nISSTATE(\"ny\")  =>  .T.\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run("-f script.nc", &status), "natcall: line 4, column 9: expected a value\n");
  EXPECT_EQ(status, 2);
  EXPECT_FALSE(std::filesystem::exists(root + "/NOTE.TXT"));

  // The example round of the file functions, on the temporary drive.
  EXPECT_EQ(run("-f " NATCALL_EXAMPLES "/files.nat", &status), kFilesRound);
  EXPECT_EQ(status, 0);
  // C: is mapped to root, and the example erases both of its files itself.
  for (const char* left : {"/QELOUT.ASC", "/QELOUT.BAK"})
    EXPECT_FALSE(std::filesystem::exists(root + left)) << left;
  std::filesystem::remove_all(root);
}

// The example run as the lines at its top say, from the repository (with a
// spare directory of the test's own and this build's natcall), and the
// README giving the same lines.
TEST(NatcallTool, TheFilesExampleRunsAsItsOwnLinesSay) {
  std::string how;
  std::ifstream in(NATCALL_EXAMPLES "/files.nat");
  // Takes just the lines that start with a star and three spaces, and cuts those four characters
  // off.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("*   ", 0) == 0) how += line.substr(4) + "\n";
  // Without this count, an example with no such lines would pass the README loop without checking
  // anything.
  ASSERT_EQ(std::count(how.begin(), how.end(), '\n'), 3) << how;
  const std::string readme = read_text(source_dir() + "/README.md");
  std::istringstream lines(how);
  for (std::string line; std::getline(lines, line);)
    EXPECT_NE(readme.find("    " + line + "\n"), std::string::npos)
        << "not in the README: " << line;

  char tmpl[] = "/tmp/natcall_spare_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string spare = tmpl;
  auto replace_all = [](std::string text, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text. The build directory's path may itself contain
    // "build/test/", and searching from the same place again would then never end.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
    return text;
  };
  // Names that merely begin with /tmp/spare move too: /tmp/spare.machine becomes the spare path
  // with .machine added, which is removed at the end.
  std::string script = replace_all(how, "/tmp/spare", spare);
  script = replace_all(script, "build/test/", binary_dir() + "/");
  // With set -e the first failing command ends the script and gives its status; otherwise only the
  // last one's would count. The script lies beside the spare directory, not in it, so that the
  // directory can be checked for emptiness.
  std::ofstream(spare + ".sh") << "set -e\n" << script;
  int status = -1;
  EXPECT_EQ(shell("cd " + source_dir() + " && bash " + spare + ".sh", &status), kFilesRound);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::is_empty(spare));
  std::filesystem::remove_all(spare);
  std::filesystem::remove(spare + ".sh");
  std::filesystem::remove(spare + ".machine");
}

// The README's machine file describes the station's PC, [modem] and [host]
// sections with the rest, and natcall runs on it.
TEST(NatcallTool, TheReadmesMachineFileServesNatcall) {
  const std::string readme = read_text(source_dir() + "/README.md");
  // If the heading is missing, the inner find gives npos, the outer search from there gives npos
  // too, and the assertion stops the test.
  size_t from = readme.find("```\n[clock]\n", readme.find("## The machine file"));
  ASSERT_NE(from, std::string::npos);
  // Skips the three backquotes and their newline, so the text starts at [clock].
  from += 4;
  const std::string example = readme.substr(from, readme.find("```", from) - from);
  ASSERT_NE(example.find("[modem]"), std::string::npos);
  ASSERT_NE(example.find("[host]"), std::string::npos);
  char tmpl[] = "/tmp/natcall_readme_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::ofstream(dir + "/station.machine") << example;
  int status = -1;
  // Error output is part of the compared text, so any complaint about a section of the machine
  // file fails the test even if the call succeeds.
  EXPECT_EQ(shell("cd " + dir + " && PC_MACHINE=station.machine " + binary_dir() +
                      "/tools/natcall/natcall 'TRIMLEN(\"ab  \")'",
                  &status),
            "TRIMLEN(\"ab  \")  =>  2\n");
  EXPECT_EQ(status, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
