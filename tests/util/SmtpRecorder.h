#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real SMTP server on loopback: the system's aiosmtpd under /usr/bin/python3,
// on a free port of its own choosing. Every message it takes is recorded; a
// recipient whose address starts with "refused" is refused with 550, and
// while deferRecipients is on one that starts with "later" with 450.
class SmtpRecorder
{
public:
    struct Message
    {
        QString mailFrom;
        QStringList recipients;
        QByteArray content; // as it arrived, dot-stuffing undone
    };

    SmtpRecorder();
    ~SmtpRecorder();
    SmtpRecorder(const SmtpRecorder &) = delete;
    SmtpRecorder &operator=(const SmtpRecorder &) = delete;

    // Empty when the server runs; otherwise why it does not.
    QString failure() const { return m_failure; }
    int port() const { return m_port; }
    QList<Message> messages() const;
    // MAIL FROM is answered with this reply (such as "421 4.3.2 Try again
    // later") until it is set empty again.
    void refuseMail(const QByteArray &reply);
    void deferRecipients(bool on);
    // The server ends; connections to its port are refused.
    void stop();
    // The part after the header block's empty line.
    static QByteArray body(const Message &message);

private:
    void setControl(const QString &name, const QByteArray &text);

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_failure;
};
