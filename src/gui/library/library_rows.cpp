/*
 * Turns stored books, the download snapshot and the last chapters read into the texts of the
 * library window, and serves them through a flat table model. libraryRows() builds one row per
 * book in the order given, using chaptersText() and downloadStateText() for the cells that depend
 * on the downloads. The result goes to LibraryRowModel::setRows(), which decides between changing
 * texts in place and resetting the model.
 */
#include "library/library_rows.h"

#include "store_readingpositions.h"


using library::Download;

QString chaptersText(const library::StoredBook &book, const library::DownloadActivity &activity)
{
    const bool current = activity.busy && activity.book == book.id;
    // The book and the snapshot are read at different moments, so either count may lag, and the
    // larger one is shown. With 118 in the book, 120 in the snapshot and 300 known, the text is
    // "120/300".
    const int stored = current ? std::max(activity.stored, book.chaptersStored) : book.chaptersStored;
    if (!book.hasChapterList)
        return QStringLiteral("%1/?").arg(stored);
    return QStringLiteral("%1/%2").arg(stored).arg(book.chaptersKnown);
}

QString downloadStateText(const library::StoredBook &book, const library::DownloadActivity &activity)
{
    const auto withReason = [](const QString &state, const QString &reason) {
        return reason.isEmpty() ? state : state + QStringLiteral("：") + reason;
    };
    // The book's own stored state decides first. Only a wanted book goes on to the snapshot below,
    // where a halt applies to each such book, whichever one was being fetched.
    switch (book.download) {
    case Download::Paused:
        return withReason(QStringLiteral("已暂停"), book.reason);
    case Download::Done:
        return QStringLiteral("已完成");
    case Download::Failed:
        return withReason(QStringLiteral("失败"), book.reason);
    case Download::Wanted:
        break;
    }
    if (!activity.halted.isEmpty())
        return withReason(QStringLiteral("已暂停"), activity.halted);
    if (activity.busy && activity.book == book.id) {
        // Until a chapter list is stored or the snapshot knows a count, there is no total to show.
        // With 12 stored and 300 known the text ends in "12/300".
        if (!book.hasChapterList && activity.known == 0)
            return QStringLiteral("正在读取目录");
        return QStringLiteral("正在下载 %1/%2").arg(activity.stored).arg(activity.known);
    }
    return QStringLiteral("等待下载");
}

LastChaptersRead lastChaptersRead()
{
    LastChaptersRead lastRead;
    // emplace keeps the first entry for a prefix, so when a book occurs twice in the positions the
    // earlier one wins.
    for (const store::ReadingPosition &position : store::readReadingPositions())
        lastRead.emplace(position.book, position.title);
    return lastRead;
}

std::vector<LibraryRow> libraryRows(const std::vector<library::StoredBook> &books,
                                    const library::DownloadActivity &activity, const LastChaptersRead &lastRead)
{
    std::vector<LibraryRow> rows;
    rows.reserve(books.size());
    // Row i must stay the row of books[i]: LibraryWindow::showActivity() uses a row number as an
    // index into its books.
    for (const library::StoredBook &book : books) {
        LibraryRow row;
        row.book = book.id;
        row.fields = book.fields;
        // value() gives an empty text when the field list is too short, where an index would be
        // out of range.
        row.texts[int(LibraryColumn::Title)] = book.fields.value(1);
        row.texts[int(LibraryColumn::Author)] = book.fields.value(4);
        row.texts[int(LibraryColumn::Chapters)] = chaptersText(book, activity);
        // The prefix is the key of the last chapters read, and it is looked up only for a book
        // whose chapter list has been fetched; otherwise the cell stays empty.
        if (book.hasChapterList) {
            const auto read = lastRead.find(book.chapterPrefix);
            if (read != lastRead.end())
                row.texts[int(LibraryColumn::LastRead)] = read->second;
        }
        row.texts[int(LibraryColumn::State)] = downloadStateText(book, activity);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Rows have no children. The view is a tree, so a count for a valid parent would make it look for
// rows beneath each book.
int LibraryRowModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int LibraryRowModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : libraryColumnCount; }

QVariant LibraryRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_rows[size_t(index.row())].texts[index.column()];
    return {};
}

QVariant LibraryRowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // In the order of LibraryColumn, whose values index these captions as well as the texts of a
    // row.
    static const QString captions[libraryColumnCount] = {QStringLiteral("书名"), QStringLiteral("作者"),
                                                         QStringLiteral("已存章节"), QStringLiteral("上次读到"),
                                                         QStringLiteral("下载状态")};
    return section >= 0 && section < libraryColumnCount ? captions[section] : QString();
}

void LibraryRowModel::setRows(std::vector<LibraryRow> rows)
{
    // Both the ids and their order must match. Going from books 7, 9 to 9, 7 is a reset, since
    // changing texts in place would leave the selection on the row of another book.
    bool sameBooks = rows.size() == m_rows.size();
    for (size_t i = 0; sameBooks && i < rows.size(); ++i)
        sameBooks = rows[i].book == m_rows[i].book;
    if (!sameBooks) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    m_rows = std::move(rows);
    // An empty model has no last row, and row -1 would give an invalid index.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, libraryColumnCount - 1));
}

int LibraryRowModel::rowOf(qint64 book) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].book == book)
            return int(i);
    return -1;
}
