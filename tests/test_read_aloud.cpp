// Reading aloud through a recording engine: the sentences handed over in order with their
// places on the page, the highlight and the view, the move to the next chapter, pause and resume
// by the reader's input, an engine or a move that fails, and the voice, rate and pitch settings.
#include "platform/error.h"
#include "reading/read_aloud.h"
#include "reading/speech_settings_widget.h"
#include "recording_speech_engine.h"
#include "store_settings.h"
#include "window_fixtures.h"
#include "window_helpers.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTextBrowser>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

using reading::ReadAloud;

// Drives a ReadAloud over a real text view with a recording engine in place of a speaking one. A
// test puts HTML in the view and calls start() or toggle(). settle() then runs the event loop, in
// which the engine becomes ready, and finishSaying() plays the engine's part by reporting a
// sentence as said, which makes the reader hand over the next. Results are read from the engine's
// texts, the reader's state, the highlight in the view and the recorded messages.
class ReadAloudTest : public SandboxTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base only returns from the base's own function, so the macro is
        // needed to leave this one as well.
        ASSERT_NO_FATAL_FAILURE(SandboxTest::SetUp());
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        view = new QTextBrowser(window.get());
        view->setGeometry(0, 0, 400, 260);
        window->show();
        reader = std::make_unique<ReadAloud>(view);
        // The reader is also the context object, so the connection goes when the reader does.
        QObject::connect(reader.get(), &ReadAloud::sentenceStarted, reader.get(),
                         [this](int start, int end) { started << QPair<int, int>(start, end); });
    }

    void TearDown() override
    {
        // The reader goes first because it works on the view, which the window owns and deletes
        // with itself.
        reader.reset();
        window.reset();
        SandboxTest::TearDown();
    }

    // Replaces the page as a chapter move does: the new document must be in the view before
    // pageShown() tells the reader about it.
    void showPage(const QString &html)
    {
        view->setHtml(html);
        reader->pageShown();
    }

    // Dereferences the engine made last, so a test may call this only after start(), toggle() or
    // startEngine() has had one made.
    RecordingSpeechEngine &engine() { return *engines.last; }

    // The text of the sentence highlighted on the page, empty without one.
    QString highlighted() const
    {
        for (const QTextEdit::ExtraSelection &selection : view->extraSelections()) {
            // The property marks the reader's own selection; other selections on the page, such as
            // a found word, lack it and are passed over.
            if (selection.format.hasProperty(QTextFormat::UserProperty + 35))
                return selection.cursor.selectedText();
        }
        return {};
    }

    RecordingSpeechEngines engines;
    std::unique_ptr<QWidget> window;
    // Owned by window as its child widget, so it must not be deleted here.
    QTextBrowser *view = nullptr;
    std::unique_ptr<ReadAloud> reader;
    // Document positions of the sentences begun, with the end exclusive: a five-character sentence
    // at the top of the page is (0, 5).
    QList<QPair<int, int>> started;
};

TEST_F(ReadAloudTest, TheSentencesAreHandedOverInOrderWithTheirPlaces)
{
    // The second sentence runs across the bold markup, and the third has no closing mark and is
    // ended by its paragraph.
    view->setHtml(QStringLiteral("<p>山高水长。风清<b>月明</b>！</p><p>第二段</p>"));
    reader->start();
    // start() returns before the engine is ready; reading begins once settle() has run the event
    // loop.
    EXPECT_EQ(ReadAloud::State::Starting, reader->state());
    settle();
    ASSERT_EQ(ReadAloud::State::Reading, reader->state());
    EXPECT_EQ(QStringList{QStringLiteral("山高水长。")}, engine().texts);
    EXPECT_EQ(QStringLiteral("山高水长。"), highlighted());
    engine().finishSaying();
    EXPECT_EQ(QStringLiteral("风清月明！"), highlighted()); // markup is never read
    engine().finishSaying();
    EXPECT_EQ(QStringLiteral("第二段"), highlighted());
    EXPECT_EQ((QStringList{QStringLiteral("山高水长。"), QStringLiteral("风清月明！"), QStringLiteral("第二段")}),
              engine().texts);
    // The raw text has one character for each document position, the paragraph break included, so
    // the recorded places index it directly. Here the sentences lie at 0 to 5, 5 to 10 and, after
    // the break, 11 to 14.
    const QString text = view->document()->toRawText();
    ASSERT_EQ(3, started.size());
    EXPECT_EQ(QStringLiteral("山高水长。"), text.mid(started[0].first, started[0].second - started[0].first));
    EXPECT_EQ(QStringLiteral("风清月明！"), text.mid(started[1].first, started[1].second - started[1].first));
    EXPECT_EQ(QStringLiteral("第二段"), text.mid(started[2].first, started[2].second - started[2].first));
    // No next chapter to go to: reading ends, the highlight goes.
    engine().finishSaying();
    EXPECT_EQ(ReadAloud::State::Off, reader->state());
    EXPECT_TRUE(highlighted().isEmpty());
    // One engine served the three sentences.
    EXPECT_EQ(1, engines.made);
}

TEST_F(ReadAloudTest, ReadingStartsAtTheFirstLineShownAndKeepsTheSentenceInView)
{
    QString html;
    // Enough paragraphs to make the page far taller than the 260-pixel view, so that it can be
    // scrolled.
    for (int i = 0; i < 200; ++i)
        html += QStringLiteral("<p>第%1句。</p>").arg(i);
    view->setHtml(html);
    QTextCursor at(view->document()->findBlockByNumber(120));
    view->verticalScrollBar()->setValue(int(view->document()->documentLayout()->blockBoundingRect(at.block()).top()));
    // The view is asked which paragraph is on top rather than taking number 120 for granted, as
    // the scroll value was cut to a whole pixel.
    const QString firstShown = view->cursorForPosition(QPoint(0, 0)).block().text();
    reader->start();
    settle();
    ASSERT_EQ(1, engine().texts.size());
    EXPECT_EQ(firstShown, engine().texts.first());
    // Far down the page, the sentence being read is brought into view.
    view->verticalScrollBar()->setValue(0);
    engine().finishSaying();
    QTextCursor cursor(view->document());
    cursor.setPosition(started.last().first);
    // The rectangle is in viewport coordinates, so a sentence in view lies between 0 and the
    // viewport's height.
    const QRect shown = view->cursorRect(cursor);
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), view->viewport()->height());
}

TEST_F(ReadAloudTest, AtTheChapterEndTheNextChapterIsAskedForAndReadFromItsTop)
{
    QStringList events;
    // Records what the engine had been given when the prefetch was called, which shows its place
    // in the order of sentences.
    reader->setPrefetch([&] { events << QStringLiteral("prefetch:") + engine().texts.join(QLatin1Char('|')); });
    int chapter = 1;
    // True tells the reader that a page is on its way, false that there is no further chapter. The
    // first call raises chapter to 2 and returns true, the second raises it to 3 and returns
    // false.
    reader->setNextChapter([&] {
        events << QStringLiteral("next");
        ++chapter;
        if (chapter > 2)
            return false; // the last chapter
        // The move shows the next page from the event loop, as the reader's web view does.
        QMetaObject::invokeMethod(view, [&] { showPage(QStringLiteral("<p>下一章。其二。</p>")); }, Qt::QueuedConnection);
        return true;
    });
    view->setHtml(QStringLiteral("<p>一章。完。</p>"));
    reader->start();
    settle();
    engine().finishSaying();
    // The last sentence of the chapter is handed over: the next chapter can be made ready
    // while it is said.
    EXPECT_EQ(QStringList{QStringLiteral("prefetch:一章。")}, events);
    // The prefetch event above lists the first sentence alone although the engine now has this one
    // too: the prefetch is called just before the last sentence is handed over.
    EXPECT_EQ(QStringLiteral("完。"), engine().texts.last());
    engine().finishSaying();
    EXPECT_EQ((QStringList{QStringLiteral("prefetch:一章。"), QStringLiteral("next")}), events);
    // The queued call has not run yet, so the reader is still waiting for the page that was
    // promised.
    EXPECT_EQ(ReadAloud::State::WaitingForPage, reader->state());
    settle();
    ASSERT_EQ(ReadAloud::State::Reading, reader->state());
    EXPECT_EQ(QStringLiteral("下一章。"), engine().texts.last());
    EXPECT_EQ(QStringLiteral("下一章。"), highlighted());
    // The new page has two sentences. Finishing the first brings the second prefetch, finishing
    // the other the second request for a chapter, which makes four events in all.
    engine().finishSaying();
    engine().finishSaying();
    // The last chapter read to its end: reading stops there.
    EXPECT_EQ(4, events.count());
    EXPECT_EQ(QStringLiteral("next"), events.last());
    EXPECT_EQ(ReadAloud::State::Off, reader->state());
}

TEST_F(ReadAloudTest, AnyKeyOrClickPausesAndToggleGoesOnWithTheSameSentence)
{
    view->setHtml(QStringLiteral("<p>第一句。第二句。第三句。</p>"));
    // With reading off, toggle() does what start() does.
    reader->toggle();
    settle();
    engine().finishSaying();
    ASSERT_EQ(QStringLiteral("第二句。"), engine().texts.last());
    // Ctrl alone (the start of Ctrl+R) does not pause.
    QTest::keyPress(view, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(ReadAloud::State::Reading, reader->state());
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_EQ(ReadAloud::State::Paused, reader->state());
    EXPECT_EQ(QStringLiteral("stop"), engine().calls.last());
    EXPECT_FALSE(engine().speaking());
    // The highlight stays during a pause and shows where reading will go on.
    EXPECT_EQ(QStringLiteral("第二句。"), highlighted());
    reader->toggle();
    // No settle() is needed here: the engine is already running, so the interrupted sentence is
    // handed over again at once.
    EXPECT_EQ(ReadAloud::State::Reading, reader->state());
    EXPECT_EQ(QStringLiteral("第二句。"), engine().texts.last());
    // Mouse events of a scroll area arrive at its viewport, so the click is sent there and not to
    // the view itself.
    QTest::mouseClick(view->viewport(), Qt::LeftButton);
    EXPECT_EQ(ReadAloud::State::Paused, reader->state());
    reader->toggle();
    engine().finishSaying();
    EXPECT_EQ(QStringLiteral("第三句。"), engine().texts.last());
    // Input elsewhere than the reader's window leaves reading alone.
    QWidget elsewhere;
    elsewhere.show();
    QTest::keyClick(&elsewhere, Qt::Key_A);
    EXPECT_EQ(ReadAloud::State::Reading, reader->state());
}

// A pause normally keeps its sentence, but that place means nothing on another page. pageShown()
// while paused therefore drops the highlight and the old place, and the next toggle() starts
// afresh from what is shown.
TEST_F(ReadAloudTest, APageTheUserMovesToIsReadFromItsFirstLineShown)
{
    view->setHtml(QStringLiteral("<p>旧页一。旧页二。</p>"));
    reader->start();
    settle();
    QTest::keyClick(view, Qt::Key_Right); // the user's own chapter move pauses
    showPage(QStringLiteral("<p>新页一。新页二。</p>"));
    EXPECT_EQ(ReadAloud::State::Paused, reader->state());
    EXPECT_TRUE(highlighted().isEmpty());
    reader->toggle();
    EXPECT_EQ(QStringLiteral("新页一。"), engine().texts.last());
}

// setExtraSelections() replaces the view's whole list, so the reader has to keep the entries of
// others when it adds its highlight and when it takes it away.
TEST_F(ReadAloudTest, OtherHighlightsOnThePageStay)
{
    view->setHtml(QStringLiteral("<p>找到的词。其后。</p>"));
    QTextEdit::ExtraSelection found;
    found.cursor = QTextCursor(view->document());
    found.cursor.setPosition(0);
    // Selects positions 0 to 2, the first two characters of the page.
    found.cursor.setPosition(2, QTextCursor::KeepAnchor);
    found.format.setBackground(Qt::yellow);
    view->setExtraSelections({found});
    reader->start();
    settle();
    // The found word and the sentence being read.
    EXPECT_EQ(2, view->extraSelections().size());
    reader->stop();
    ASSERT_EQ(1, view->extraSelections().size());
    EXPECT_EQ(QStringLiteral("找到"), view->extraSelections().first().cursor.selectedText());
}

TEST_F(ReadAloudTest, AnEngineThatCannotStartSaysWhatToInstall)
{
    // Must be set before start(), which has the engine made and started.
    engines.failureAtStart = QStringLiteral("install speech-dispatcher-espeak-ng");
    view->setHtml(QStringLiteral("<p>一句。</p>"));
    reader->start();
    settle();
    EXPECT_EQ(ReadAloud::State::Off, reader->state());
    EXPECT_EQ(QStringList{QStringLiteral("install speech-dispatcher-espeak-ng")}, messages.messages);
    EXPECT_TRUE(engine().texts.isEmpty());
}

TEST_F(ReadAloudTest, AnEngineFailingWhileReadingEndsReadingWithItsMessage)
{
    view->setHtml(QStringLiteral("<p>一句。二句。</p>"));
    reader->start();
    settle();
    ASSERT_EQ(ReadAloud::State::Reading, reader->state());
    // The failure comes in the middle of a sentence, with the engine ready and a highlight on the
    // page, so both the state and the highlight have to be cleared.
    engine().fail(QStringLiteral("speech-dispatcher does not answer"));
    EXPECT_EQ(ReadAloud::State::Off, reader->state());
    EXPECT_EQ(QStringList{QStringLiteral("speech-dispatcher does not answer")}, messages.messages);
    EXPECT_TRUE(highlighted().isEmpty());
    // Input no longer pauses anything, and no second message comes.
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_EQ(ReadAloud::State::Off, reader->state());
    EXPECT_EQ(1, messages.messages.size());
}

TEST_F(ReadAloudTest, AFailedChapterMoveEndsReadingWithItsMessage)
{
    // The return type is spelled out because a body that only throws would be deduced as void. The
    // reader catches the error, so finishSaying() below returns normally and the message is
    // recorded.
    reader->setNextChapter([]() -> bool { throw platform::Error(QStringLiteral("connection refused")); });
    view->setHtml(QStringLiteral("<p>唯一一句。</p>"));
    reader->start();
    settle();
    engine().finishSaying();
    EXPECT_EQ(ReadAloud::State::Off, reader->state());
    EXPECT_EQ(QStringList{QStringLiteral("connection refused")}, messages.messages);
}

// A page of punctuation alone yields no sentence. The reader asks for the next chapter without
// giving the engine anything, and asks once: the refusal ends reading.
TEST_F(ReadAloudTest, APageWithNothingToSayMovesOnAtOnce)
{
    int moves = 0;
    reader->setNextChapter([&] {
        ++moves;
        return false;
    });
    view->setHtml(QStringLiteral("<p>……</p>"));
    reader->start();
    settle();
    EXPECT_EQ(1, moves);
    EXPECT_TRUE(engine().texts.isEmpty());
    EXPECT_EQ(ReadAloud::State::Off, reader->state());
}

} // namespace

namespace {

TEST_F(ReadAloudTest, TheStoredVoiceRateAndPitchAreTheEnginesOnceItIsReady)
{
    // Stored before start(), since the values are to be in place on the engine by the time it is
    // ready.
    store::ReaderSettings settings;
    settings.setSpeechVoice(QStringLiteral("voice two"));
    settings.setSpeechRate(QStringLiteral("0.5"));
    settings.setSpeechPitch(QStringLiteral("-0.25"));
    view->setHtml(QStringLiteral("<p>一句。</p>"));
    reader->start();
    settle();
    EXPECT_EQ(QStringLiteral("voice two"), engine().voice());
    EXPECT_DOUBLE_EQ(0.5, engine().rate());
    EXPECT_DOUBLE_EQ(-0.25, engine().pitch());
}

// A voice missing from the engine's list and a rate that is not a number are both passed over, so
// the engine keeps its own voice and rate 0, and reading is not disturbed.
TEST_F(ReadAloudTest, AStoredVoiceTheEngineLacksOrANonsenseRateIsLeftAlone)
{
    store::ReaderSettings settings;
    settings.setSpeechVoice(QStringLiteral("no such voice"));
    settings.setSpeechRate(QStringLiteral("fast"));
    view->setHtml(QStringLiteral("<p>一句。</p>"));
    reader->start();
    settle();
    EXPECT_EQ(QStringLiteral("voice one"), engine().voice());
    EXPECT_DOUBLE_EQ(0, engine().rate());
}

} // namespace

// --- The read-aloud settings ---------------------------------------------------------------

namespace {

using reading::SpeechSettingsWidget;

TEST_F(ReadAloudTest, TheSettingsShowTheStoredValuesTryTheShownOnesAndStoreThem)
{
    store::ReaderSettings().setSpeechRate(QStringLiteral("-0.3"));
    view->setHtml(QStringLiteral("<p>一句。</p>"));
    // Reading is started and stopped again just to have a ready engine to give to the widget.
    reader->start();
    settle();
    reader->stop();
    SpeechSettingsWidget settings;
    EXPECT_FALSE(settings.sampleButton->isEnabled()); // nothing to say it with yet
    settings.setEngine(reader->engine());
    EXPECT_EQ(2, settings.voiceBox->count());
    // The sliders count in tenths: the stored -0.3 shows as -3, and 5 set below becomes a rate of
    // 0.5.
    EXPECT_EQ(-3, settings.rateSlider->value());
    EXPECT_EQ(0, settings.pitchSlider->value());
    settings.voiceBox->setCurrentText(QStringLiteral("voice two"));
    settings.rateSlider->setValue(5);
    settings.pitchSlider->setValue(-2);
    // The sample is said with the values shown, so they reach the engine before anything is
    // stored.
    QTest::mouseClick(settings.sampleButton, Qt::LeftButton);
    EXPECT_EQ(SpeechSettingsWidget::sampleSentence(), engine().texts.last());
    EXPECT_EQ(QStringLiteral("voice two"), engine().voice());
    EXPECT_DOUBLE_EQ(0.5, engine().rate());
    EXPECT_DOUBLE_EQ(-0.2, engine().pitch());
    // Only save() stores them.
    EXPECT_EQ(QStringLiteral("-0.3"), store::ReaderSettings().speechRate());
    settings.save();
    // A new settings object, to read back what save() wrote.
    const store::ReaderSettings stored;
    EXPECT_EQ(QStringLiteral("voice two"), stored.speechVoice());
    EXPECT_EQ(QStringLiteral("0.5"), stored.speechRate());
    EXPECT_EQ(QStringLiteral("-0.2"), stored.speechPitch());
}

} // namespace

namespace {

TEST_F(ReadAloudTest, TheSettingsCanStartTheEngineAndShowWhyItFailed)
{
    engines.failureAtStart = QStringLiteral("install speech-dispatcher-espeak-ng");
    SpeechSettingsWidget settings;
    // startEngine() starts the engine without reading anything. The widget gets it before settle()
    // runs, so it is there when the failure is reported.
    settings.setEngine(reader->startEngine());
    EXPECT_EQ(ReadAloud::State::Off, reader->state());
    settle();
    EXPECT_FALSE(settings.sampleButton->isEnabled());
    EXPECT_EQ(QStringLiteral("install speech-dispatcher-espeak-ng"), settings.problem->text());
    // Not reading, so no message box: the settings say it.
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ReadAloudTest, TheSettingsGetTheVoicesOnceTheEngineIsReady)
{
    SpeechSettingsWidget settings;
    settings.setEngine(reader->startEngine());
    // The engine is not ready yet and has no voices to list; the widget fills the box by itself
    // when it becomes ready.
    EXPECT_EQ(0, settings.voiceBox->count());
    settle();
    EXPECT_EQ(2, settings.voiceBox->count());
    EXPECT_TRUE(settings.sampleButton->isEnabled());
    // The widget is never shown, so isVisible() would be false in any case; isVisibleTo() tells
    // whether the label would show along with its parent.
    EXPECT_FALSE(settings.problem->isVisibleTo(&settings));
    // Reading later uses the same engine, already started.
    view->setHtml(QStringLiteral("<p>一句。</p>"));
    reader->start();
    // Reading at once, without the Starting state and without settle(), because the engine is
    // ready before start() is called.
    EXPECT_EQ(ReadAloud::State::Reading, reader->state());
    EXPECT_EQ(1, engines.made);
}

} // namespace
