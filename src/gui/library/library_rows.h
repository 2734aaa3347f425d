#pragma once
// The rows of the library window: one per book, with the texts its columns show, made from what
// the library stores, what the downloads are doing and where the user stopped (yuedu.ini).
#include "library/library_downloader.h"
#include "library/library_store.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

// The library window's columns.
enum class LibraryColumn { Title = 0, Author = 1, Chapters = 2, LastRead = 3, State = 4 };
constexpr int libraryColumnCount = 5;

struct LibraryRow {
    qint64 book = 0;
    QStringList fields; // the book row's eight fields
    QString texts[libraryColumnCount];
};

// "120/300": chapters stored of chapters known; "0/?" before the list has been fetched.
QString chaptersText(const library::StoredBook &book, const library::DownloadActivity &activity);
// What the download of the book is doing, in words: waiting, fetching n of N, paused (and why),
// done, failed (and why).
QString downloadStateText(const library::StoredBook &book, const library::DownloadActivity &activity);
// The chapter last read of each book in yuedu.ini: its title by the book's chapter prefix.
using LastChaptersRead = std::map<QString, QString>;
LastChaptersRead lastChaptersRead();
// The rows of the books.
std::vector<LibraryRow> libraryRows(const std::vector<library::StoredBook> &books,
                                    const library::DownloadActivity &activity, const LastChaptersRead &lastRead);

class LibraryRowModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit LibraryRowModel(QObject *parent = nullptr) : QAbstractTableModel(parent) { }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Shows rows: the same books in the same order change their texts in place (the selection
    // stays); other books make the list anew.
    void setRows(std::vector<LibraryRow> rows);
    const LibraryRow &row(int index) const { return m_rows.at(size_t(index)); }
    // The row of the book, -1 when it is not listed.
    int rowOf(qint64 book) const;

private:
    std::vector<LibraryRow> m_rows;
};
