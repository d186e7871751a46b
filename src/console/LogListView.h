#pragma once

#include <QListWidget>

class LogChannel;

// A log list on the window: shows the lines its channel has shown, newest on
// top with the newest as current line, and hands a double-clicked line on in full.
class LogListView final : public QListWidget
{
    Q_OBJECT

public:
    explicit LogListView(QWidget *parent = nullptr);

    void bindChannel(LogChannel &channel);

    // The line under the pointer, else the current line, else empty.
    QString lineAt(const QPoint &position) const;

signals:
    void lineDoubleClicked(const QString &line);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void insertLine(const QString &line);
    void removeLastLine();
    void reload();

    LogChannel *m_channel = nullptr;
};
