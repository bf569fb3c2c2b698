// SPDX-License-Identifier: MIT
// Runs that share one open file of records: each takes its own record, and leaves the file
// just past its last answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "program_run.hpp"

namespace {

// A file of records read by one run per record, each run on the same open file: every run
// must start just past the last answer the one before it took, as with C's stdio.
struct SharedFileCase {
  const char* what;
  std::string contents;
  std::vector<Record> records;  // what each run in turn reports
};

TEST(Program, RunsSharingOneFileEachGetTheirOwnRecord) {
  const Record lee{"7", "Lee", "21", "170.500000", "60.000000"};
  const Record ann{"8", "Ann", "22", "160.000000", "50.000000"};
  const Record empty{"0", "", "0", "0.000000", "0.000000"};
  // On Windows the file stays at its end, the Ctrl-Z; elsewhere that is an ordinary byte.
  std::vector<Record> after_ctrl_z{lee, empty, empty};
  if (!windows_text) {
    after_ctrl_z = {lee,
                    {"0", "\x1a", "8", "0.000000", "0.000000"},
                    {"0", "Ann", "22", "160.000000", "50.000000"}};
  }
  const std::vector<SharedFileCase> cases = {
      {"a record per line", "7 Lee 21 170.5 60\n8 Ann 22 160 50\n", {lee, ann, empty}},
      {"an answer per line", "7\nLee\n21\n170.5\n60\n8\nAnn\n22\n160\n50\n", {lee, ann, empty}},
      {"DOS line ends", "7\r\nLee\r\n21\r\n170.5\r\n60\r\n8 Ann 22 160 50\r\n", {lee, ann, empty}},
      {"more blanks between records than one read takes",
       "7 Lee 21 170.5 60" + std::string(std::size_t{150} * 1024, ' ') + "8 Ann 22 160 50",
       {lee, ann, empty}},
      {"a Ctrl-Z byte between records", "7 Lee 21 170.5 60\n\x1a\n8 Ann 22 160 50\n", after_ctrl_z},
      {"a Ctrl-Z as the last byte",
       "7 Lee 21 170.5 60\x1a",
       {lee, windows_text ? empty : Record{"0", "\x1a", "0", "0.000000", "0.000000"}}},
      // Counted in bytes as they stand in the file: a CR before the LF is not lost.
      {"DOS line ends, an answer ended right before the CR",
       "1 A 2 3 4x\r\n5 B 6 7 8\r\n",
       {{"1", "A", "2", "3.000000", "4.000000"},
        {"0", "x", "5", "0.000000", "0.000000"},
        {"0", "B", "6", "7.000000", "8.000000"}}},
      // The byte that ends the last answer is left for the next run.
      {"an answer ended by a non-blank",
       "1 A 2 3 2x6 Lu 5 6 7",
       {{"1", "A", "2", "3.000000", "2.000000"},
        {"0", "x6", "0", "0.000000", "0.000000"},
        {"0", "Lu", "5", "6.000000", "7.000000"}}},
  };
  for (const SharedFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = shared_file(c.contents);
    ASSERT_GE(fd, 0);
    for (std::size_t run = 0; run < c.records.size(); ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      const ChildResult result = run_program({.stdin_fd = fd});
      EXPECT_EQ(result.out, text(output_for(c.records[run])));
      EXPECT_EQ(result.exit_status, 0);
    }
    ::close(fd);
  }
}

// Where a run leaves a shared file: just past its last answer, or, on Windows, at the Ctrl-Z
// that ended its input.
TEST(Program, LeavesASharedFileWhereItsInputEnded) {
  struct OffsetCase {
    const char* what;
    std::string contents;
    off_t offset;
  };
  const std::vector<OffsetCase> cases = {
      {"more records after", "7 Lee 21 170.5 60 8 Ann", 17},
      {"a Ctrl-Z right after the last answer", "7 Lee 21 170.5 60\x1a", 17},
      {"a Ctrl-Z after the name", "7 Lee\x1a 21 170.5 60", windows_text ? 5 : 18},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = shared_file(c.contents);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(run_program({.stdin_fd = fd}).exit_status, 0);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), c.offset);
    ::close(fd);
  }
}

// A run killed by its last write (its reader has gone) has handed its unused input back
// already: the next run on the same file reads the next record.
TEST(Program, RunsSharingOneFileLoseNoRecordWhenOneIsKilledWriting) {
  const int fd = shared_file("7 Lee 21 170.5 60\n8 Ann 22 160 50\n");
  ASSERT_GE(fd, 0);
  const ChildResult killed = run_program({.stdin_fd = fd, .stdout_unread = true});
  EXPECT_NE(killed.exit_status, 0);
  const ChildResult next = run_program({.stdin_fd = fd});
  EXPECT_EQ(next.out, text(output_for({"8", "Ann", "22", "160.000000", "50.000000"})));
  ::close(fd);
}

}  // namespace
