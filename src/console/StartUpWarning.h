#pragma once

#include <QGroupBox>

class QPushButton;
class QTextEdit;

// frmStartUpWarning: covers the StartUp grid until the operator confirms with
// OK; Cancel asks to leave for the first page and leaves the box up.
class StartUpWarning final : public QGroupBox
{
    Q_OBJECT

public:
    explicit StartUpWarning(QWidget *parent = nullptr);

    static QString warningText();

signals:
    void cancelled();

private:
    QTextEdit *m_text = nullptr;
};
