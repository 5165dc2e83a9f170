// The order of an exchange sort, computed without its n² swaps, against the
// sort itself: for each position p and each later q, swap when key(q) <
// key(p). Equal keys are where the two could part: the sort is not stable.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dicom/CDicomHeader.h"
#include "study/CDicomDirContent.h"
#include "study/ExchangeSortOrder.h"

namespace {

// The sort as written: the positions of the entries it leaves at 0, 1, ...
std::vector<size_t> ExchangeSortDirectly(const std::vector<int64_t>& keys)
{
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), size_t(0));
    for (size_t p = 0; p < order.size(); ++p) {
        for (size_t q = p + 1; q < order.size(); ++q) {
            if (keys[order[q]] < keys[order[p]])
                std::swap(order[p], order[q]);
        }
    }
    return order;
}

// The sort run again after each entry is appended.
std::vector<size_t> ExchangeSortAfterEachEntry(const std::vector<int64_t>& keys)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < keys.size(); ++i) {
        order.push_back(i);
        for (size_t p = 0; p < order.size(); ++p) {
            for (size_t q = p + 1; q < order.size(); ++q) {
                if (keys[order[q]] < keys[order[p]])
                    std::swap(order[p], order[q]);
            }
        }
    }
    return order;
}

std::string Text(const std::vector<int64_t>& keys)
{
    std::string text;
    for (int64_t key : keys)
        text += std::to_string(key) + ' ';
    return text;
}

// Rows of keys with repeats, then seeded random ones of few distinct keys.
std::vector<std::vector<int64_t>> KeyRows()
{
    std::vector<std::vector<int64_t>> rows = {
        {},
        {7},
        {2, 2, 1},
        {1, 5, 5, 3},
        {5, 5, 5, 1},
        {3, 3, 3, 3},
        {4, 3, 2, 1, 0},
        {0, 1, 2, 3, 4},
        {1, 0, 3, 0, 3, 3, 0, 3},
        {3, 1, 3, 0, 1, 3, 3, 1},
        {2, 2, 2, 1, 2, 1, 0, 2, 0, 1},
        {-1, 4, -1, 4, -7, 4, -1, 0},
        {9, 9, 1, 9, 1, 9, 1, 9, 1, 9, 1, 9, 0},
    };
    std::mt19937 random(76);
    for (int n = 0; n < 400; ++n) {
        const int nLength = int(random() % 40);
        const int nDistinct = 1 + int(random() % 6);
        std::vector<int64_t> keys;
        for (int i = 0; i < nLength; ++i)
            keys.push_back(int64_t(random() % unsigned(nDistinct)) - 2);
        rows.push_back(keys);
    }
    return rows;
}

} // namespace

// Sorting after each entry appended ends as one sort of the whole list does,
// and the order computed is the sort's, ties included.
TEST(ExchangeSortOrder, IsTheOrderOfTheSortItself)
{
    for (const std::vector<int64_t>& keys : KeyRows()) {
        SCOPED_TRACE(Text(keys));
        const std::vector<size_t> expected = ExchangeSortDirectly(keys);
        EXPECT_EQ(ExchangeSortAfterEachEntry(keys), expected);
        EXPECT_EQ(ExchangeSortOrder<int64_t>(keys), expected);
    }
    // 2, 2', 1 ends as 1, 2', 2.
    EXPECT_EQ(ExchangeSortOrder<int64_t>(std::vector<int64_t>{2, 2, 1}), (std::vector<size_t>{2, 1, 0}));

    // A long list of few keys in falling runs: still the sort's order.
    std::vector<int64_t> keys;
    for (int i = 3000; i > 0; --i)
        keys.push_back(i / 7 % 50);
    EXPECT_EQ(ExchangeSortOrder<int64_t>(keys), ExchangeSortDirectly(keys));
}

// A series' images: put in place one by one as they come (AddFile), or all
// appended and then sorted once (AppendFile, SortImages, as a folder scan
// does), they stand as the sort after each arrival leaves them.
TEST(ExchangeSortOrder, SeriesImagesStandWhereTheSortPutsThem)
{
    for (const std::vector<int64_t>& keys : KeyRows()) {
        if (keys.empty())
            continue;
        SCOPED_TRACE(Text(keys));
        CDicomDirSeries placed(nullptr, nullptr);
        CDicomDirSeries appended(nullptr, nullptr);
        for (size_t i = 0; i < keys.size(); ++i) {
            CDicomHeader file;
            file.SetFileName(QString::number(i));
            // Image keys are unsigned: -1 sorts after every other key.
            const uint64_t nKey = uint64_t(keys[i]);
            ASSERT_TRUE(placed.AddFile(file, nKey, nullptr));
            if (i == 0)
                ASSERT_TRUE(appended.AddFile(file, nKey, nullptr));
            else
                appended.AppendFile(file, nKey);
        }
        appended.SortImages();
        std::vector<int64_t> unsignedOrder;
        for (int64_t key : keys)
            unsignedOrder.push_back(key < 0 ? (int64_t(1) << 40) + key : key);
        QStringList expected;
        for (size_t i : ExchangeSortAfterEachEntry(unsignedOrder))
            expected << QString::number(i);
        QStringList placedNames, appendedNames;
        for (size_t i = 0; i < keys.size(); ++i) {
            placedNames << placed.GetImages()[i]->GetFileName();
            appendedNames << appended.GetImages()[i]->GetFileName();
        }
        EXPECT_EQ(placedNames, expected);
        EXPECT_EQ(appendedNames, expected);
    }
}
