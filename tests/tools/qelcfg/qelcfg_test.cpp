/*
 * Drives qelcfg::run on a configuration file in a temporary directory and checks the exit status,
 * the messages and the bytes on disk. Expected files are built from the program's own cfg object
 * by changing bytes at fixed offsets, so the record's layout is tested along with the tool. Status
 * 0 means done, 2 that the arguments were refused, and 1 that the file could not be put in place.
 * The directory should hold the one file alone, so counting its entries reveals a temporary file
 * left behind.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "comm/config.h"
#include "tools/qelcfg/qelcfg.h"
#include "tools/qelcfg/record.h"

namespace {

using Bytes = std::vector<uint8_t>;

// GoogleTest makes a new fixture object for every test, so no test sees another's directory or
// output.
class Qelcfg : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qelcfg_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/QELCOMM.CFG";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The input string stands for standard input; left empty, the tool meets end of file at once.
  // The streams are emptied first, so shown and the checks on messages see the latest run alone.
  int run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    out_.str("");
    err_.str("");
    return qelcfg::run(args, in, out_, err_);
  }
  // A file that cannot be opened reads as no bytes, which then fails the comparison with a record.
  // The stream buffer iterator takes bytes as they are, white space included.
  Bytes read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  // The stream is a temporary, so the file is written out and closed by the end of the statement,
  // before the tool opens it. Earlier contents are discarded.
  void put(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // The line that `show` printed for a field, from its name on.
  std::string shown(const std::string& field) {
    // The two blanks before the name and the one after keep "id" from matching the line of
    // orig_id. A missing field gives a readable text in place of an empty one, so the failed
    // comparison explains itself.
    std::istringstream lines(out_.str());
    for (std::string line; std::getline(lines, line);) {
      size_t at = line.find("  " + field + " ");
      if (at != std::string::npos) return line.substr(at + 2);
    }
    return "(no line for " + field + ")";
  }

  // Copies the object byte for byte, so a test can alter its copy without touching cfg.
  static Bytes builtin() {
    const auto* p = reinterpret_cast<const uint8_t*>(&cfg);
    return Bytes(p, p + sizeof cfg);
  }
  // The whole field is zeroed first, so a shorter text leaves nothing of the old one behind it.
  // The text must not be longer than the field, or it would run into the next one.
  static void set_text(Bytes& b, size_t offset, size_t size, const std::string& text) {
    std::fill_n(b.begin() + static_cast<long>(offset), size, 0);
    std::copy(text.begin(), text.end(), b.begin() + static_cast<long>(offset));
  }
  // Low byte first: 300 is stored as 2C 01.
  static void set_int16(Bytes& b, size_t offset, int v) {
    b[offset] = static_cast<uint8_t>(v);
    b[offset + 1] = static_cast<uint8_t>(v >> 8);
  }

  std::string dir_, file_;
  std::ostringstream out_, err_;
};

// Comparing the complete file shows both that the given fields landed at their offsets and that no
// other byte or the length changed. The 31 digits leave one byte of the 32 for the terminating
// zero; the port is at 354 + 30 = 384.
TEST_F(Qelcfg, WrittenFileIsTheBuiltInRecordWithOnlyTheGivenFieldsChanged) {
  const std::string phone(31, '7');  // the longest dial string the field holds
  ASSERT_EQ(run({"write", file_, "--psw", "73519", "--phone", phone, "--processing-time", "300",
                 "--port", "3"}),
            0)
      << err_.str();
  Bytes expected = builtin();
  set_text(expected, 50, 9, "73519");
  set_text(expected, 188, 32, phone);
  set_int16(expected, 350, 300);
  set_int16(expected, 354 + 30, 3);
  EXPECT_EQ(read(file_), expected);
}

TEST_F(Qelcfg, WriteWithNoFieldsGivesTheBuiltInRecordItself) {
  ASSERT_EQ(run({"write", file_}), 0) << err_.str();
  EXPECT_EQ(read(file_), builtin());
}

TEST_F(Qelcfg, PasswordIsReadFromStandardInputWithoutItsLineEnd) {
  ASSERT_EQ(run({"write", file_, "--psw", "-"}, "86420\r\n"), 0) << err_.str();
  Bytes b = read(file_);
  // The five digits are followed by four zeros up to the field's 9 bytes, which shows that neither
  // the CR nor the LF was stored. The explicit length keeps those zeros in the expected string.
  EXPECT_EQ(std::string(b.begin() + 50, b.begin() + 59), std::string("86420\0\0\0\0", 9));
}

// --force is always given, so the refusal must come from the option itself and not from the file
// already being there.
TEST_F(Qelcfg, RefusedWritesLeaveTheExistingFileAndNothingBeside) {
  const Bytes old = {'o', 'l', 'd'};
  const std::vector<std::vector<std::string>> refused = {
      {"--psw", "123456789"},             // 9 characters in a field of 9
      {"--phone", std::string(32, '5')},  // 32 in a field of 32
      {"--mailslot", "MAILSLOT9"},
      {"--phone", "555\rATH0"},  // a CR would end the dial command
      {"--psw", "12,34"},        // the logon line's separator
      {"--psw", ""},
      {"--phone", ""},
      {"--port", "0"},
      {"--port", "5"},
      {"--baud", "115201"},
      {"--retries", "32768"},  // beyond 16 bits
      {"--processing-time", "-1"},
      {"--tmo-logon", "4294967296"},  // beyond 32 bits
      {"--debug", "2"},
      {"--redial-delay", "10s"},
      {"--retries"},  // no value
      {"--port", "2", "--port", "3"},
      {"--colour", "blue"},
      {"--psw", "-"},  // nothing on standard input
  };
  for (const auto& options : refused) {
    std::string what;
    for (const auto& o : options)
      what += o + " ";
    // The old file is put back for each case, so one that wrongly wrote something does not spoil
    // those after it.
    put(file_, old);
    std::vector<std::string> args = {"write", file_, "--force"};
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_EQ(run(args), 2) << what;
    EXPECT_NE(err_.str().find("nothing written"), std::string::npos) << what << err_.str();
    EXPECT_EQ(read(file_), old) << what;
    // One entry is the old file itself; a temporary file left beside it would make two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << what;
  }
}

TEST_F(Qelcfg, ExistingFileIsReplacedOnlyWithForce) {
  const Bytes old = {'o', 'l', 'd'};
  put(file_, old);
  // Status 1, not 2: the arguments are good, but the file is in the way.
  EXPECT_EQ(run({"write", file_}), 1);
  EXPECT_EQ(read(file_), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
  ASSERT_EQ(run({"write", file_, "--force"}), 0) << err_.str();
  EXPECT_EQ(read(file_), builtin());
}

TEST_F(Qelcfg, FailedRenameLeavesNoTemporaryFile) {
  // A directory in the file's place: the record is written beside it, then
  // cannot take its name.
  std::filesystem::create_directory(file_);
  EXPECT_EQ(run({"write", file_, "--force"}), 1);
  EXPECT_NE(err_.str().find("nothing written"), std::string::npos) << err_.str();
  EXPECT_TRUE(std::filesystem::is_directory(file_));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(Qelcfg, PasswordAppearsNeitherInShowNorInErrors) {
  ASSERT_EQ(run({"write", file_, "--psw", "73519"}), 0);
  ASSERT_EQ(run({"show", file_}), 0);
  EXPECT_EQ(out_.str().find("73519"), std::string::npos);
  // A five-character password is shown as eight asterisks, so the mask does not give away its
  // length.
  EXPECT_EQ(shown("psw"), "psw                        ********");

  // Nine characters leave no room for the terminating zero, so this is refused, and the message
  // must not quote the value.
  EXPECT_EQ(run({"write", file_, "--force", "--psw", "735190000"}), 2);
  EXPECT_EQ(err_.str().find("735190000"), std::string::npos) << err_.str();
  // A password whose option was forgotten is not echoed as an unknown option.
  EXPECT_EQ(run({"write", file_, "--force", "73519"}), 2);
  EXPECT_EQ(err_.str().find("73519"), std::string::npos) << err_.str();
}

// The file ends at byte 100. Fields before that come from the file, credit_data starts at 59 and
// runs past the end, so it is mixed, and phone at 188 is wholly built-in.
TEST_F(Qelcfg, ShortFileIsShownLaidOverTheBuiltInRecord) {
  Bytes b(100, 0);
  set_text(b, 0, 32, "OTHER HEADER");
  set_text(b, 32, 9, "ID\x1B[2J");  // a terminal escape in a text
  set_text(b, 41, 9, "BOX12345");
  b[59] = 0xAB;  // the first byte of credit_data
  put(file_, b);
  ASSERT_EQ(run({"show", file_}), 0) << err_.str();
  EXPECT_NE(out_.str().find("100 bytes"), std::string::npos) << out_.str();
  // The escape byte must come out as the four characters \x1B, or showing a file could send
  // commands to the terminal.
  EXPECT_EQ(out_.str().find('\x1B'), std::string::npos);
  EXPECT_EQ(shown("header"), "header                     \"OTHER HEADER\"");
  EXPECT_EQ(shown("id"), "id                         \"ID\\x1B[2J\"");
  EXPECT_EQ(shown("mailslot"), "mailslot                   \"BOX12345\"");
  EXPECT_EQ(shown("credit_data").substr(0, 35), "credit_data                AB 00 00");
  EXPECT_NE(shown("credit_data").find("(partly built-in)"), std::string::npos);
  // One byte more than the field, leaving room for a zero after a dial string that fills it.
  char phone[sizeof cfg.phone + 1];
  EXPECT_EQ(shown("phone"), "phone                      \"" +
                                std::string(cfgtext(phone, cfg.phone)) + "\"  (built-in)");
  EXPECT_EQ(shown("modem.port"), "modem.port                 1  (built-in)");
}

// The 41 X's run from orig_id at 179 straight through phone, so a reader looking for a zero would
// go past the field. Just the nine that belong to orig_id may be shown.
TEST_F(Qelcfg, TextFillingItsFieldIsShownWithinIt) {
  Bytes b = builtin();
  std::fill_n(b.begin() + 179, 9 + 32, 'X');  // orig_id and phone without a zero
  put(file_, b);
  ASSERT_EQ(run({"show", file_}), 0);
  EXPECT_EQ(shown("orig_id"),
            "orig_id                    \"XXXXXXXXX\" (fills the field: no terminating zero)");
}

TEST_F(Qelcfg, FieldTableCoversTheRecordWithoutGapOrOverlap) {
  // Each field must start where the one before it ended, so the table has to be in offset order as
  // well. A gap and an overlap both show at the first field out of place.
  size_t next = 0;
  for (const qelcfg::Field& f : qelcfg::record_fields()) {
    EXPECT_EQ(f.offset, next) << f.name;
    next = f.offset + f.size_bytes;
  }
  // Catches fields missing from the end of the table, which the loop cannot see.
  EXPECT_EQ(next, sizeof(CONFIG_STRUCT));
}

}  // namespace
