// main() of the test executables that drive the windows: a QApplication on the offscreen
// platform.
#include "process_state_check.h"
#include "seam_check.h"
#include "test_environment.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    prepareTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // After every test: the program folder and the environment are as the test found them.
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateCheck);
    // Around every test: no message box, address or colour dialog goes unrecorded, and the test
    // leaves no seam of the windows replaced. Its end runs before the process state check's.
    ::testing::UnitTest::GetInstance()->listeners().Append(new SeamCheck);
    return RUN_ALL_TESTS();
}
