#pragma once
// The first layer of the test fixtures: a program folder of the test's own. Config.ini,
// shoucang.ini, yuedu.ini and the page file go to a fresh temporary folder, which is the program
// folder for as long as the test runs and is given back and removed afterwards. The layers above
// it (a site, the main window, the reader: window_fixtures.h) are built on this one.
#include "program_folder_override.h"

#include <QString>
#include <gtest/gtest.h>

class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // The path of a file in the program folder.
    QString inFolder(const QString &name) const { return folder.filePath(name); }

    TemporaryProgramFolder folder;
};
