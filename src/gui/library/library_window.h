#pragma once
// "我的书库", the library window: one row per book (title, author, chapters stored of chapters
// known, the chapter last read, the download's state) and the commands on the selected book:
// read, download or go on, pause, remove (after a question), open the book's page in the
// browser; and the pause between the library's requests. Laid out with Qt's layouts, resizable,
// its place and size kept in Config.ini; Enter on a row reads, Delete removes.
#include "library/library_rows.h"

#include "library/update_check.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QWidget>
#include <map>
#include <optional>

class QVBoxLayout;

namespace library {
class Library;
} // namespace library
class LibraryHost;
class BookExportPanel;

class LibraryWindow : public QWidget {
    Q_OBJECT

public:
    explicit LibraryWindow(library::Library &library, QWidget *parent = nullptr);
    ~LibraryWindow() override;

    // The main window that reads a book (none: reading does nothing).
    void connectHost(LibraryHost *host) { m_host = host; }

    QTreeView *bookList = nullptr;
    QPushButton *readButton = nullptr;
    QPushButton *downloadButton = nullptr;
    QPushButton *pauseButton = nullptr;
    QPushButton *removeButton = nullptr;
    QPushButton *openPageButton = nullptr;
    QSpinBox *pauseSetting = nullptr; // seconds between the library's requests
    QLabel *statusLine = nullptr;
    BookExportPanel *exportPanel = nullptr; // "导出TXT", "导出EPUB" and the export's progress
    // The update check (library_window_updates.cpp): the selected book, every book and favourite,
    // a cancel; the automatic check and its interval in hours.
    QPushButton *checkButton = nullptr;
    QPushButton *checkAllButton = nullptr;
    QPushButton *cancelCheckButton = nullptr;
    QCheckBox *automaticCheck = nullptr;
    QSpinBox *checkInterval = nullptr;
    QLabel *checkLine = nullptr;

    LibraryRowModel *rows() const { return m_rows; }
    std::optional<qint64> selectedBook() const;
    void selectBook(qint64 book);

    // The commands on the selected book (each does nothing without one).
    void readSelected();
    void downloadSelected();
    void pauseSelected();
    void removeSelected();
    void openSelectedPage();
    void checkSelected();
    void checkAll();
    void cancelCheck();
    // The check's progress, and the rows' news anew.
    void showUpdateProgress(const library::UpdateProgress &progress);

    // The rows anew from the library; the selection stays on its book. The chapters last read are
    // read from yuedu.ini when the window shows and when asked (withLastRead): reading it waits
    // for its writer, which the downloads' progress should not do twice a second.
    void refresh(bool withLastRead = false);
    // What the downloads are doing: the rows anew when they changed the library, else the
    // current book's texts.
    void showActivity(const library::DownloadActivity &activity);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildControls();
    void updateButtons();
    void setStatus(const library::DownloadActivity &activity);
    void rememberGeometry();
    void buildUpdateControls(QVBoxLayout *layout);
    void restoreUpdateSettings();
    // The state column's text with the book's news after it.
    QString withNews(const QString &state, const QString &bookPage) const;
    void readNews();

    library::Library &m_library;
    LibraryHost *m_host = nullptr;
    LibraryRowModel *m_rows = nullptr;
    std::vector<library::StoredBook> m_books;
    LastChaptersRead m_lastRead;
    library::DownloadActivity m_activity;
    bool m_geometryRestored = false;
    std::map<QString, library::UpdateResult> m_news; // by book page
};
