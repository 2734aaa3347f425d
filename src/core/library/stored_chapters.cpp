#include "library/stored_chapters.h"

#include "library/epub_writer.h"

namespace library {

StoredChapters::StoredChapters(Store &store, qint64 book) : m_store(&store), m_book(book)
{
    QString prefix;
    if (!store.chapterList(book, &prefix, &m_titleFile))
        m_titleFile = RowModel::Cells();
}

std::optional<QString> StoredChapters::chapterText(int index) const
{
    return m_store->chapterText(m_book, m_titleFile[size_t(index) * 2 + 1]);
}

BookDescription describeBook(const StoredBook &book)
{
    // The book row's fields: 0 the book page, 1 the title, 4 the author.
    return {book.fields.value(1), book.fields.value(4), book.fields.value(0)};
}

QString exportFileName(const StoredBook &book, const QString &suffix)
{
    // Well below the 255 bytes of a name on ext4, also in UTF-8 (three bytes a Chinese character).
    constexpr qsizetype longestTitle = 60;
    QString name;
    for (const QChar c : plainTitle(book.fields.value(1))) {
        if (c == u'/' || c.category() == QChar::Other_Control)
            name += u' ';
        else
            name += c;
    }
    name = name.simplified();
    if (name.size() > longestTitle) {
        name.truncate(longestTitle);
        // A character outside the BMP is not cut in two.
        if (name.back().isHighSurrogate())
            name.chop(1);
        name = name.trimmed();
    }
    // A name of dots alone would be the folder itself or its parent; one starting with a dot hidden.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("book");
    return name + u'.' + suffix;
}

void exportStoredBook(Store &store, const StoredBook &book, ExportFormat format, const QString &path,
                      const ExportProgress &progress)
{
    try {
        const StoredChapters chapters(store, book.id);
        if (format == ExportFormat::Txt)
            exportTxt(describeBook(book), chapters, path, progress);
        else
            exportEpub(describeBook(book), chapters, path, progress);
    } catch (const sql::Failure &failure) {
        // Met while a chapter was read (the TXT export lets it through as it is).
        throw platform::Error(exportFailure(path, failure.message()));
    }
}

} // namespace library
