// main() of the test executables that open no window: a QCoreApplication, so they run without
// Qt Gui and Widgets.
#include "process_state_check.h"
#include "test_environment.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    prepareTestEnvironment();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // After every test: the program folder and the environment are as the test found them.
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateCheck);
    return RUN_ALL_TESTS();
}
