// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UsableProcessors.h"
#include "walk/FolderEnumerator.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"

#include <QtTest>
#include <sched.h>
#include <vector>

namespace {

// The processors this thread may run on now.
std::vector<int> Allowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
        }
    }
    return cpus;
}

bool AllowOnly(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

} // namespace

// taskset, or a container's cpuset, leaves the program fewer processors
// than the machine has: a walk counts with as many as it may use.
class TestUsableProcessors : public QObject
{
    Q_OBJECT

private slots:
    void followsTheAffinityMask();
};

void TestUsableProcessors::followsTheAffinityMask()
{
    const std::vector<int> allowed = Allowed();
    QVERIFY(!allowed.empty());
    const auto restore = qScopeGuard([&] { AllowOnly(allowed); });
    QCOMPARE(UsableProcessors::Count(), int(allowed.size()));

    QVERIFY(AllowOnly({allowed.front()}));
    QCOMPARE(UsableProcessors::Count(), 1);
    // One processor: the walk reads on the window thread alone.
    qunsetenv("BYTETALLY_ENUMERATION");
    QVERIFY(dynamic_cast<LinuxFolderEnumerator*>(CreateFolderEnumerator().get()));

    if (allowed.size() < 2)
        QSKIP("one processor only: the mask cannot be widened to two");
    QVERIFY(AllowOnly({allowed[0], allowed[1]}));
    QCOMPARE(UsableProcessors::Count(), 2);
    QVERIFY(dynamic_cast<ParallelFolderEnumerator*>(CreateFolderEnumerator().get()));
}

QTEST_GUILESS_MAIN(TestUsableProcessors)
#include "tst_UsableProcessors.moc"
