// Every annotation list of a series is visited once, under an id that finds
// the same list again; the lists are reached here by hand for comparison.

#include <gtest/gtest.h>

#include <vector>

#include "study/AnnotationLists.h"
#include "study/MCLineSegment.h"
#include "study/MCPanoramicLine.h"
#include "tests/study/AnnotationDocFixture.h"

namespace {

using doctest::AnnotationFixture;

// Two panoramic lines: the first with the paraxial lines generated on its
// segment, the second with none.
void AddLines(MCSeriesVolume& series, int64_t& nParaxials)
{
    MCPanoramicLine first;
    ASSERT_TRUE(first.StartLine({4, 20}, {44, 20}));
    first.CreateParaxialLines(first.Segments()[0].get(), 48, 48, 10, 8);
    ASSERT_TRUE(series.GetPanoramicLines().AddCopy(first));
    MCPanoramicLine second;
    ASSERT_TRUE(second.StartLine({4, 30}, {40, 36}));
    ASSERT_TRUE(series.GetPanoramicLines().AddCopy(second));
    nParaxials = series.GetPanoramicLines().Items()[0]->Paraxials().GetCount();
    ASSERT_GE(nParaxials, 2);
    ASSERT_EQ(series.GetPanoramicLines().Items()[1]->Paraxials().GetCount(), 0);
}

// The annotation fixture's series with the two panoramic lines above.
class AnnotationListsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fx.loaded);
        ASSERT_NO_FATAL_FAILURE(AddLines(series, nParaxials));
    }

    AnnotationFixture fx;
    MCSeriesVolume& series = fx.doc.GetSeries();
    int64_t nParaxials = 0;
};

struct Visited {
    MCAnnotationListId id;
    const MCAnnotationList* list;
};

TEST_F(AnnotationListsTest, EveryListOnceInOrderUnderAnIdThatFindsItAgain)
{

    // What the walk must give, reached by hand.
    std::vector<Visited> expected;
    for (uint32_t i = 0; i < series.GetFrameCount(); ++i)
        expected.push_back(
            {{AnnotationListOwner::kFrame, i, -1, -1}, &series.GetFrameByIndex(i)->Annotations()});
    const auto lines = series.GetPanoramicLines().Items();
    expected.push_back({{AnnotationListOwner::kPanoramic, -1, 0, -1}, &lines[0]->Annotations()});
    for (int64_t p = 0; p < nParaxials; ++p)
        expected.push_back({{AnnotationListOwner::kParaxial, -1, 0, p},
            &lines[0]->Paraxials().Items()[size_t(p)]->Annotations()});
    expected.push_back({{AnnotationListOwner::kPanoramic, -1, 1, -1}, &lines[1]->Annotations()});
    ASSERT_EQ(expected.size(), size_t(12 + 1 + nParaxials + 1));

    std::vector<Visited> visited;
    ForEachAnnotationList(series, [&](const MCAnnotationListId& id, MCAnnotationList& list) {
        visited.push_back({id, &list});
    });

    ASSERT_EQ(visited.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(visited[i].id, expected[i].id);
        EXPECT_EQ(visited[i].list, expected[i].list);
        EXPECT_EQ(FindAnnotationList(series, expected[i].id), expected[i].list);
    }
}

TEST_F(AnnotationListsTest, IdsOfNothingFindNothing)
{
    const MCAnnotationListId cases[] = {
        {AnnotationListOwner::kFrame, -1, -1, -1},
        {AnnotationListOwner::kFrame, 12, -1, -1},
        {AnnotationListOwner::kPanoramic, -1, -1, -1},
        {AnnotationListOwner::kPanoramic, -1, 2, -1},
        {AnnotationListOwner::kParaxial, -1, 0, -1},
        {AnnotationListOwner::kParaxial, -1, 0, nParaxials},
        {AnnotationListOwner::kParaxial, -1, 1, 0}, // the second line has none
        {AnnotationListOwner::kParaxial, -1, 2, 0},
        {static_cast<AnnotationListOwner>(7), -1, 0, 0},
    };
    for (const MCAnnotationListId& id : cases) {
        SCOPED_TRACE(testing::Message()
            << int(id.owner) << ' ' << id.nFrame << ' ' << id.nLine << ' ' << id.nParaxial);
        EXPECT_EQ(FindAnnotationList(series, id), nullptr);
    }
}

} // namespace
