#pragma once
// The seams of the windows, checked around every test of the window tests.
//
// While a test runs, this check holds the bottom recorder of each seam: a message box, an address
// for the browser, a colour or a save-file dialog that no recorder of the test takes reaches it
// instead of the desktop (a real box or dialog would wait for a click that never comes) and fails
// the test.
// After the test, a message box and the two dialogs sent through the seams must reach the check
// again: otherwise the test replaced a seam without a guard and left it so. The check gives every
// seam back in either case, so the next test starts with the real box, browser and dialog.
#include "recorders.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

class SeamCheck : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &) override { begin(); }
    // Runs before the result is printed, so a failure added here counts for the test just run.
    void OnTestEnd(const ::testing::TestInfo &) override;

    // The two halves, also for the test of the check itself: end() names what went wrong.
    void begin();
    QStringList end();

private:
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<UrlRecorder> m_urls;
    std::unique_ptr<ColourDialogAnswers> m_colours;
    std::unique_ptr<SaveFileAnswers> m_files;
    QList<QColor> m_coloursAsked; // what each unanswered dialog opened on
};
