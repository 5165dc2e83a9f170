#include <gtest/gtest.h>

#include <QFile>

#include "support/TestData.h"

using namespace halvora::test;

// The data path the other tests stand on: pydicom's installed files are readable
// and the fixture generator has run.
TEST(TestData, PydicomFilesAreReadable)
{
    const QByteArray bytes = ReadAll(PydicomFile("test_files/CT_small.dcm"));
    ASSERT_GT(bytes.size(), 132);
    EXPECT_EQ(bytes.mid(128, 4), QByteArray("DICM"));
}

TEST(TestData, FixturesWereGenerated)
{
    EXPECT_TRUE(QFile::exists(FixtureFile(".stamp")));
}
