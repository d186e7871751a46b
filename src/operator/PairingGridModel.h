#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

class NoPairArray;
class RuleStore;

// fgdPairing as a model over the NoPair array: one row per waiting packet in
// slot order (PacketID, JobRef, Source, Paired, TEnable) under the heading
// row, which is the header. A refresh tells a view with one reset; the rows
// are worked out from the array when a view asks for them and cells are
// formatted only then, so a hub without a window pays nothing per slot.
class PairingGridModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_PROPERTY(QString txbArraySize READ txbArraySize NOTIFY txbArraySizeChanged)
    Q_PROPERTY(QString txbPacketID READ txbPacketID NOTIFY txbPacketIDChanged)

public:
    static constexpr int Columns = 5;

    // txbPacketIDChanged is the store's packetIdTextChanged, connected by
    // whoever owns the store.
    PairingGridModel(const NoPairArray &array, RuleStore &packets, QObject *parent = nullptr);

    // RefreshPairingGrid's grid part: the count in txbArraySize and the rows
    // made again when next asked for. Returns the number of waiting packets.
    // The view is reset only when slots were filled or freed since the last
    // refresh. Connected to the rule engine's pairingChanged, which comes
    // once at the end of a loop turn that changed the array.
    int refresh();
    // The grid laid out afresh: the heading row and a row per waiting packet
    // (none at start-up).
    void layout();

    // The slot shown in a model row (grid row - 1); -1 when there is none.
    int slotOfRow(int row) const;
    int waiting() const;

    QString txbArraySize() const { return m_arraySizeText; }
    QString txbPacketID() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void txbArraySizeChanged(const QString &text);
    void txbPacketIDChanged(const QString &text);

private:
    void showArraySize(int n);
    // The rows from the array, once after each change.
    const QList<int> &rows() const;

    const NoPairArray &m_array;
    RuleStore &m_packets;
    mutable QList<int> m_rows;
    mutable bool m_rowsMade = false;
    // The rows the view was last told of.
    int m_rowCount = 0;
    quint64 m_shownGeneration = ~quint64(0);
    int m_shownSize = -1;
    QString m_arraySizeText;
};
