/*
 * Links the SQL controls and the packet number box to the store objects by object name. The text
 * boxes and the tick work both ways, while the state label and the packet number just follow the
 * store side; a control that is not found is skipped.
 */
#include "console/SqlFrameBinder.h"

#include "store/SqlStore.h"
#include "store/StoredPackets.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A text box and a text property, each following the other.
template <typename Getter, typename Setter, typename Signal>
void bindText(QWidget &window, const QString &name, SqlStore &store, Getter get, Setter set, Signal changed)
{
    auto *box = window.findChild<QLineEdit *>(name);
    if (!box)
        return;
    box->setText((store.*get)());
    QObject::connect(&store, changed, box, [box](const QString &text) {
        // setText would move the cursor, so an equal text is left alone; it also emits no
        // textEdited, so store changes do not come back as edits.
        if (box->text() != text)
            box->setText(text);
    });
    QObject::connect(box, &QLineEdit::textEdited, &store, [&store, set](const QString &text) { (store.*set)(text); });
}

}

void bindSqlFrame(QWidget &window, SqlStore &store, StoredPackets &packets)
{
    bindText(window, QStringLiteral("txbDataSource"), store, &SqlStore::dataSource, &SqlStore::setDataSource,
             &SqlStore::dataSourceChanged);
    bindText(window, QStringLiteral("txbInitialCatalog"), store, &SqlStore::initialCatalog,
             &SqlStore::setInitialCatalog, &SqlStore::initialCatalogChanged);

    if (auto *enabled = window.findChild<QCheckBox *>(QStringLiteral("chkSQLEnabled"))) {
        // Set before toggled is connected, so the first value is not reported to the store as a
        // change.
        enabled->setChecked(store.enabledChecked());
        QObject::connect(&store, &SqlStore::enabledCheckedChanged, enabled, &QCheckBox::setChecked);
        // toggled also fires when the store sets the tick, but setChecked with an unchanged value
        // emits nothing, so the exchange ends there.
        QObject::connect(enabled, &QCheckBox::toggled, &store, &SqlStore::setEnabledChecked);
    }
    if (auto *state = window.findChild<QLabel *>(QStringLiteral("lbSQLState"))) {
        state->setText(store.stateText());
        QObject::connect(&store, &SqlStore::stateTextChanged, state, &QLabel::setText);
    }
    if (auto *update = window.findChild<QPushButton *>(QStringLiteral("cmdUpdateSQL")))
        QObject::connect(update, &QPushButton::clicked, &store, [&store] { store.updateSQL(); });

    if (auto *packetId = window.findChild<QLineEdit *>(QStringLiteral("txbPacketID"))) {
        packetId->setText(packets.packetIdText());
        QObject::connect(&packets, &StoredPackets::packetIdTextChanged, packetId, &QLineEdit::setText);
    }
}
