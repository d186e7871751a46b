#pragma once

#include "base/OperatorInterface.h"

#include <QObject>

class QWidget;

// Message boxes, the hourglass and the loading box as real widgets.
class ConsoleOperator final : public QObject, public OperatorInterface
{
    Q_OBJECT

public:
    explicit ConsoleOperator(QWidget *window = nullptr);
    void setWindow(QWidget *window) { m_window = window; }

    void message(const QString &text) override;
    bool confirm(const QString &text) override;
    void setHourglass(bool busy) override;
    void showLoadInfo(const QString &text, bool visible) override;
    void processEvents() override;

signals:
    // The window shows the loading box.
    void loadInfoShown(const QString &text, bool visible);

private:
    QWidget *m_window;
    bool m_busy = false;
};
