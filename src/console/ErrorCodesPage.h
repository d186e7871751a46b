#pragma once

#include <QWidget>

// SSTab2 page 4, "Error Codes": the ErrorCodes grid above the Notifications grid.
class ErrorCodesPage final : public QWidget
{
    Q_OBJECT

public:
    explicit ErrorCodesPage(QWidget *parent = nullptr);
};
