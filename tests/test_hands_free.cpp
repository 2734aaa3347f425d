// Hands-free reading in the reader window: Ctrl+R reads the chapter aloud (through a recording
// engine) and Ctrl+Space scrolls it, both moving on through the next-chapter button's road
// (tiaozhuan, a GET of the next chapter) and stopping after the last chapter.
#include "Unit1.h"
#include "Unit2.h"
#include "reading/speech_settings_widget.h"
#include "recording_speech_engine.h"
#include "store_readingpositions.h"
#include "site_pages.h"
#include "store_settings.h"
#include "target_log.h"
#include "test_server.h"
#include "window_fixtures.h"
#include "window_helpers.h"

#include <QSlider>
#include <QStringEncoder>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using reading::AutoScroll;
using reading::ReadAloud;

// Runs the reader window against a local server that holds two short GBK chapters, and checks
// three things after each step: the state of the reading or scrolling object, the requests the
// server logged, and the selected row of the chapter list. SetUp leaves the first chapter open and
// the log empty, so the tests compare the log with just the requests they cause themselves. Speech
// moves on when a test calls finishSaying on the recording engine, while scrolling runs in real
// time and is waited for with timeouts. settle() stands between an action and the checks that
// depend on its delayed results.
class HandsFreeTest : public WithReader<SiteTest<TestServer>> {
protected:
    // Two chapters give one move onward and one stop after the last; the expected row 1 and the
    // single request for /c/1.html rest on this number.
    static constexpr int chapterCount = 2;

    void SetUp() override
    {
        // A fatal failure in the base SetUp only returns from that function; the macro makes this
        // one stop too, before it uses a server or windows that were not set up.
        ASSERT_NO_FATAL_FAILURE(WithReader::SetUp());
        for (int row = 0; row < chapterCount; ++row) {
            // Each chapter has exactly two sentences, so two finishSaying calls reach its end.
            // Titles count from 1 and addresses from 0: row 0 is 第1章 at /c/0.html.
            const QByteArray page = QStringEncoder("GBK").encode(
                sitepages::chapterPage(QStringLiteral("第%1章开头。第%1章结尾！<br />").arg(row + 1)));
            // The route is a regular expression, hence the escaped dot. The handler owns a copy of
            // the body, because the page is gone when this pass of the loop ends.
            site.server().Get(QStringLiteral("/c/%1\\.html").arg(row).toStdString(),
                              [this, body = page.toStdString()](const httplib::Request &request,
                                                                httplib::Response &response) {
                                  log.record(request);
                                  response.set_content(body, "text/html");
                              });
        }
        site.start();
        openWindows();
        form1->show();
        form1->addBookRow(QStringLiteral("1"), {site.base() + QStringLiteral("/book.html"), QStringLiteral("书名"),
                                                QString(), QString(), QString(), QString(), QString(), QString()});
        selectRow(form1->ListView1, 0);
        for (int row = 0; row < chapterCount; ++row)
            form1->ListView2->appendRow(
                {QStringLiteral("第%1章").arg(row + 1), {site.base() + QStringLiteral("/c/%1.html").arg(row)}});
        // The double-click handler takes no row, so the selection has to be made before it is
        // called.
        selectRow(form1->ListView2, 0);
        form1->ListView2DblClick();
        settle();
        ASSERT_TRUE(form2->isVisible());
        form2->activateWindow();
        // Opening the first chapter has itself been logged; without this the exact comparisons
        // with /c/1.html would fail.
        log.clear();
    }

    void press(Qt::Key key) { QTest::keyClick(form2->WebBrowser1, key, Qt::ControlModifier); }

    TargetLog log;
    RecordingSpeechEngines engines;
};

TEST_F(HandsFreeTest, CtrlRReadsTheChapterAloudAndGoesOnIntoTheNextUntilTheLast)
{
    press(Qt::Key_R);
    settle();
    ASSERT_EQ(ReadAloud::State::Reading, form2->readAloud->state());
    // The reference is kept across the chapter change, so the later checks also require that the
    // same engine speaks the second chapter.
    RecordingSpeechEngine &engine = *engines.last;
    EXPECT_EQ(QStringList{QStringLiteral("第1章开头。")}, engine.texts);
    // The first call ends the first sentence and brings the second; the second call ends the
    // chapter.
    engine.finishSaying();
    engine.finishSaying();
    // The chapter's end: the next chapter comes as 下一页 brings it.
    settle();
    EXPECT_EQ(std::vector<std::string>{"/c/1.html"}, log.received());
    EXPECT_EQ(1, selectedRow(form1->ListView2));
    ASSERT_EQ(ReadAloud::State::Reading, form2->readAloud->state());
    EXPECT_EQ(QStringLiteral("第2章开头。"), engine.texts.last());
    // Ctrl+R pauses, and again goes on.
    press(Qt::Key_R);
    EXPECT_EQ(ReadAloud::State::Paused, form2->readAloud->state());
    press(Qt::Key_R);
    EXPECT_EQ(ReadAloud::State::Reading, form2->readAloud->state());
    engine.finishSaying();
    engine.finishSaying();
    settle();
    // After the last chapter nothing more is asked for.
    EXPECT_EQ(ReadAloud::State::Off, form2->readAloud->state());
    // The list still holds the one request from before: the end of the last chapter added none.
    EXPECT_EQ(std::vector<std::string>{"/c/1.html"}, log.received());
    EXPECT_EQ(1, selectedRow(form1->ListView2));
}

TEST_F(HandsFreeTest, CtrlSpaceScrollsAndMovesOnUntilTheLastChapter)
{
    // The short pages end at once; the last screen stays the shortest time at the top speed.
    store::ReaderSettings().setAutoScrollSpeed(QString::number(AutoScroll::speeds().back()));
    press(Qt::Key_Space);
    EXPECT_EQ(AutoScroll::State::Scrolling, form2->autoScroll->state());
    QTRY_COMPARE_WITH_TIMEOUT(log.received().size(), std::size_t(1), 10000);
    EXPECT_EQ(std::vector<std::string>{"/c/1.html"}, log.received());
    // Scrolling may not be running while the next chapter loads, so its return is polled before
    // the final Off is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(form2->autoScroll->state(), AutoScroll::State::Scrolling, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(form2->autoScroll->state(), AutoScroll::State::Off, 10000);
    EXPECT_EQ(std::vector<std::string>{"/c/1.html"}, log.received());
    EXPECT_EQ(1, selectedRow(form1->ListView2));
}

TEST_F(HandsFreeTest, OneAtATime)
{
    press(Qt::Key_R);
    settle();
    ASSERT_EQ(ReadAloud::State::Reading, form2->readAloud->state());
    press(Qt::Key_Space);
    // Checked without settle(): the key press itself must have turned reading off, not merely
    // paused it.
    EXPECT_EQ(ReadAloud::State::Off, form2->readAloud->state());
    EXPECT_EQ(AutoScroll::State::Scrolling, form2->autoScroll->state());
    press(Qt::Key_R);
    settle();
    EXPECT_EQ(AutoScroll::State::Off, form2->autoScroll->state());
    EXPECT_EQ(ReadAloud::State::Reading, form2->readAloud->state());
}

TEST_F(HandsFreeTest, ThePageMenuNamesBothAndStartsThem)
{
    const QList<QAction *> items = form2->PageMenu->actions();
    const qsizetype scroll = items.indexOf(form2->AutoScrollAction);
    const qsizetype aloud = items.indexOf(form2->ReadAloudAction);
    const qsizetype settings = items.indexOf(form2->SpeechSettingsAction);
    // indexOf gives -1 for a missing action. With scroll at 0 or more, the comparisons below also
    // fail if one of the other actions is missing.
    ASSERT_GE(scroll, 0);
    EXPECT_EQ(aloud, scroll + 1);
    EXPECT_EQ(settings, aloud + 1);
    EXPECT_LT(settings, items.indexOf(form2->KeysAction));
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Space), form2->AutoScrollAction->shortcut());
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_R), form2->ReadAloudAction->shortcut());
    EXPECT_TRUE(TForm2::keyListText().contains(QStringLiteral("Ctrl+R\t朗读")));
    form2->AutoScrollAction->trigger();
    EXPECT_EQ(AutoScroll::State::Scrolling, form2->autoScroll->state());
    form2->ReadAloudAction->trigger();
    settle();
    EXPECT_EQ(AutoScroll::State::Off, form2->autoScroll->state());
    EXPECT_EQ(ReadAloud::State::Reading, form2->readAloud->state());
}

TEST_F(HandsFreeTest, ReadingAloudLeavesThePlaceAtTheSentenceBeingRead)
{
    press(Qt::Key_R);
    settle();
    RecordingSpeechEngine &engine = *engines.last;
    // One finished sentence of two leaves the second being read when the window closes.
    engine.finishSaying();
    settle();
    ASSERT_EQ(QStringLiteral("第1章结尾！"), engine.texts.last());
    form2->close();
    settle();
    const auto positions = store::readReadingPositions();
    ASSERT_EQ(1, positions.size());
    EXPECT_EQ(site.base() + QStringLiteral("/c/0.html"), positions.first().address);
    // The second sentence starts after the first's six characters.
    EXPECT_EQ(6, positions.first().place);
}

TEST_F(HandsFreeTest, TheSpeechSettingsAreStoredWhenAccepted)
{
    // The dialog is handed to this function, whose result says whether it was accepted. If the
    // widget is not found it returns false, and the checks of the stored values then fail.
    form2->runSpeechSettingsDialog = [](QDialog &dialog) {
        auto *widget = dialog.findChild<reading::SpeechSettingsWidget *>();
        if (!widget)
            return false;
        // A slider step is a tenth of the stored value: 3 is stored as 0.3 and -2 as -0.2.
        widget->rateSlider->setValue(3);
        widget->pitchSlider->setValue(-2);
        return true;
    };
    form2->SpeechSettingsAction->trigger();
    settle();
    EXPECT_EQ(1, engines.made);
    const store::ReaderSettings settings;
    EXPECT_EQ(0.3, settings.speechRate().toDouble());
    EXPECT_EQ(-0.2, settings.speechPitch().toDouble());
}

TEST_F(HandsFreeTest, WithoutTheNewKeysTheReaderIsAsBefore)
{
    // Neither is started by anything else the reader does: no engine made, nothing scrolling.
    QTest::keyClick(form2->WebBrowser1, Qt::Key_Space);
    // The same keys without Ctrl must start neither function.
    QTest::keyClick(form2->WebBrowser1, Qt::Key_R);
    QTest::keyClick(form2->WebBrowser1, Qt::Key_Plus);
    form2->Button3Click();
    settle();
    EXPECT_EQ(0, engines.made);
    EXPECT_EQ(ReadAloud::State::Off, form2->readAloud->state());
    EXPECT_EQ(AutoScroll::State::Off, form2->autoScroll->state());
    EXPECT_EQ(QString(), store::ReaderSettings().autoScrollSpeed());
}

} // namespace
