#pragma once
// The reader's web view over QTextBrowser. Navigate() reads a page file (GBK), shows it and then
// raises DocumentComplete and DownloadComplete from the event loop, as an embedded browser does.
// The zoom is a factor on the document's base font size. No script runs, links are not followed
// and nothing outside the page is read: no file, no resource, nothing from the network. Only
// pictures embedded in the page show, within a budget. The page is cleaned before the text
// engine sees it (platform/pagecleaner.h); the page file itself is left as it is.
//
// A long page comes in as a browser brings it in: its first screen is shown at once and the rest
// is laid in after that screen has been painted, without a pixel of the screen changing. Its lines
// go to the text engine as paragraphs of their own, so that the engine lays out what is seen first
// and the rest in steps, instead of a whole chapter (often one paragraph) before the first paint.
//
// Memory: the page shown goes before the next page file is read, and a long page is laid in a
// piece at a time (from the cleaner's seams), as the text engine's parse of markup takes several
// times the memory of the document it makes.
#include "platform/pagecleaner.h"

#include <QPixmap>
#include <QTextBrowser>
#include <QUrl>

namespace platform {

class WebView : public QTextBrowser {
    Q_OBJECT

public:
    explicit WebView(QWidget *parent = nullptr);

    // Shows the file at path (its bytes decoded as GBK); a file that cannot be read, is not a
    // regular file or is larger than 16 MB shows an empty page. Both events follow in either case.
    void Navigate(const QString &path);
    // The file last navigated to; empty before the first navigation.
    QString locationPath() const { return m_location; }
    // Whether a document has been shown yet.
    bool hasDocument() const { return m_hasDocument; }
    // Whether the whole of the page is in the view; false while a long page shows only its first
    // screen, which lasts until that screen has been painted (in a minimised window, until the
    // window is shown again).
    bool pageComplete() const { return m_wholePage.html.isNull(); }
    // Lays in the rest of a long page now (a place further down is to be shown at once).
    void showWholePage() { completePage(); }

    // The page zoom. Before any document has loaded it is ignored. A factor of 0 or below, or a
    // text that is not a number, shows the page at zoom 1.
    void setZoom(double factor);
    void setZoom(const QString &text);
    // The factor the page is shown at.
    double zoom() const { return m_zoom; }

    // Nothing loads but the pictures embedded in the page ("data:"), within the page's budget;
    // a name on the network gives nothing, any other name an empty picture or style sheet.
    QVariant loadResource(int type, const QUrl &name) override;

signals:
    void DocumentComplete();
    void DownloadComplete();

protected:
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Lines { InParagraph, AsParagraphs };
    QTextDocument *newPage();
    QTextDocument *makePage(QString html, Lines lines);
    QTextDocument *makeWholePage(pagecleaner::Page page);
    void showPage(QTextDocument *page);
    bool showFirstScreen(pagecleaner::Page &page);
    bool firstScreenFilled() const;
    void completePage();
    void completeSoon();
    QFont pageFont() const;
    void applyZoom();
    QPixmap embeddedPicture(const QUrl &name);

    QString m_location;
    QUrl m_baseUrl;
    bool m_hasDocument = false;
    double m_zoom = 1.0;
    // The whole of a long page while only its first screen is shown; its html is null otherwise.
    pagecleaner::Page m_wholePage;
    // Counts navigations, so that a late step of an earlier page does nothing.
    quint64 m_navigation = 0;
    // Bytes of the pictures decoded for the page being made or shown.
    qint64 m_imageBytes = 0;
};

} // namespace platform
