// A run leaves the process's memory allocator as it found it: how freed
// memory is kept is the program's choice, made once at its start, and a run
// changes no setting behind its back.
#include "RunTestSupport.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <cstdlib>

#include <sys/prctl.h>
#include <sys/resource.h>

using namespace runtest;

namespace {

long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return long(usage.ru_minflt);
}

// Page faults of taking a block of a megabyte, writing it and freeing it,
// over and over: the allocator left to adjust itself keeps the block after
// the first time.
long faultsOfReusingAMegabyte()
{
    const long before = minorFaults();
    for (int i = 0; i < 2000; ++i) {
        auto *block = static_cast<char *>(std::malloc(size_t(1) << 20));
        if (!block)
            return -1;
        volatile char *touch = block;
        for (size_t at = 0; at < (size_t(1) << 20); at += 4096)
            touch[at] = char(i);
        std::free(block);
    }
    return minorFaults() - before;
}

}  // namespace

TEST(RunAllocator, ARunLeavesTheAllocatorAsItFoundIt)
{
#if !defined(__GLIBC__) || defined(TREVALON_OWN_ALLOCATOR)
    GTEST_SKIP() << "only the system allocator adjusts itself this way";
#else
    // Small pages only, so that each page fetched again shows in the count.
    const int hugePagesOff = ::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
    ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);

    const QString site = testenv::makeDir(QStringLiteral("site"));
    testenv::writeFile(site + QStringLiteral("/index.html"),
                       "<html>\n  <head>\n    <title>A page</title>\n  </head>\n  <body>\n    <p>  Text  </p>\n"
                       "  </body>\n</html>\n");
    testenv::writeFile(site + QStringLiteral("/css/style.css"), "body {\n    margin: 0px;\n}\n");
    testenv::writeFile(site + QStringLiteral("/img/photo.jpg"), encode(photo(640, 480, false), "JPEG", 95));
    const QString out = testenv::makeDir(QStringLiteral("out"));
    const RunOutcome run = runSite(site, out + QStringLiteral("/site"), defaultSettings());
    ASSERT_EQ(run.finishedSignals, 1);
    ASSERT_FALSE(run.summary.failed);

    const long faults = faultsOfReusingAMegabyte();
    ::prctl(PR_SET_THP_DISABLE, hugePagesOff > 0 ? 1 : 0, 0, 0, 0);
    // A fresh process takes a few hundred; fetched afresh each time, the
    // blocks would take over 500 000.
    EXPECT_GE(faults, 0);
    EXPECT_LT(faults, 5000);
#endif
}
