// Room for new tasks under the limit on the user's tasks.
#include "platform/tasks.h"
#include "tests/support/childtest.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

TEST(Tasks, RoomUnderTheLimitOnTheUsersTasks) {
    // In a child process of its own: as root the limit holds only for a user of its own.
    if (!testing_support::RunsInChild("VANTOREL_TASK_ROOM_CHILD", 60000))
        return;
    // Wide margins: other processes of the user may come and go meanwhile.
    testing_support::TaskLimit limit(40);
    ASSERT_EQ(limit.error(), "");
    EXPECT_TRUE(platform::RoomForTasks(1));
    EXPECT_TRUE(platform::RoomForTasks(5));
    EXPECT_FALSE(platform::RoomForTasks(80));
    EXPECT_FALSE(platform::RoomForTasks(100000));
}

TEST(Tasks, TasksOfAProcessCountItsThreadsAndNoneOnceItIsGone) {
    const int before = platform::TasksOfProcess(::getpid());
    EXPECT_GE(before, 1);
    {
        std::promise<void> go;
        std::thread extra([&] { go.get_future().wait(); });
        EXPECT_EQ(platform::TasksOfProcess(::getpid()), before + 1);
        go.set_value();
        extra.join();
    }
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_EQ(platform::TasksOfProcess(child), 0);
    EXPECT_EQ(platform::TasksOfProcess(0), 0);
}
