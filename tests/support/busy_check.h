#pragma once
// The check that a command has left the busy state, for the tests that drive the main window.
#include "Unit1.h"
#include "Unit2.h"

#include <QString>
#include <gtest/gtest.h>

// Neither loading panel is shown, both lists and the search button take input again and the tool
// state no longer says a search is running; with the reader window, its loading panel is hidden
// too. Called after commands that fail as well as after those that succeed: leaving the busy
// state is also the failure path.
inline void expectNotBusy(const TForm1 &form, const TForm2 *reader = nullptr)
{
    EXPECT_TRUE(form.Panel1->isHidden());
    EXPECT_TRUE(form.Panel2->isHidden());
    EXPECT_TRUE(form.ListView1->isEnabled());
    EXPECT_TRUE(form.ListView2->isEnabled());
    EXPECT_TRUE(form.Button1->isEnabled());
    EXPECT_NE(form.panelText(StatusPanel::ToolState), QStringLiteral("正在搜索中......"));
    if (reader) {
        EXPECT_TRUE(reader->Panel2->isHidden());
    }
}
