#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class ConfigDatabase;
class LogChannels;
class ReReadReport;

// LoadSettingsPages: the tool tips of the settings pages from the StartUp
// descriptions, and the pause and edit periods. The tool tips are core state
// by control name; the window sets them on its controls.
class SettingsPages : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int editPeriod READ editPeriod WRITE setEditPeriod NOTIFY editPeriodChanged)

public:
    struct ToolTipKey
    {
        QString control;
        QString key;
    };
    // The controls and their keys, in the order they are set.
    static QList<ToolTipKey> toolTipKeys();

    SettingsPages(ConfigDatabase &config, LogChannels &logs, QObject *parent = nullptr);

    void loadSettingsPages();

    QString toolTip(const QString &control) const { return m_toolTips.value(control); }
    QHash<QString, QString> toolTips() const { return m_toolTips; }

    // EditPeriod in whole seconds: how long the servers or outputs grid may stay
    // in edit mode without a cell move. The pause period lives with the logs.
    int editPeriod() const { return m_editPeriod; }
    void setEditPeriod(int seconds);
    // The parameter re-read's step: EditPeriod taken over when it changed.
    // True when it changed.
    bool reReadStartUp(ReReadReport &report);

    static constexpr int DefaultPeriod = 30;

signals:
    void toolTipChanged(const QString &control, const QString &text);
    void editPeriodChanged(int seconds);

private:
    ConfigDatabase &m_config;
    LogChannels &m_logs;
    QHash<QString, QString> m_toolTips;
    int m_editPeriod = 30;
};
