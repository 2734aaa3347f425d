/*
 * Finds text in the page shown and colours the matches. search() folds the page and the typed text
 * the same way and stores the matches as positions in the document; next() and previous() pick one
 * by index, goTo() brings it into view, and highlightNearScreen() colours those around the screen.
 * The folded page is kept with its document and revision, so typing folds only the needle until
 * the page changes. pageChanged() drops the positions found in the old page.
 */
#include "reading/find_bar.h"

#include "reading/text_find.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

namespace reading {

namespace {
// Highlights handed to the view reach this many characters of text past either edge of the
// screen, so that a small scroll needs none anew before it has been painted.
constexpr int highlightReach = 4096;
} // namespace

FindBar::FindBar(platform::WebView *page) : QFrame(page), m_page(page)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAutoFillBackground(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    auto *caption = new QLabel(QStringLiteral("查找:"), this);
    caption->setTextFormat(Qt::PlainText);
    row->addWidget(caption);
    edit = new QLineEdit(this);
    row->addWidget(edit, 1);
    count = new QLabel(this);
    count->setTextFormat(Qt::PlainText);
    count->setMinimumWidth(60);
    count->setAlignment(Qt::AlignCenter);
    row->addWidget(count);
    previousButton = new QPushButton(QStringLiteral("上一个"), this);
    nextButton = new QPushButton(QStringLiteral("下一个"), this);
    for (QPushButton *b : {previousButton, nextButton}) {
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
    }
    connect(edit, &QLineEdit::textChanged, this, [this] { search(); });
    connect(previousButton, &QPushButton::clicked, this, [this] { previous(); });
    connect(nextButton, &QPushButton::clicked, this, [this] { next(); });
    // Only matches near the screen are coloured, so each scroll has to colour anew.
    connect(m_page->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (isVisible())
            highlightNearScreen();
    });
    edit->installEventFilter(this);
    m_page->installEventFilter(this);
    hide();
    showCount();
}

void FindBar::open()
{
    place();
    show();
    raise();
    edit->setFocus(Qt::ShortcutFocusReason);
    edit->selectAll();
    if (m_searched != m_page->document() || m_searchedRevision != m_page->document()->revision())
        search();
}

void FindBar::close()
{
    hide();
    m_page->setExtraSelections({});
    m_page->setFocus(Qt::OtherFocusReason);
}

void FindBar::pageChanged()
{
    m_current = -1;
    m_matches.clear();
    // Forces the text to be folded again, even should the new page have the same document and
    // revision.
    m_searched = nullptr;
    // An open bar searches the new page without jumping to a match, so the view keeps its place.
    if (isVisible())
        search(false);
    else
        showCount();
}

void FindBar::search(bool goToFirst)
{
    // The whole page, also while only the first screen of a long one is laid in.
    m_page->showWholePage();
    QTextDocument *page = m_page->document();
    if (m_searched != page || m_searchedRevision != page->revision()) {
        // Plain text keeps the page's positions: each break between blocks is one character.
        m_folded = foldedForFind(page->toPlainText());
        m_searched = page;
        m_searchedRevision = page->revision();
    }
    // A match's index in the folded text is used as a position in the document, so folding must
    // keep every character at its place.
    m_needle = foldedForFind(edit->text());
    m_matches = findAll(m_folded, m_needle);
    m_current = -1;
    if (m_matches.isEmpty() || !goToFirst) {
        highlightNearScreen();
        showCount();
        return;
    }
    goTo(0);
}

// Without a current match m_current is -1, so this goes to the first; from the last it wraps to
// the first.
void FindBar::next()
{
    if (!m_matches.isEmpty())
        goTo(int((m_current + 1) % m_matches.size()));
}

void FindBar::previous()
{
    // The size is added because % of a negative number is not positive in C++: of 5 matches, index
    // 0 goes to (0 - 1 + 5) % 5 = 4.
    if (!m_matches.isEmpty())
        goTo(int((m_current - 1 + m_matches.size()) % m_matches.size()));
}

void FindBar::goTo(int match)
{
    m_current = match;
    QTextCursor cursor(m_page->document());
    cursor.setPosition(m_matches[match] + int(m_needle.size()));
    cursor.setPosition(m_matches[match]);
    // The view's cursor goes to the match (a copy then takes it); the view does not scroll for it.
    QScrollBar *scroll = m_page->verticalScrollBar();
    // setTextCursor() can scroll the view to the cursor; putting the old value back lets the test
    // below judge the screen the user had.
    const int before = scroll->value();
    m_page->setTextCursor(cursor);
    scroll->setValue(before);
    // A match off screen (or behind the bar) comes to a third of the way down, whichever way it
    // was reached; one on screen stays where it is.
    const QRect shown = m_page->cursorRect(cursor);
    // The bar covers the bottom of the page. With 570 pixels left free, a match at 900 scrolls by
    // 900 - 190 = 710 and lands at 190; one at -400 scrolls by -590 and lands there too, as far as
    // the page's ends allow.
    const int visibleHeight = m_page->viewport()->height() - (isVisible() ? height() : 0);
    if (shown.top() < 0 || shown.bottom() > visibleHeight)
        scroll->setValue(scroll->value() + shown.top() - visibleHeight / 3);
    highlightNearScreen();
    showCount();
}

void FindBar::highlightNearScreen()
{
    if (m_matches.isEmpty() || m_searched != m_page->document()) {
        m_page->setExtraSelections({});
        return;
    }
    QAbstractTextDocumentLayout *layout = m_page->document()->documentLayout();
    const int top = m_page->verticalScrollBar()->value();
    // With characters 10000 to 12000 on screen, matches starting from 5904 to 16096 are coloured.
    const int first = std::max(0, layout->hitTest(QPointF(0, top), Qt::FuzzyHit) - highlightReach);
    const int last = layout->hitTest(QPointF(m_page->viewport()->width(), top + m_page->viewport()->height()),
                                     Qt::FuzzyHit)
                     + highlightReach;
    QTextCharFormat all;
    all.setBackground(QColor(0xFF, 0xE0, 0x66));
    all.setForeground(Qt::black);
    QTextCharFormat gone;
    gone.setBackground(QColor(0xFF, 0x96, 0x32));
    gone.setForeground(Qt::black);
    QList<QTextEdit::ExtraSelection> selections;
    // The binary search needs m_matches in ascending order; the loop then touches only the matches
    // in reach, however many the page has.
    for (auto at = std::lower_bound(m_matches.cbegin(), m_matches.cend(), first);
         at != m_matches.cend() && *at <= last; ++at) {
        QTextCursor cursor(m_page->document());
        cursor.setPosition(*at);
        cursor.setPosition(*at + int(m_needle.size()), QTextCursor::KeepAnchor);
        const bool isCurrent = at - m_matches.cbegin() == m_current;
        selections.append({cursor, isCurrent ? gone : all});
    }
    m_page->setExtraSelections(selections);
}

void FindBar::place() { setGeometry(0, m_page->height() - barHeight, m_page->width(), barHeight); }

void FindBar::showCount()
{
    // m_current counts from 0: the third of 12 shows 3/12, and -1, no current match, shows 0/12.
    count->setText(QStringLiteral("%1/%2").arg(m_current + 1).arg(m_matches.size()));
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_page && event->type() == QEvent::Resize) {
        place();
    } else if (watched == edit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                previous();
            else
                next();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace reading
