#pragma once
#include <QString>
#include <QStringList>

#include <sys/resource.h>

namespace testing_support {

// What a test run again in a child process came to.
struct ChildOutcome {
    bool ended = false; // within its time; a child that hangs is killed
    int exitCode = -1;  // -1 when it did not end by itself
    QString output;     // its standard output and error
};

// Runs the current test again in a child process of this test executable, with variable set to
// "1" so the test knows where it runs. The child and whatever it starts are in a process group
// of their own, killed once the child has ended or timeoutMs has passed, and its temporary
// files are removed.
ChildOutcome RunThisTestInChild(const char* variable, int timeoutMs);

// For a test that runs in a child of its own: true in the child, where the test goes on. In the
// parent it runs the child, makes a child that hung or failed this test's failure, and is false.
bool RunsInChild(const char* variable, int timeoutMs);

// Tasks (processes and threads) that the system counts for the process's real user.
int TasksOfRealUser();

// While it lives, the process's user may have only spare tasks more than it has now
// (RLIMIT_NPROC, which counts threads). As root, whose limit the system does not enforce, the
// process meanwhile runs as a user of its own that nothing else runs as, to whom the files under
// handOver are given; afterwards it is root again.
class TaskLimit {
public:
    explicit TaskLimit(int spare, const QStringList& handOver = {});
    ~TaskLimit();
    TaskLimit(const TaskLimit&) = delete;
    TaskLimit& operator=(const TaskLimit&) = delete;

    // Empty once the limit holds, else why it does not.
    QString error() const { return error_; }

private:
    bool wasRoot_ = false;
    bool limited_ = false;
    rlim_t savedSoft_ = 0;
    QString error_;
};

} // namespace testing_support
