#pragma once

#include <QString>
#include <QStringList>

// What needs a person: message boxes, the hourglass and the loading box. The
// console shows real dialogs; a headless run writes to standard error and goes on.
class OperatorInterface
{
public:
    virtual ~OperatorInterface() = default;

    // A message box with OK; returns when it is dismissed.
    virtual void message(const QString &text) = 0;
    // A message box with OK and Cancel; true for OK. Headless answers OK.
    virtual bool confirm(const QString &text) = 0;
    virtual void setHourglass(bool busy) = 0;
    // The loading box: shown with its text, or hidden.
    virtual void showLoadInfo(const QString &text, bool visible) = 0;
    // Let queued events (repaints, ticks, socket events) run.
    virtual void processEvents() = 0;
};

class HeadlessOperator final : public OperatorInterface
{
public:
    void message(const QString &text) override;
    bool confirm(const QString &text) override;
    void setHourglass(bool) override {}
    void showLoadInfo(const QString &text, bool visible) override;
    void processEvents() override;

    QString lastMessage() const { return m_lastMessage; }
    QString loadInfo() const { return m_loadInfo; }
    // Every text the loading box showed, in order.
    QStringList loadInfoHistory() const { return m_loadInfoHistory; }
    QStringList messages() const { return m_messages; }
    // Nothing on standard error: tests keep it clean.
    void setQuiet(bool quiet) { m_quiet = quiet; }

private:
    bool m_quiet = false;
    QString m_lastMessage;
    QString m_loadInfo;
    QStringList m_loadInfoHistory;
    QStringList m_messages;
};
