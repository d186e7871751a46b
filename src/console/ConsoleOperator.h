#pragma once

#include "base/OperatorInterface.h"

#include <functional>

class QWidget;

// Message boxes, the hourglass and the loading box as real widgets.
class ConsoleOperator final : public OperatorInterface
{
public:
    explicit ConsoleOperator(QWidget *window = nullptr);
    void setWindow(QWidget *window) { m_window = window; }

    void message(const QString &text) override;
    bool confirm(const QString &text) override;
    void setHourglass(bool busy) override;
    void showLoadInfo(const QString &text, bool visible) override;
    void processEvents() override;

    // The window shows the loading box.
    std::function<void(const QString &, bool)> loadInfoShown;

private:
    QWidget *m_window;
    bool m_busy = false;
};
