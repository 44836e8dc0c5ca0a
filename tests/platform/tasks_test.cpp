// Room for new tasks under the limit on the user's tasks.
#include "platform/tasks.h"
#include "tests/support/childtest.h"

#include <gtest/gtest.h>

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
