/*
 * Keeps a table's texts in a few shared character buffers and serves them to Qt views as a table
 * model. CellTexts copies each text behind the last one and remembers it as a span of buffer
 * number, offset and length; replacing and erasing work on the spans, and compact() copies the
 * surviving texts over once leftovers dominate. RowModel lays its cells out row after row in one
 * CellTexts. A prefix common to the last column is held once and joined on at reading; a change
 * that breaks the sharing first writes it into the cells. Caption fonts and tooltips sit in maps
 * keyed by row number, which must follow when rows go.
 */
#include "row_model.h"

#include "shown_text.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Characters of one buffer of CellTexts: 16 KB, well below the size from which the allocator maps
// fresh memory for a block.
constexpr qsizetype chunkCharacters = 8192;

QString joined(const QString &prefix, QStringView text)
{
    QString whole;
    whole.reserve(prefix.size() + text.size());
    whole.append(prefix);
    whole.append(text);
    return whole;
}

// cells with prefix put before every text of the last of its columns.
CellTexts withLastColumnPrefix(const CellTexts &cells, int columns, const QString &prefix)
{
    CellTexts spelled;
    for (size_t i = 0; i < cells.size(); ++i) {
        // With 3 columns the indexes 2, 5, 8 and so on belong to the last column.
        if (i % size_t(columns) == size_t(columns) - 1)
            spelled.push_back(joined(prefix, cells[i]));
        else
            spelled.push_back(cells[i]);
    }
    return spelled;
}

} // namespace

CellTexts::CellTexts(std::initializer_list<QStringView> texts)
{
    for (const QStringView text : texts)
        push_back(text);
}

// Copies text behind the last one and returns its span without adding it to m_spans, so that
// push_back() and replace() can each put the span where they need it. A span holds numbers rather
// than pointers, which lets append() renumber it when chunks change owner.
inline CellTexts::Span CellTexts::store(QStringView text)
{
    // A text never straddles two chunks. With 8,000 of 8,192 characters used, a text of 300 opens
    // a new chunk and the remaining 192 stay unused.
    if (m_chunks.empty() || m_chunks.back().capacity - m_chunks.back().size < text.size()) {
        // A text longer than a usual chunk gets one of exactly its own size.
        const qsizetype capacity = std::max(chunkCharacters, text.size());
        m_chunks.push_back({std::make_unique_for_overwrite<char16_t[]>(size_t(capacity)), 0, capacity});
    }
    Chunk &chunk = m_chunks.back();
    const Span span{quint32(m_chunks.size() - 1), quint32(chunk.size), quint32(text.size())};
    std::copy_n(text.utf16(), text.size(), chunk.characters.get() + chunk.size);
    chunk.size += text.size();
    m_storedSize += text.size();
    m_keptSize += text.size();
    return span;
}

void CellTexts::push_back(QStringView text) { m_spans.push_back(store(text)); }

void CellTexts::append(CellTexts &&other)
{
    // Taken before the chunks move in: with 3 chunks here, chunk 0 of other becomes chunk 3.
    const auto base = quint32(m_chunks.size());
    std::move(other.m_chunks.begin(), other.m_chunks.end(), std::back_inserter(m_chunks));
    for (Span span : other.m_spans) {
        span.chunk += base;
        m_spans.push_back(span);
    }
    m_storedSize += other.m_storedSize;
    m_keptSize += other.m_keptSize;
    // The spans of other still name chunks that have moved away, so it is reset to an empty
    // object.
    other = CellTexts();
}

// The new text always goes to the end, even when it would fit in the old one's place; the old
// characters stay behind as leftovers until compact() drops them.
void CellTexts::replace(size_t i, QStringView text)
{
    m_keptSize -= m_spans[i].size;
    m_spans[i] = store(text);
    compact();
}

void CellTexts::erase(size_t first, size_t count)
{
    const auto begin = m_spans.begin() + ptrdiff_t(first);
    const auto end = begin + ptrdiff_t(count);
    for (auto span = begin; span != end; ++span)
        m_keptSize -= span->size;
    m_spans.erase(begin, end);
    compact();
}

void CellTexts::compact()
{
    // With 10,000 characters kept, nothing happens until more than 28,192 are stored. The constant
    // part spares short lists a full copy at every small edit.
    if (m_storedSize <= 2 * m_keptSize + chunkCharacters)
        return;
    // push_back() never compacts, so this rebuild cannot call itself. Views handed out by
    // operator[] before this point are invalid once the old chunks are released.
    CellTexts kept;
    for (size_t i = 0; i < size(); ++i)
        kept.push_back((*this)[i]);
    *this = std::move(kept);
}

RowModel::RowModel(const QStringList &columnCaptions, QObject *parent)
    : QAbstractTableModel(parent), m_columnCaptions(columnCaptions), m_columns(int(columnCaptions.size()))
{
}

int RowModel::rowCount(const QModelIndex &parent) const
{
    // Whole rows only, and at least one column is required, since the cell count is divided by the
    // column count.
    return parent.isValid() ? 0 : int(m_cells.size() / size_t(m_columns));
}

int RowModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_columns; }

QVariant RowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // A cell shows a few hundred characters at most, yet lays out all it is handed.
        return ui::shownText(text(index.row(), index.column()));
    case Qt::EditRole:
        return text(index.row(), index.column());
    case Qt::FontRole:
        if (index.column() == 0) {
            const auto font = m_fonts.find(index.row());
            if (font != m_fonts.end())
                return font->second;
        }
        return {};
    case Qt::ToolTipRole:
        if (index.column() == 0) {
            const auto tip = m_tooltips.find(index.row());
            if (tip != m_tooltips.end())
                return tip->second;
        }
        return {};
    default:
        return {};
    }
}

bool RowModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    // Both roles store the text whole; data() shortens it for display only when it is read.
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        QString text = value.toString();
        // With the prefix "ab/", the text "ab/7" is stored as "7". A text that does not begin with
        // the prefix ends the sharing: every cell is spelled out first, then this one is stored as
        // given.
        if (index.column() == m_columns - 1 && !m_lastColumnPrefix.isEmpty()) {
            if (text.startsWith(m_lastColumnPrefix))
                text.remove(0, m_lastColumnPrefix.size());
            else
                spellOutLastColumn();
        }
        m_cells.replace(cellIndex(index.row(), index.column()), text);
    } else if ((role == Qt::FontRole || role == Qt::ToolTipRole) && index.column() == 0) {
        std::map<int, QVariant> &marks = role == Qt::FontRole ? m_fonts : m_tooltips;
        // An invalid QVariant removes the mark instead of storing an empty one.
        if (value.isValid())
            marks[index.row()] = value;
        else
            marks.erase(index.row());
    } else {
        return false;
    }
    emit dataChanged(index, index, {role});
    return true;
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns)
        return m_columnCaptions[section];
    return {};
}

Qt::ItemFlags RowModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

bool RowModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount())
        return false;
    beginRemoveRows({}, row, row + count - 1);
    m_cells.erase(cellIndex(row, 0), size_t(count) * size_t(m_columns));
    // Marks are keyed by row number and must move with their rows. Removing rows 2 and 3 drops the
    // marks of both, and a mark on row 5 becomes one on row 3.
    for (std::map<int, QVariant> *marks : {&m_fonts, &m_tooltips}) {
        std::map<int, QVariant> kept;
        for (auto &[markRow, mark] : *marks) {
            if (markRow < row)
                kept.emplace(markRow, std::move(mark));
            else if (markRow >= row + count)
                kept.emplace(markRow - count, std::move(mark));
        }
        *marks = std::move(kept);
    }
    endRemoveRows();
    return true;
}

QString RowModel::text(int row, int column) const
{
    const QStringView text = m_cells[cellIndex(row, column)];
    if (column == m_columns - 1 && !m_lastColumnPrefix.isEmpty())
        return joined(m_lastColumnPrefix, text);
    return text.toString();
}

// The prefix has to be cleared together with the rewrite, or text() would put it before each cell
// a second time.
void RowModel::spellOutLastColumn()
{
    if (m_lastColumnPrefix.isEmpty())
        return;
    m_cells = withLastColumnPrefix(m_cells, m_columns, m_lastColumnPrefix);
    m_lastColumnPrefix.clear();
}

QStringList RowModel::fields(int row) const
{
    QStringList fields;
    fields.reserve(m_columns - 1);
    for (int column = 1; column < m_columns; ++column)
        fields << text(row, column);
    return fields;
}

void RowModel::appendRows(std::vector<ListRow> rows)
{
    // Made before the view hears of them, so that a failure leaves the list as it was.
    Cells cells;
    for (ListRow &row : rows) {
        // Every row must yield exactly m_columns cells, since cellIndex() finds a cell by
        // arithmetic alone; missing fields are therefore filled with empty texts.
        cells.push_back(row.caption);
        for (int field = 0; field < m_columns - 1; ++field)
            cells.push_back(field < row.fields.size() ? QStringView(row.fields[field]) : QStringView());
    }
    appendCells(std::move(cells));
}

void RowModel::appendCells(Cells cells) { appendCells(std::move(cells), QString()); }

void RowModel::appendCells(Cells cells, const QString &lastColumnPrefix)
{
    Q_ASSERT(cells.size() % size_t(m_columns) == 0);
    if (cells.empty())
        return;
    const int first = rowCount();
    // Counted before the cells are moved away.
    const int count = int(cells.size() / size_t(m_columns));
    // Into an empty list the rows go as one reset: the view then lays out nothing per row.
    if (first == 0) {
        beginResetModel();
        m_cells = std::move(cells);
        m_lastColumnPrefix = lastColumnPrefix;
        m_fonts.clear();
        m_tooltips.clear();
        endResetModel();
        return;
    }
    // Rows after others keep their texts whole unless they share the prefix kept.
    if (lastColumnPrefix != m_lastColumnPrefix) {
        // Afterwards no prefix is kept, so the arriving cells must carry theirs in full as well.
        spellOutLastColumn();
        if (!lastColumnPrefix.isEmpty())
            cells = withLastColumnPrefix(cells, m_columns, lastColumnPrefix);
    }
    beginInsertRows({}, first, first + count - 1);
    m_cells.append(std::move(cells));
    endInsertRows();
}

void RowModel::clear()
{
    beginResetModel();
    m_cells = Cells();
    m_lastColumnPrefix.clear();
    m_fonts.clear();
    m_tooltips.clear();
    endResetModel();
}
