#pragma once

#include <QObject>
#include <QString>

class LogSink;

// The information box of the main window as core state: its text and whether it
// shows. Reports reach it only while the StartUp grid is open for editing.
class InfoBox : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool startUpEditOpen READ startUpEditOpen WRITE setStartUpEditOpen NOTIFY startUpEditOpenChanged)

public:
    explicit InfoBox(LogSink *log, QObject *parent = nullptr);

    void showInfoBox(const QString &text);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    bool startUpEditOpen() const { return m_startUpEditOpen; }
    void setStartUpEditOpen(bool open);

signals:
    void textChanged(const QString &text);
    void visibleChanged(bool visible);
    void startUpEditOpenChanged(bool open);

private:
    LogSink *m_log;
    QString m_text;
    bool m_visible = false;
    bool m_startUpEditOpen = false;
};
