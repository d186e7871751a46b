/*
 * Presents the waiting slots of the NoPair array as table rows, with the work put off until a view
 * needs it. A refresh compares the array's generation with the one last shown and, when they
 * differ, resets the model with the new row count. The list that maps rows to slots is built by
 * the first lookup after that and kept until the next reset, while cell texts are read from the
 * array at each call.
 */
#include "operator/PairingGridModel.h"

#include "rules/NoPairArray.h"
#include "rules/RuleSinks.h"

PairingGridModel::PairingGridModel(const NoPairArray &array, RuleStore &packets, QObject *parent)
    : QAbstractTableModel(parent)
    , m_array(array)
    , m_packets(packets)
{
}

int PairingGridModel::refresh()
{
    // Only filling and freeing change which slots are shown and their rows.
    const int n = m_array.waiting();
    // Comparing counts would not be enough: one slot freed and another filled leaves n the same
    // but changes the rows.
    if (m_array.generation() == m_shownGeneration)
        return n;
    // Row count and slot list change together inside the reset, because views may query the model
    // as soon as endResetModel() tells them.
    beginResetModel();
    m_rows.clear();
    m_rowsMade = false;
    m_rowCount = n;
    m_shownGeneration = m_array.generation();
    endResetModel();
    showArraySize(n);
    return n;
}

int PairingGridModel::waiting() const
{
    return m_array.waiting();
}

const QList<int> &PairingGridModel::rows() const
{
    if (!m_rowsMade) {
        m_rows.clear();
        m_rows.reserve(m_array.waiting());
        // Each search starts one past the slot just found, and a negative result ends it. With
        // slots 2 and 5 in use, row 0 maps to 2 and row 1 to 5.
        for (int slot = m_array.nextInUse(0); slot >= 0; slot = m_array.nextInUse(slot + 1))
            m_rows.append(slot);
        m_rowsMade = true;
    }
    return m_rows;
}

void PairingGridModel::layout()
{
    // The starting value again, so that refresh() does not return early when the array is
    // unchanged.
    m_shownGeneration = ~quint64(0);
    refresh();
}

void PairingGridModel::showArraySize(int n)
{
    // The shown size starts at -1, so the first count is published even when it is 0.
    if (n == m_shownSize)
        return;
    m_shownSize = n;
    m_arraySizeText = QString::number(n);
    emit txbArraySizeChanged(m_arraySizeText);
}

int PairingGridModel::slotOfRow(int row) const
{
    return row >= 0 && row < rows().size() ? rows().at(row) : -1;
}

QString PairingGridModel::txbPacketID() const
{
    return m_packets.packetIdText();
}

int PairingGridModel::rowCount(const QModelIndex &parent) const
{
    // This is the count of the last reset, not the array's present one, since a view must not see
    // rows come or go unannounced.
    return parent.isValid() ? 0 : m_rowCount;
}

int PairingGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant PairingGridModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const int slot = slotOfRow(index.row());
    if (slot < 0)
        return {};
    const NoPairEntry &e = m_array[slot];
    switch (index.column()) {
    case 0:
        return QString::number(e.PacketID);
    case 1:
        return e.JobRef;
    case 2:
        return letterText(e.Source);
    case 3:
        return letterText(e.Paired);
    case 4:
        return letterText(e.TEnable);
    default:
        return {};
    }
}

QVariant PairingGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case 0:
        return QStringLiteral("PK_ID");
    case 1:
        return QStringLiteral("MsgID");
    case 2:
        return QStringLiteral("Source");
    case 3:
        return QStringLiteral("Paired");
    case 4:
        return QStringLiteral("TEnable");
    default:
        return {};
    }
}
