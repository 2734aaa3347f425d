/*
 * Puts a recorder under each seam before a test and reads them back after it. end() works in a
 * fixed order: it first reports what reached the recorders during the test, then sends a probe
 * through the message box and both dialogs to see that they still arrive, and last releases the
 * recorders. Opened addresses are only reported, not probed.
 */
#include "seam_check.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

// Runs probe with a timer that closes any modal window it opens: should a seam have been left
// pointing at the real box or dialog, the probe comes back instead of waiting for a user.
template<class Probe> void withModalCloser(Probe &&probe)
{
    // The timer fires only while an event loop runs, such as the one a modal window starts; a
    // probe that a recorder answers returns before the first tick.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start(10);
    probe();
}

} // namespace

void SeamCheck::OnTestEnd(const ::testing::TestInfo &)
{
    for (const QString &problem : end())
        ADD_FAILURE() << problem.toStdString();
}

void SeamCheck::begin()
{
    m_coloursAsked.clear();
    m_messages = std::make_unique<MessageRecorder>();
    m_urls = std::make_unique<UrlRecorder>();
    // ColourDialogAnswers keeps no list of its own, so the answerer notes the colour here; the
    // empty optional cancels the dialog.
    m_colours = std::make_unique<ColourDialogAnswers>([this](const QColor &initial) {
        m_coloursAsked << initial;
        return std::optional<QColor>();
    });
    m_files = std::make_unique<SaveFileAnswers>([](const platform::SaveFileQuestion &) { return std::optional<QString>(); });
}

QStringList SeamCheck::end()
{
    QStringList problems;
    // begin() sets the four recorders and end() resets them together, so this one stands for all:
    // without a begin(), or on a second end(), there is nothing to report.
    if (!m_messages)
        return problems;
    for (const QString &text : std::as_const(m_messages->messages))
        problems << QStringLiteral("a message box the test did not record: ") + text;
    for (const QString &url : std::as_const(m_urls->urls))
        problems << QStringLiteral("an address opened in the browser that the test did not record: ") + url;
    for (const QColor &initial : std::as_const(m_coloursAsked))
        problems << QStringLiteral("a colour dialog the test did not answer, opened on ") + initial.name();
    for (const platform::SaveFileQuestion &question : std::as_const(m_files->questions))
        problems << QStringLiteral("a save-file dialog the test did not answer, proposing ") + question.proposedPath;

    const QString probe = QStringLiteral("seam check");
    // Cleared so that only the probe counts: one message left from the test would make two
    // entries, and an intact seam would be reported as replaced.
    m_messages->messages.clear();
    withModalCloser([&] { platform::showMessage(probe); });
    if (m_messages->messages != QStringList{probe})
        problems << QStringLiteral("the test left the message box replaced without a guard");
    m_coloursAsked.clear();
    withModalCloser([] { platform::ColorDialog(nullptr).Execute(); });
    if (m_coloursAsked.size() != 1)
        problems << QStringLiteral("the test left the colour dialog's answer set without a guard");
    m_files->questions.clear();
    withModalCloser([] { platform::askSaveFileName(nullptr, {QStringLiteral("seam check"), QString(), QString(), QString()}); });
    if (m_files->questions.size() != 1)
        problems << QStringLiteral("the test left the save-file dialog's answer set without a guard");

    // Each gives back the seam as it was before the test, whatever the test set meanwhile.
    m_files.reset();
    m_colours.reset();
    m_urls.reset();
    m_messages.reset();
    return problems;
}
