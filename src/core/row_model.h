#pragma once
// The rows of a report list (the result list and the chapter list): a caption and the fields of
// each row, kept as plain strings. The view asks for what it shows; nothing is made per row
// beyond the row's own texts.
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

// One row as the commands make it: the caption (display number of a book row, title of a chapter
// row) and the fields after it (columns 1..n).
struct ListRow {
    QString caption;
    QStringList fields;
};

// Texts one after another in a few buffers, each read back by its index: a list of thousands of
// rows is then a few allocations, not one per cell, both as it is filled and as it is emptied. The
// buffers are of a moderate size, so that the allocator hands out memory the process already has
// rather than fresh pages (whose first touch costs a page fault each).
class CellTexts {
public:
    CellTexts() = default;
    CellTexts(std::initializer_list<QStringView> texts);

    size_t size() const { return m_spans.size(); }
    bool empty() const { return m_spans.empty(); }
    QStringView operator[](size_t i) const
    {
        const Span &span = m_spans[i];
        return {m_chunks[span.chunk].characters.get() + span.offset, qsizetype(span.size)};
    }

    void push_back(QStringView text);
    // The texts of other after these.
    void append(CellTexts &&other);
    // Text i becomes text; the room of the old one is taken back once such leftovers outweigh
    // the texts kept.
    void replace(size_t i, QStringView text);
    void erase(size_t first, size_t count);

private:
    // 32 bits each: a cell's text comes from one page, far below 2^32 characters; lists of
    // hundreds of thousands of rows read through their spans, so they are kept small.
    struct Span {
        quint32 chunk;
        quint32 offset;
        quint32 size;
    };
    [[gnu::always_inline]] inline Span store(QStringView text);
    void compact();

    // A buffer of characters written one text after another, copied in directly (a QString's
    // append checks its room and its sharing for each text: a fifth of a 20,000-chapter list's
    // making).
    struct Chunk {
        std::unique_ptr<char16_t[]> characters;
        qsizetype size = 0;
        qsizetype capacity = 0;
    };
    std::vector<Chunk> m_chunks;
    std::deque<Span> m_spans;
    qsizetype m_storedSize = 0; // characters in the chunks
    qsizetype m_keptSize = 0;   // of them, characters some span still reads
};

// The columns of the result list: the display number, then the eight fields of a book row.
enum class BookColumn {
    DisplayNumber = 0,
    BookPage = 1, // the book page address
    Title = 2,
    LatestChapterPage = 3, // the latest chapter's address
    LatestChapterTitle = 4,
    Author = 5,
    Words = 6,
    Updated = 7,
    Status = 8,
};

// The columns of the chapter list: the chapter title, then the chapter page address.
enum class ChapterColumn { Title = 0, Page = 1 };

class RowModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit RowModel(const QStringList &columnCaptions, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Texts (display and edit roles) and the font of a row's caption (the reading-position mark).
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

    // Column 0 is the caption, columns 1.. the fields.
    QString text(int row, int column) const;
    QString text(int row, BookColumn column) const { return text(row, int(column)); }
    QString text(int row, ChapterColumn column) const { return text(row, int(column)); }
    QString caption(int row) const { return text(row, 0); }
    QStringList fields(int row) const;

    // Rows go in at the end in one step; a field a row lacks is empty, fields beyond the columns
    // are dropped.
    void appendRows(std::vector<ListRow> rows);
    // Row after row, columnCount() texts each, as the model keeps them: a list of thousands of
    // rows then goes in without another copy.
    using Cells = CellTexts;
    void appendCells(Cells cells);
    // The same, where every text of the last column is lastColumnPrefix followed by the cell
    // given (a book's chapter addresses share the book's address): the prefix is kept once.
    void appendCells(Cells cells, const QString &lastColumnPrefix);
    void clear();

private:
    const QStringList m_columnCaptions;
    const int m_columns;
    size_t cellIndex(int row, int column) const { return size_t(row) * size_t(m_columns) + size_t(column); }
    // Writes the shared prefix into every cell of the last column and forgets it.
    void spellOutLastColumn();

    // Row after row, m_columns texts each.
    Cells m_cells;
    // Stands before every cell of the last column.
    QString m_lastColumnPrefix;
    // Fonts set on captions, by row: at most a few rows carry one.
    std::map<int, QVariant> m_fonts;
    // Tooltips set on captions (a favourite's news), by row, the same way.
    std::map<int, QVariant> m_tooltips;
};
