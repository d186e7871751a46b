#include "SmtpRecorder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char Script[] = R"PY(
import asyncio, json, os, sys
from aiosmtpd.smtp import SMTP

class Recorder:
    def __init__(self, path):
        self.path = path
        self.dir = os.path.dirname(path)

    def control(self, name):
        try:
            with open(os.path.join(self.dir, name)) as f:
                return f.read().strip()
        except FileNotFoundError:
            return ''

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        refusal = self.control('mail-refusal')
        if refusal:
            return refusal
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return '250 OK'

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith('refused'):
            return '550 5.1.1 Mailbox refused'
        if address.startswith('later') and self.control('defer'):
            return '450 4.2.1 Mailbox busy'
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        record = {'mail_from': envelope.mail_from, 'rcpt_tos': envelope.rcpt_tos,
                  'content': envelope.original_content.decode('latin-1')}
        with open(self.path, 'a') as out:
            out.write(json.dumps(record) + '\n')
        return '250 Message accepted'

async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(Recorder(sys.argv[1]), hostname='mail.test'), '127.0.0.1', 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()

asyncio.run(main())
)PY";

}

SmtpRecorder::SmtpRecorder()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), QString::fromUtf8(Script), m_dir.filePath(QStringLiteral("mail.jsonl")) });
    if (!m_process.waitForStarted(10000)) {
        m_failure = QStringLiteral("python3 did not start: ") + m_process.errorString();
        return;
    }
    QByteArray line;
    // The port line may arrive in pieces. Waiting ends at the line break, when the child exits, or
    // after 10 seconds without output.
    while (!line.contains('\n') && m_process.waitForReadyRead(10000))
        line += m_process.readAllStandardOutput();
    bool ok = false;
    // Without a usable number the child's error output, kept on its own channel, becomes the
    // failure text.
    m_port = line.trimmed().toInt(&ok);
    if (!ok || m_port <= 0)
        m_failure = QStringLiteral("aiosmtpd did not start: ") + QString::fromUtf8(m_process.readAllStandardError());
}

SmtpRecorder::~SmtpRecorder()
{
    stop();
}

void SmtpRecorder::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void SmtpRecorder::setControl(const QString &name, const QByteArray &text)
{
    QFile file(m_dir.filePath(name));
    if (text.isEmpty()) {
        file.remove();
        return;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
}

void SmtpRecorder::refuseMail(const QByteArray &reply)
{
    setControl(QStringLiteral("mail-refusal"), reply);
}

void SmtpRecorder::deferRecipients(bool on)
{
    setControl(QStringLiteral("defer"), on ? QByteArray("on") : QByteArray());
}

QList<SmtpRecorder::Message> SmtpRecorder::messages() const
{
    QList<Message> list;
    QFile file(m_dir.filePath(QStringLiteral("mail.jsonl")));
    // The file appears with the first accepted message, so before that the list is empty.
    if (!file.open(QIODevice::ReadOnly))
        return list;
    while (!file.atEnd()) {
        const QJsonObject record = QJsonDocument::fromJson(file.readLine()).object();
        Message message;
        message.mailFrom = record.value(QStringLiteral("mail_from")).toString();
        for (const QJsonValue &to : record.value(QStringLiteral("rcpt_tos")).toArray())
            message.recipients << to.toString();
        // The script decoded the raw bytes as Latin-1, one character per byte, so this conversion
        // restores them exactly.
        message.content = record.value(QStringLiteral("content")).toString().toLatin1();
        list << message;
    }
    return list;
}

QByteArray SmtpRecorder::body(const Message &message)
{
    // The first empty line ends the headers; without one the body is empty.
    const qsizetype end = message.content.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : message.content.mid(end + 4);
}
