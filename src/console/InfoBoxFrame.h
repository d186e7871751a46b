#pragma once

#include <QGroupBox>

class InfoBox;
class QPlainTextEdit;
class QPushButton;

// frmeInfoBox, "Log Highlight": shows the hub's information box (its text in
// txbInfo, its visibility); "Done" hides it and leaves the text.
class InfoBoxFrame final : public QGroupBox
{
    Q_OBJECT

public:
    InfoBoxFrame(InfoBox &box, QWidget *parent = nullptr);

    // A log line opened in full.
    void showLine(const QString &line);

private:
    InfoBox &m_box;
    QPlainTextEdit *m_text = nullptr;
    QPushButton *m_done = nullptr;
};
