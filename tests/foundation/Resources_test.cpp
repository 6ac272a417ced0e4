/*
 * Checks that embedded files are found by their path below the resources folder, not by bare file
 * name.
 */
#include "foundation/text/Resources.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

TEST(Resources, EmbeddedFilesAreFoundByRelativeName) {
    auto english = FindEmbeddedResource("lang/en.txt");
    ASSERT_TRUE(english);
    EXPECT_EQ(*english, testsupport::ReadFile(testsupport::SourceDir() / "resources/lang/en.txt"));
    EXPECT_EQ(english->data()[english->size()], '\0');  // usable as a C string
    EXPECT_FALSE(FindEmbeddedResource("lang/xx.txt"));
    EXPECT_FALSE(FindEmbeddedResource("en.txt"));
    auto names = EmbeddedResourceNames("lang/");
    // Adding or removing a file under lang/ changes this count.
    EXPECT_EQ(names.size(), 10u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}
