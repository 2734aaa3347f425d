#pragma once
// The reader's web view over QTextBrowser. Navigate() reads a page file (GBK), shows it and then
// raises DocumentComplete and DownloadComplete from the event loop, as an embedded browser does.
// The zoom is a factor on the document's base font size. No script runs, links are not followed
// and nothing is fetched from the network.
#include <QTextBrowser>

namespace platform {

class WebView : public QTextBrowser {
    Q_OBJECT

public:
    explicit WebView(QWidget *parent = nullptr);

    // Shows the file at path (its bytes decoded as GBK); a file that cannot be read shows an
    // empty page. Both events follow in either case.
    void Navigate(const QString &path);
    // The file last navigated to; empty before the first navigation.
    QString locationPath() const { return m_location; }
    // Whether a document has been shown yet.
    bool hasDocument() const { return m_hasDocument; }

    // The page zoom. Before any document has loaded it is ignored. A factor of 0 or below, or a
    // text that is not a number, shows the page at zoom 1.
    void setZoom(double factor);
    void setZoom(const QString &text);
    // The factor the page is shown at.
    double zoom() const { return m_zoom; }

    // Only local files load: anything with another scheme gives nothing.
    QVariant loadResource(int type, const QUrl &name) override;

signals:
    void DocumentComplete();
    void DownloadComplete();

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyZoom();

    QString m_location;
    bool m_hasDocument = false;
    double m_zoom = 1.0;
};

} // namespace platform
