/*
 * Runs the file natives by name on a C: drive whose files are also written and checked from the
 * host side. A handle from an open or create call is passed on to the later calls, so many steps
 * depend on the file position left by the step before. Return values show success, counts or
 * positions, and `ferror()` is read directly after the call whose outcome matters. The
 * parameterized suite repeats one table of failures under two DOS versions, and the last test
 * counts how often a failed open calls a retry handler.
 */
#include <algorithm>
#include <string>

#include "natlib/file_layer.h"
#include "tests/natlib/core/drive_fixture.h"

namespace {

using namespace natlib_test;

class FileFunctions : public DriveTest {};

TEST_F(FileFunctions, DefaultsByParameterCount) {
  Value h = call("FCREATE", {T("C:\\NEW.TXT")});
  // The standard handles take 0 to 4, so a program's own begin at 5. ASSERT ends the test here
  // because the later steps all need this handle.
  ASSERT_GE(h.number, 5);
  EXPECT_EQ(call("FWRITE", {h, T("hello")}), N(5));
  EXPECT_EQ(call("FCLOSE", {h}), L(true));
  h = call("FOPEN", {T("c:\\new.txt")});  // read and write
  EXPECT_EQ(call("FSEEK", {h, N(2)}), N(2));
  // The count 1 cuts "LLO" to "L", written at offset 2: "hello" becomes "heLlo".
  EXPECT_EQ(call("FWRITE", {h, T("LLO"), N(1)}), N(1));
  EXPECT_EQ(call("FSEEK", {h, N(0)}), N(0));
  EXPECT_EQ(call("FLEN", {h}), N(5));  // and the file stays at 0
  EXPECT_EQ(call("FREADSTR", {h, N(10)}), T("heLlo"));
  EXPECT_EQ(call("FCLOSE", {h}), L(true));
  EXPECT_EQ(read_host("NEW.TXT"), "heLlo");
  // A normal file: found by a search for normal files alone.
  EXPECT_EQ(call("ISFILE", {T("C:\\NEW.TXT"), N(0)}), L(true));
}

TEST_F(FileFunctions, FreadFillsTheVariableInPlaceNeverPastItsLength) {
  write_host("DATA.BIN", "0123456789");
  int h = handle("C:\\DATA.BIN");
  Value buf = T("abcdef");
  std::vector<Arg> args{N(h), Arg::ref(buf), N(4)};
  // Four bytes replace the first four characters; "ef" stays and the text keeps its length of six.
  EXPECT_EQ(call("FREAD", args), N(4));
  EXPECT_EQ(buf, T("0123ef"));
  args = {N(h), Arg::ref(buf), N(100)};
  EXPECT_EQ(call("FREAD", args), N(6));  // cut to the text's length
  EXPECT_EQ(buf, T("456789"));
  Value by_value = T("xyz");
  EXPECT_EQ(call("FSEEK", {N(h), N(0)}), N(0));
  // A text passed by value gives FREAD no variable to fill, so it returns 0. The seek of 0 from
  // origin 1, the current position, shows that the file did not move.
  EXPECT_EQ(call("FREAD", {N(h), by_value, N(3)}), N(0));
  EXPECT_EQ(call("FSEEK", {N(h), N(0), N(1)}), N(0));  // nothing was read
  Value number = N(7);
  args = {N(h), Arg::ref(number), N(3)};
  EXPECT_EQ(call("FREAD", args), N(0));
}

TEST_F(FileFunctions, CountsAbove32767ComeBackNegative) {
  write_host("BIG.BIN", std::string(40000, 'b'));
  int h = handle("C:\\BIG.BIN");
  Value buf = T(std::string(40000, ' '));
  std::vector<Arg> args{N(h), Arg::ref(buf), N(40000)};
  // The count comes back as a signed 16-bit number, 40000 - 65536 = -25536, though all 40000 bytes
  // arrive.
  EXPECT_EQ(call("FREAD", args), N(40000 - 65536));
  EXPECT_EQ(buf, T(std::string(40000, 'b')));
  int w = static_cast<int>(call("FCREATE", {T("C:\\OUT.BIN")}).number);
  EXPECT_EQ(call("FWRITE", {N(w), buf}), N(40000 - 65536));
}

TEST_F(FileFunctions, FwriteWritesNulBytesAndNeverPastItsText) {
  int h = static_cast<int>(call("FCREATE", {T("C:\\W.BIN")}).number);
  // The explicit length keeps the NUL in the C++ string; a plain literal would end at "a".
  EXPECT_EQ(call("FWRITE", {N(h), T(std::string("a\0b", 3))}), N(3));
  EXPECT_EQ(call("FWRITE", {N(h), T("cd"), N(50)}), N(2));
  EXPECT_EQ(call("FWRITE", {N(h), T("")}), N(0));
  EXPECT_EQ(call("FWRITE", {N(h), T("ef"), N(0)}), N(0));
  EXPECT_EQ(call("FWRITE", {N(h), N(12), N(2)}), N(0));
  // Nothing to write asks nothing of DOS, so even a handle not open is no error.
  EXPECT_EQ(call("FWRITE", {N(99), T("")}), N(0));
  EXPECT_EQ(ferror(), 0);
  call("FCLOSE", {N(h)});
  // Three bytes and then two make five; the calls that returned 0 added nothing.
  EXPECT_EQ(read_host("W.BIN"), std::string("a\0bcd", 5));
}

TEST_F(FileFunctions, FreadstrStopsAtNulButTheFileMovesByTheCount) {
  write_host("S.BIN", std::string("abcd\0fghij", 10) + "KLM");
  int h = handle("C:\\S.BIN");
  // Ten bytes are read but the text ends at the NUL after "abcd". The position is therefore 10,
  // not 4.
  EXPECT_EQ(call("FREADSTR", {N(h), N(10)}), T("abcd"));
  EXPECT_EQ(call("FSEEK", {N(h), N(0), N(1)}), N(10));
  // A negative count, one of 70000 and a missing one all give empty text and leave the file at 10,
  // so the last read starts at "KLM".
  EXPECT_EQ(call("FREADSTR", {N(h), N(-1)}), T(""));
  EXPECT_EQ(call("FREADSTR", {N(h), N(70000)}), T(""));
  EXPECT_EQ(call("FSEEK", {N(h), N(0), N(1)}), N(10));
  EXPECT_EQ(call("FREADSTR", {N(h)}), T(""));
  EXPECT_EQ(call("FREADSTR", {N(h), N(2)}), T("KL"));
}

TEST_F(FileFunctions, FreadstrOfMoreThan2048ReadsThroughABlock) {
  write_host("L.BIN", std::string(3500, 'x'));
  int h = handle("C:\\L.BIN");
  EXPECT_EQ(call("FREADSTR", {N(h), N(3000)}), T(std::string(3000, 'x')));
  EXPECT_EQ(call("FREADSTR", {N(h), N(3000)}), T(std::string(500, 'x')));
  // No heap block may stay allocated after the long reads, the second of which found only 500 of
  // its 3000 bytes.
  EXPECT_EQ(rt::heap_stats().blocks, 0u);
}

TEST_F(FileFunctions, EraseRenameAndTheErrorCodeOfTheLastStep) {
  EXPECT_EQ(call("FERASE", {T("C:\\NONE.TXT")}), L(false));
  // DOS code 2 is "file not found"; the successful open below brings the code back to 0.
  EXPECT_EQ(ferror(), 2);
  write_host("A.TXT", "a");
  int h = handle("C:\\A.TXT");
  EXPECT_EQ(ferror(), 0);
  call("FCLOSE", {N(h)});
  EXPECT_EQ(call("FRENAME", {T("C:\\A.TXT"), T("C:\\B.TXT")}), L(true));
  EXPECT_TRUE(exists("B.TXT"));
  EXPECT_EQ(call("FERASE", {T("C:\\B.TXT")}), L(true));
  EXPECT_FALSE(exists("B.TXT"));
}

TEST_F(FileFunctions, ANameThatIsNotTextFailsWithoutBeingRead) {
  // The failure value follows the native's kind of result: -1 where it gives a number, false where
  // it gives a logical.
  EXPECT_EQ(call("FOPEN", {N(0)}), N(-1));
  EXPECT_NE(ferror(), 0);
  EXPECT_EQ(call("FCREATE", {L(true)}), N(-1));
  EXPECT_EQ(call("FERASE", {}), L(false));
  EXPECT_EQ(call("FRENAME", {N(1), T("C:\\X.TXT")}), L(false));
  EXPECT_EQ(call("FCOPY", {Value::nil(), T("C:\\X.TXT")}), N(-1));
  EXPECT_FALSE(exists("X.TXT"));
}

TEST_F(FileFunctions, CreateAttributesPersistAndFindFirstHonoursThem) {
  // Attribute 2 is the DOS hidden bit. A search without it passes over the file.
  Value h = call("FCREATE", {T("C:\\HID.TXT"), N(2)});
  call("FCLOSE", {h});
  EXPECT_EQ(call("ISFILE", {T("C:\\HID.TXT")}), L(false));
  EXPECT_EQ(call("ISFILE", {T("C:\\HID.TXT"), N(2)}), L(true));
}

// One row of the failure table: `native` is called with the arguments in `call`, `code` is what
// `ferror()` must then give, and `what` labels a failed check.
struct Failure {
  const char* what;
  std::vector<Value> call;
  const char* native;
  int code;
};

// Each kind of failure leaves its code: under DOS 2 the failing call's own,
// from 3 on the extended code with its class, action and locus.
class FileErrors : public DriveTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FileErrors, FerrorGivesTheOutcomeOfTheLastDosStep) {
  boot(std::string("version = ") + GetParam() + "\n");
  bool dos3 = GetParam()[0] != '2';
  write_host("RO.TXT", "r");
  // Attribute 1 makes the file read-only once created, which the later create with code 5 relies
  // on.
  ASSERT_EQ(call("FCLOSE", {call("FCREATE", {T("C:\\RO.TXT"), N(1)})}), L(true));
  // Mode 0 opens for reading, which a read-only file allows. The handle stays open for the seek
  // and write rows.
  int h = handle("C:\\RO.TXT", 0);
  const Failure cases[] = {
      {"erase of a missing file", {T("C:\\NONE.TXT")}, "FERASE", 2},
      {"open in a missing directory", {T("C:\\NODIR\\A.TXT")}, "FOPEN", 3},
      {"create over a read-only file", {T("C:\\RO.TXT")}, "FCREATE", 5},
      {"close of a handle not open", {N(17)}, "FCLOSE", 6},
      {"length of a handle not open", {N(17)}, "FLEN", 6},
      {"text read from a handle not open", {N(17), N(5)}, "FREADSTR", 6},
      {"line read from a handle not open", {N(17)}, "FREADLINE", 6},
      {"end test of a handle not open", {N(17)}, "FEOF", 6},
      {"seek from origin 3", {N(h), N(0), N(3)}, "FSEEK", 1},
      {"write to a read-only handle", {N(h), T("x")}, "FWRITE", 5},
      {"rename onto a missing directory", {T("C:\\RO.TXT"), T("C:\\NODIR\\B.TXT")}, "FRENAME", 3},
      {"list with a missing directory", {T("C:\\NODIR\\*.*")}, "ISFILE", dos3 ? 3 : 2},
      {"list with no match", {T("C:\\*.XYZ")}, "ISFILE", 0},
  };
  for (const Failure& f : cases) {
    std::vector<Arg> args(f.call.begin(), f.call.end());
    call(f.native, args);
    EXPECT_EQ(ferror(), f.code) << f.what;
    // The row with no match expects code 0, so there is no class, action or locus to check.
    if (f.code != 0) {
      if (dos3) {
        EXPECT_NE(natlib::file_error_class(), 0) << f.what;
        EXPECT_NE(natlib::file_error_action(), 0) << f.what;
        EXPECT_NE(natlib::file_error_locus(), 0) << f.what;
      } else {
        EXPECT_EQ(natlib::file_error_class(), 0) << f.what;
        EXPECT_EQ(natlib::file_error_action(), 0) << f.what;
        EXPECT_EQ(natlib::file_error_locus(), 0) << f.what;
      }
    }
  }
  handle("C:\\RO.TXT", 0);
  EXPECT_EQ(ferror(), 0);
  // Opening until the program has no handle left (20 at the most).
  for (int i = 0; i < 25 && call("FOPEN", {T("C:\\RO.TXT"), N(0)}).number >= 0; ++i) {
  }
  // The limit of 25 tries is above the 20 handles, so the loop ends on a failed open; code 4 is
  // "too many open files".
  EXPECT_EQ(ferror(), 4);
}

INSTANTIATE_TEST_SUITE_P(DosVersions, FileErrors, ::testing::Values("6.22", "2.11"),
                         [](const auto& info) {
                           std::string name = std::string("Dos") + info.param;
                           // Test names may not contain a dot, so "6.22" becomes Dos6_22.
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// The handler is a plain function without captures, so its count lives here and the test must
// reset it first.
uint16_t retry_calls;
uint16_t retry_once(uint16_t op, uint16_t code, pc::FarPtr) {
  EXPECT_EQ(op, natlib::FILE_OP_OPEN);
  EXPECT_EQ(code, 2);
  // Calls one and two return 1 and ask for another try; the third returns 0 and lets the open
  // fail.
  return ++retry_calls < 3;
}

TEST_F(FileFunctions, RetryHandlerDecidesWhetherAFailedOpenIsTriedAgain) {
  retry_calls = 0;
  EXPECT_EQ(natlib::file_retry_handler_set(retry_once), nullptr);
  EXPECT_EQ(call("FOPEN", {T("C:\\NONE.TXT")}), N(-1));
  EXPECT_EQ(retry_calls, 3);
  // Setting a handler gives back the one before; null removes it so that it does not stay
  // installed after the test.
  EXPECT_EQ(natlib::file_retry_handler_set(nullptr), retry_once);
}

}  // namespace
