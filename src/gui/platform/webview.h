#pragma once
// The reader's web view over QTextBrowser. Navigate() reads a page file (GBK), shows it and then
// raises DocumentComplete and DownloadComplete from the event loop, as an embedded browser does.
// The zoom is a factor on the document's base font size. No script runs, links are not followed
// and nothing outside the page is read: no file, no resource, nothing from the network. Only
// pictures embedded in the page show, within a budget. The page is cleaned before the text
// engine sees it (platform/pagecleaner.h); the page file itself is left as it is.
//
// A long page comes in as a browser brings it in: its first screen is shown at once and the rest
// is laid in after that screen has been painted, a bounded piece at a time from the event loop
// (platform/pagebuilder.h), so that the window takes the next command while it comes, without a
// pixel of the screen changing. Its lines go to the text engine as paragraphs of their own, so that
// the engine lays out what is seen first and the rest in steps, instead of a whole chapter (often
// one paragraph) before the first paint. A very large page, or one of very many elements, shows
// as its text alone under a line saying so.
//
// Input while a long page comes in acts on what is in; when little is left to come, the rest is
// laid in first. A page whose full layout would take the text engine long (the text engine lays
// a document out again whole when the zoom or the width changes, and ahead of what is shown when
// asked) is made anew by pieces instead, from its top, when the zoom or the width changes; so is a
// page that would grow too tall for the text engine.
//
// Memory: the page shown goes before the next page file is read, and a long page is laid in a
// piece at a time, as the text engine's parse of markup takes several times the memory of the
// document it makes.
#include "platform/pagebuilder.h"

#include <QPixmap>
#include <QTextBrowser>
#include <QTimer>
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
    // Whether the whole of the page is in the view; false while a long page is still coming in,
    // which starts once its first screen has been painted.
    bool pageComplete() const { return !m_builder; }
    // Whether the page shows as its text alone.
    bool textAlone() const { return m_textAlone; }
    // Lays in the rest of a long page now (a place further down is to be shown at once).
    void showWholePage();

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
    void resizeEvent(QResizeEvent *event) override;

private:
    void load();
    QTextDocument *newPage();
    void showPage(QTextDocument *page);
    void showLongPage(std::unique_ptr<PageBuilder> builder);
    qsizetype firstPieceSize() const;
    bool firstScreenFilled() const;
    void fillScreen();
    void layInStep();
    bool layingOut() const;
    void completeBeforeInput();
    bool heavy() const;
    bool growsTooTall(const QFont &font, int width) const;
    void remake();
    QFont pageFont() const;
    void applyZoom();
    QPixmap embeddedPicture(const QUrl &name);

    QString m_location;
    QUrl m_baseUrl;
    bool m_hasDocument = false;
    bool m_textAlone = false;
    double m_zoom = 1.0;
    // What lays in the rest of a long page while it comes in; null otherwise.
    std::unique_ptr<PageBuilder> m_builder;
    QTimer m_layInTimer;
    // Counts navigations, so that a late step of an earlier page does nothing.
    quint64 m_navigation = 0;
    // Bytes of the pictures decoded for the page being made or shown.
    qint64 m_imageBytes = 0;
};

} // namespace platform
