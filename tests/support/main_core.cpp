/*
 * Runs the tests without a GUI; GoogleTest removes its flags before Qt starts.
 */
#include "testenv.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    testing_support::SetUpTestProcess();
    return RUN_ALL_TESTS();
}
