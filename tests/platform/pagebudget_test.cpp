#include "platform/pagebudget.h"

#include <gtest/gtest.h>

using platform::PageBudget;

TEST(PageBudget, LargeSharesLeaveTheLastEighthToSmallOnes) {
    // 128 kB: shares up to 1 kB are small; large ones stop at 112 kB in all.
    constexpr qint64 kB = 1024;
    PageBudget::SetLimit(128 * kB);
    PageBudget::ResetPeak();
    {
        PageBudget::Hold large, other;
        EXPECT_TRUE(large.Resize(100 * kB));
        EXPECT_FALSE(other.Resize(20 * kB));
        EXPECT_EQ(other.bytes(), 0) << "a share that finds no room stays as it was";
        EXPECT_TRUE(other.Resize(12 * kB));
        EXPECT_FALSE(large.Resize(100 * kB + 1));

        // The small ones fill the budget to its end, and no further.
        PageBudget::Hold small[17];
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(small[i].Resize(kB)) << i;
        EXPECT_FALSE(small[16].Resize(kB));
        EXPECT_EQ(PageBudget::Held(), 128 * kB);

        // What goes back makes room again.
        EXPECT_TRUE(large.Resize(50 * kB));
        EXPECT_TRUE(small[16].Resize(kB));
        EXPECT_TRUE(other.Resize(45 * kB));
        EXPECT_FALSE(other.Resize(45 * kB + 1));
    }
    EXPECT_EQ(PageBudget::Held(), 0);
    EXPECT_EQ(PageBudget::Peak(), 128 * kB);
    PageBudget::SetLimit(0);
    EXPECT_EQ(PageBudget::Limit(), PageBudget::kDefaultLimit);
}
