#pragma once
// The reader's find bar: a row over the bottom of the page (not over the command row). Typing
// highlights every match at once and scrolls to the first; Enter goes to the next, Shift+Enter
// to the previous (the reader gives F3 and Shift+F3 the same), with "n/m" shown; Esc closes it
// and leaves the view at the match. The page's text is compared as reading/text_find.h says.
//
// Only the matches near the screen are handed to the view as highlights (and again as it
// scrolls): a page of 4 MB may hold a hundred thousand matches of one character, and the text
// view looks at every highlight it holds at each paint.
#include "platform/webview.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>

namespace reading {

class FindBar : public QFrame {
    Q_OBJECT

public:
    explicit FindBar(platform::WebView *page);

    QLineEdit *edit = nullptr;
    QLabel *count = nullptr; // "n/m"
    QPushButton *previousButton = nullptr;
    QPushButton *nextButton = nullptr;

    // Shows the bar with the focus in its box (its text selected), searching the page shown.
    void open();
    // Hides it and its highlights; the view stays where the last match put it.
    void close();
    void next();
    void previous();
    // The page shown has changed: searched again while the bar is open.
    void pageChanged();

    // The matches (starts in the page's text) and the one gone to (-1 without).
    const QList<int> &matches() const { return m_matches; }
    int current() const { return m_current; }
    int matchLength() const { return int(m_needle.size()); }

    static constexpr int barHeight = 28;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Finds the box's text in the page; goes to the first match when asked (typing), else
    // only highlights (a new page under an open bar stays where it opens).
    void search(bool goToFirst = true);
    void goTo(int match);
    void highlightNearScreen();
    void place();
    void showCount();

    platform::WebView *m_page;
    QPointer<QTextDocument> m_searched; // the page m_folded was made from
    int m_searchedRevision = -1;
    QString m_folded;
    QString m_needle;
    QList<int> m_matches;
    int m_current = -1;
};

} // namespace reading
