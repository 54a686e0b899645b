/*
 * Checks the wording of the question put at close when files could not be written: the heading for
 * one file or several, a line of path and reason for each file in the order given, and what Yes
 * and No do.
 */
#include "coord/close_question.h"

#include <gtest/gtest.h>

namespace {

TEST(CloseQuestion, NamesEachFileWithItsReasonAndWhatYesAndNoDo) {
    const std::string one = UnsavedFilesQuestion({{"C:\\home\\dupesubj.lst", 5, "Access denied"}});
    // rfind from position 0 can match only at the very start, so 0 means the text begins with this
    // prefix.
    EXPECT_EQ(one.rfind("This file could not be written:\n\nC:\\home\\dupesubj.lst: Access "
                        "denied\n\nClose Harvex Coordinator anyway? Yes closes it",
                        0),
              0u)
        << one;
    EXPECT_NE(one.find("No keeps it running with everything in memory"), std::string::npos);

    const std::string two =
        UnsavedFilesQuestion({{"C:\\windows\\kvncoord.ini", 5, "the file is read-only"},
                              {"D:\\dupefile.lst", 112, "There is not enough space on the disk"}});
    EXPECT_EQ(
        two.rfind("These files could not be written:\n\nC:\\windows\\kvncoord.ini: the file is "
                  "read-only\nD:\\dupefile.lst: There is not enough space on the disk\n\n",
                  0),
        0u)
        << two;
}

}  // namespace
