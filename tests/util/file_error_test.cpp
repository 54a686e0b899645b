// What a failed file operation says: the system's text for its code and the line shown.
#include <gtest/gtest.h>

#include "util/file_error.h"

TEST(FileError, SystemTextIsOneLineWithoutBreaks) {
    // 2 is "no such file" both as errno and as a Win32 error code.
    const std::string text = SystemErrorText(2);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(FileError, DescribeNamesTheFileAndWhy) {
    EXPECT_EQ(Describe(FileError{"C:\\home\\dupesubj.lst", 5, "Access denied"}),
              "C:\\home\\dupesubj.lst: Access denied");
    EXPECT_EQ(Describe(FileError{"dupesubj.lst", 0, ""}), "dupesubj.lst");
}
