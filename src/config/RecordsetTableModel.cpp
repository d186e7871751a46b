/*
 * Presents a recordset as an editable table for Qt views, leaving out the ID column. bind()
 * attaches a recordset and reads its layout into m_fields, which maps each grid column to a field
 * index, and into m_rows, the row count the views were last told. Reads and edits go through that
 * mapping to the live recordset. After the recordset changes from outside, refresh() must run so
 * that the views learn of it. An edit passes through setData(), its checks and then write().
 */
#include "config/RecordsetTableModel.h"

#include "base/WholeNumber.h"
#include "config/dblayer/DbError.h"
#include "config/dblayer/Recordset.h"

namespace {

bool isIdField(const FieldInfo &field)
{
    return field.name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0;
}

}

RecordsetTableModel::RecordsetTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void RecordsetTableModel::bind(Recordset &recordset, unsigned textColour, const QList<bool> &required)
{
    // Only the address of the recordset is kept, so the recordset must outlive the binding or
    // unbind() must be called first.
    beginResetModel();
    m_recordset = &recordset;
    m_required = required;
    readColumns();
    endResetModel();
    if (textColour != m_textColour) {
        m_textColour = textColour;
        emit textColourChanged(m_textColour);
    }
}

void RecordsetTableModel::unbind()
{
    beginResetModel();
    m_recordset = nullptr;
    m_fields.clear();
    m_rows = 0;
    m_required.clear();
    endResetModel();
}

// The same columns keep the grid's layout (its column widths); only the rows
// and values are told again.
void RecordsetTableModel::refresh()
{
    // A recordset that has been closed yields no columns, so it also ends up here and the grid is
    // emptied by a reset.
    if (columnsOf(m_recordset) != m_fields) {
        beginResetModel();
        readColumns();
        endResetModel();
        return;
    }
    // Qt needs the insert or remove announced before the count changes. Going from 5 rows to 8
    // announces rows 5 to 7 as new; going from 8 to 5 announces 5 to 7 as removed. The difference
    // is always placed at the end, and the dataChanged below makes the views read every remaining
    // cell again, wherever the real change was.
    const int before = m_rows;
    const int after = m_fields.isEmpty() ? 0 : m_recordset->rowCount();
    if (after > before) {
        beginInsertRows(QModelIndex(), before, after - 1);
        m_rows = after;
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows(QModelIndex(), after, before - 1);
        m_rows = after;
        endRemoveRows();
    }
    if (m_rows > 0 && !m_fields.isEmpty())
        emit dataChanged(index(0, 0), index(m_rows - 1, int(m_fields.size()) - 1));
}

QList<int> RecordsetTableModel::columnsOf(const Recordset *recordset)
{
    // With fields ID, Name, Port the result is 1, 2, so grid column 0 shows field 1. Null and
    // closed recordsets give an empty list, which the other methods take as nothing to show.
    QList<int> columns;
    if (!recordset || !recordset->isOpen())
        return columns;
    const QList<FieldInfo> fields = recordset->fields();
    for (int i = 0; i < fields.size(); ++i)
        if (!isIdField(fields.at(i)))
            columns.append(i);
    return columns;
}

void RecordsetTableModel::readColumns()
{
    m_fields = columnsOf(m_recordset);
    m_rows = m_fields.isEmpty() ? 0 : m_recordset->rowCount();
}

// A cell the views know of that the recordset still has: a recordset closed
// for its reopening shows nothing until it is bound again.
bool RecordsetTableModel::hasCell(const QModelIndex &index) const
{
    // The row is tested against both counts because the recordset can shrink before refresh()
    // runs: with 10 rows told and 8 left, rows 8 and 9 are refused.
    return index.isValid() && m_recordset && m_recordset->isOpen() && index.row() < m_rows
           && index.row() < m_recordset->rowCount() && index.column() < m_fields.size()
           && m_fields.at(index.column()) < m_recordset->fields().size();
}

bool RecordsetTableModel::isEditable() const
{
    return m_recordset && m_recordset->isOpen() && !m_recordset->isReadOnly();
}

int RecordsetTableModel::fieldIndex(int column) const
{
    return column >= 0 && column < m_fields.size() ? m_fields.at(column) : -1;
}

int RecordsetTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int RecordsetTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant RecordsetTableModel::data(const QModelIndex &index, int role) const
{
    if (!hasCell(index))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const QVariant value = m_recordset->valueAt(index.row(), m_fields.at(index.column()));
        // Null is shown as an empty text, the same form that setData() compares against.
        return value.isNull() ? QVariant(QString()) : QVariant(value.toString());
    }
    case Qt::ForegroundRole:
        return QVariant(m_textColour);
    default:
        return {};
    }
}

QVariant RecordsetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // m_fields is empty while nothing is bound, so the section test also keeps a null recordset
    // from being used.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_fields.size()
        && m_recordset->isOpen() && m_fields.at(section) < m_recordset->fields().size())
        return m_recordset->fields().at(m_fields.at(section)).name;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RecordsetTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && isEditable())
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool RecordsetTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !hasCell(index) || !isEditable())
        return false;
    const int field = m_fields.at(index.column());
    const QVariant old = m_recordset->valueAt(index.row(), field);
    const QString text = value.toString();
    // Only a changed cell is checked and written.
    if (text == (old.isNull() ? QString() : old.toString()))
        return true;
    // The cancelled edit still reports a change, which makes the views read the old value again.
    if (m_cellCheck && m_cellCheck(field, old, text)) {
        emit dataChanged(index, index);
        return false;
    }
    // The list may be shorter than the field list or empty; fields beyond its end count as not
    // required.
    if (text.isEmpty() && field < m_required.size() && m_required.at(field)) {
        emit dataError(RequiredEmptyError);
        return false;
    }
    if (!write(index.row(), field, text)) {
        emit dataError(WriteRefusedError);
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

// An empty cell holds nothing; an integer column takes the whole number the
// text reads as.
bool RecordsetTableModel::write(int row, int field, const QString &text)
{
    // Left invalid for an empty text, which is how a cleared cell is handed to the recordset.
    QVariant stored;
    if (!text.isEmpty()) {
        stored = text;
        // Types without a whole-number range keep the text as typed. For a SmallInt field the
        // bounds are -32768 and 32767.
        const auto range = FieldType::wholeRange(m_recordset->fields().at(field).type);
        if (range) {
            const std::optional<qint64> number = WholeNumber::read(text, range->first, range->second);
            if (!number)
                return false;
            stored = qlonglong(*number);
        }
    }
    // The exception is turned into a result here, so setData() can report it through dataError
    // instead of throwing into the view.
    try {
        m_recordset->setValueAt(row, field, stored);
    } catch (const DbError &) {
        return false;
    }
    return true;
}
