#pragma once

#include <QWidget>

// SSTab2 page 1, "Email": the e-mail settings frame and the e-mail sender's log.
class EmailPage final : public QWidget
{
    Q_OBJECT

public:
    explicit EmailPage(QWidget *parent = nullptr);
};
