#include "platform/messages.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace platform {

namespace {
MessageSink &sink()
{
    static MessageSink current;
    return current;
}

// Beyond this many characters a text is never measured: it goes into the box that scrolls.
constexpr qsizetype measuredTextLimit = 4000;

QRect availableArea(const QWidget *parent)
{
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

// Whether the plain message box shows text whole within area: Qt's box wraps a long text at
// about half the screen's width but grows as tall as the text needs.
bool fitsPlainBox(const QString &text, const QRect &area)
{
    if (text.size() > measuredTextLimit)
        return false;
    const int wrapWidth = qMin(area.width() / 2, 500);
    const QFontMetrics metrics(QApplication::font("QMessageBoxLabel"));
    const QRect needed = metrics.boundingRect(QRect(0, 0, wrapWidth, 0), Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    // Room for the margins, the button row and a window frame.
    const int frame = 160;
    return needed.height() + frame <= area.height() && needed.width() + frame <= area.width();
}

void showPlainBox(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parent);
    // Shown as it stands: a text from a page keeps its tags and entities.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The text with a line break after every viewLineLength characters of a longer line. The text
// view lays out a line whole, so a line of a million characters would take seconds to show,
// while lines of this length are laid out only as they scroll into view.
QString inViewLines(const QString &text)
{
    constexpr qsizetype viewLineLength = 1024;
    QString lines;
    lines.reserve(text.size() + text.size() / viewLineLength + 1);
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            run = 0;
        } else if (run >= viewLineLength && !c.isLowSurrogate()) {
            lines += QLatin1Char('\n');
            run = 0;
        }
        lines += c;
        ++run;
    }
    return lines;
}

// A box like the plain one whose text scrolls: never larger than two thirds of the screen, so it
// fits with its frame, and quick to show for a text of millions of characters (the text view
// lays out the lines it shows, where a label lays out all it holds).
void showScrollingBox(const QString &text, QWidget *parent, const QRect &area)
{
    QDialog box(parent);
    box.setWindowTitle(QApplication::applicationName());
    auto *view = new QPlainTextEdit(&box);
    view->setReadOnly(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Drawn on the box's own background, as a message box's text is.
    view->viewport()->setAutoFillBackground(false);
    view->setPlainText(inViewLines(text));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    buttons->setCenterButtons(box.style()->styleHint(QStyle::SH_MessageBox_CenterButtons));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);

    auto *layout = new QVBoxLayout(&box);
    layout->addWidget(view);
    layout->addWidget(buttons);

    const QSize largest = area.size() * 2 / 3;
    box.setMaximumSize(largest);
    box.resize(largest.boundedTo(QSize(600, 450)));
    box.exec();
}
} // namespace

void showMessage(const QString &text)
{
    if (sink()) {
        sink()(text);
        return;
    }
    QWidget *parent = QApplication::activeWindow();
    const QRect area = availableArea(parent);
    if (fitsPlainBox(text, area))
        showPlainBox(text, parent);
    else
        showScrollingBox(text, parent, area);
}

void setMessageSink(MessageSink newSink) { sink() = std::move(newSink); }

namespace {
QuestionSink &questionSink()
{
    static QuestionSink current;
    return current;
}
} // namespace

bool askQuestion(const QString &text)
{
    if (questionSink())
        return questionSink()(text);
    if (sink()) {
        sink()(text);
        return false;
    }
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void setQuestionSink(QuestionSink newSink) { questionSink() = std::move(newSink); }

} // namespace platform
