/*
 * Checks that the instance lock shuts out a second process, and that taking it again in the same
 * process neither fails nor lets it go.
 */
#include "platform/instancelock.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Runs util-linux flock on the lock file without waiting; its exit code says whether it got it.
int TryLockFromAnotherProcess() {
    QProcess p;
    p.start("flock", {"-n", InstanceLockPath(), "true"});
    // A run that hangs or crashes gives -1, so it cannot pass for flock's own 0 (got the lock) or
    // 1 (held elsewhere).
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST(InstanceLock, HeldAgainstOtherProcessesForTheLifeOfTheProcess) {
    QDir().mkpath(QFileInfo(InstanceLockPath()).absolutePath());
    ASSERT_EQ(TryLockFromAnotherProcess(), 0) << "the lock is free before it is taken";
    ASSERT_TRUE(TakeInstanceLock());
    EXPECT_FALSE(OtherInstanceRunning());
    EXPECT_TRUE(QFileInfo::exists(InstanceLockPath()));
    EXPECT_EQ(TryLockFromAnotherProcess(), 1);
    EXPECT_TRUE(TakeInstanceLock()) << "taking it again keeps it";
    EXPECT_EQ(TryLockFromAnotherProcess(), 1);
}

} // namespace
