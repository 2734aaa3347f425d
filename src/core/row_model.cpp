#include "row_model.h"

#include "shown_text.h"

#include <utility>

RowModel::RowModel(const QStringList &columnCaptions, QObject *parent)
    : QAbstractTableModel(parent), m_columnCaptions(columnCaptions), m_columns(int(columnCaptions.size()))
{
}

int RowModel::rowCount(const QModelIndex &parent) const
{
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
    default:
        return {};
    }
}

bool RowModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        QString text = value.toString();
        if (index.column() == m_columns - 1 && !m_lastColumnPrefix.isEmpty()) {
            if (text.startsWith(m_lastColumnPrefix))
                text.remove(0, m_lastColumnPrefix.size());
            else
                spellOutLastColumn();
        }
        cell(index.row(), index.column()) = std::move(text);
    } else if (role == Qt::FontRole && index.column() == 0) {
        if (value.isValid())
            m_fonts[index.row()] = value;
        else
            m_fonts.erase(index.row());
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
    const auto first = m_cells.begin() + ptrdiff_t(row) * m_columns;
    m_cells.erase(first, first + ptrdiff_t(count) * m_columns);
    std::map<int, QVariant> fonts;
    for (auto &[fontRow, font] : m_fonts) {
        if (fontRow < row)
            fonts.emplace(fontRow, std::move(font));
        else if (fontRow >= row + count)
            fonts.emplace(fontRow - count, std::move(font));
    }
    m_fonts = std::move(fonts);
    endRemoveRows();
    return true;
}

QString RowModel::text(int row, int column) const
{
    const QString &text = m_cells[size_t(row) * size_t(m_columns) + size_t(column)];
    if (column == m_columns - 1 && !m_lastColumnPrefix.isEmpty())
        return m_lastColumnPrefix + text;
    return text;
}

QString &RowModel::cell(int row, int column) { return m_cells[size_t(row) * size_t(m_columns) + size_t(column)]; }

void RowModel::spellOutLastColumn()
{
    if (m_lastColumnPrefix.isEmpty())
        return;
    for (int row = 0; row < rowCount(); ++row)
        cell(row, m_columns - 1).prepend(m_lastColumnPrefix);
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
        cells.push_back(std::move(row.caption));
        for (int field = 0; field < m_columns - 1; ++field)
            cells.push_back(field < row.fields.size() ? std::move(row.fields[field]) : QString());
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
    const int count = int(cells.size() / size_t(m_columns));
    // Into an empty list the rows go as one reset: the view then lays out nothing per row.
    if (first == 0) {
        beginResetModel();
        m_cells = std::move(cells);
        m_lastColumnPrefix = lastColumnPrefix;
        m_fonts.clear();
        endResetModel();
        return;
    }
    // Rows after others keep their texts whole unless they share the prefix kept.
    if (lastColumnPrefix != m_lastColumnPrefix) {
        spellOutLastColumn();
        for (size_t i = size_t(m_columns) - 1; i < cells.size(); i += size_t(m_columns))
            cells[i].prepend(lastColumnPrefix);
    }
    beginInsertRows({}, first, first + count - 1);
    m_cells.insert(m_cells.end(), std::make_move_iterator(cells.begin()), std::make_move_iterator(cells.end()));
    endInsertRows();
}

void RowModel::clear()
{
    beginResetModel();
    Cells().swap(m_cells);
    m_lastColumnPrefix.clear();
    m_fonts.clear();
    endResetModel();
}
