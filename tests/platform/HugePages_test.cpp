// Whether a GLIBC_TUNABLES text names the huge-page tunable: the program
// restarts itself with it only when the user has not set it, so a wrong
// answer either overrides the user's own value or loses the huge pages.

#include "platform/HugePages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TunablesCase {
    const char* pszName;
    const char* pszTunables;
    bool bNamed;
};

class TunablesTest : public testing::TestWithParam<TunablesCase> { };

TEST_P(TunablesTest, FindsTheHugePageTunable)
{
    EXPECT_EQ(NamesHugePageTunable(GetParam().pszTunables), GetParam().bNamed);
}

INSTANTIATE_TEST_SUITE_P(Cases, TunablesTest,
    testing::Values(TunablesCase{"unset", nullptr, false}, TunablesCase{"empty", "", false},
        TunablesCase{"alone", "glibc.malloc.hugetlb=1", true},
        TunablesCase{"set to 0", "glibc.malloc.hugetlb=0", true},
        TunablesCase{"after another", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", true},
        TunablesCase{"before another", "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=2", true},
        TunablesCase{"others only", "glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0", false},
        TunablesCase{"longer name", "glibc.malloc.hugetlbx=1", false},
        TunablesCase{"inside a value", "glibc.malloc.arena_max=glibc.malloc.hugetlb=1", false},
        TunablesCase{"without a value", "glibc.malloc.hugetlb", false}),
    [](const testing::TestParamInfo<TunablesCase>& info) {
        std::string name = info.param.pszName;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

} // namespace
