#include "notify/EmailMessage.h"

#include <array>

QStringList splitAddresses(const QString &list)
{
    QStringList addresses;
    QString rest = list;
    const QChar separator = QLatin1Char(';');
    // p runs over the length of the whole list; after a separator the next
    // position examined is the second one of what remains.
    for (qsizetype p = 0; p < list.size(); ++p) {
        if (p < rest.size() && rest.at(p) == separator) {
            addresses.append(rest.left(p));
            rest = rest.mid(p + 1);
            p = 0;
        }
    }
    if (!rest.isEmpty())
        addresses.append(rest);
    // Each list holds at most eleven; the rest are not sent to.
    if (addresses.size() > MaxAddresses)
        addresses = addresses.mid(0, MaxAddresses);
    return addresses;
}

namespace {

// A display name as one quoted string: its quotes and backslashes escaped.
QString quoted(const QString &name)
{
    QString text = name;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}

QString headerAddresses(const QString &displayName, const QStringList &addresses)
{
    QStringList mailboxes;
    for (const QString &address : addresses) {
        const QString bare = address.trimmed();
        if (!bare.isEmpty())
            mailboxes << QLatin1Char('<') + bare + QLatin1Char('>');
    }
    if (mailboxes.isEmpty())
        return QString();
    const QString name = displayName.trimmed();
    if (!name.isEmpty())
        mailboxes.first().prepend(quoted(name) + QLatin1Char(' '));
    return mailboxes.join(QStringLiteral(", "));
}

namespace EmailRetry {

std::optional<int> delayAfter(int failed)
{
    static constexpr std::array<int, 5> Delays = { 30, 60, 120, 240, 480 };
    if (failed < 1 || failed > int(Delays.size()))
        return std::nullopt;
    return Delays[std::size_t(failed - 1)];
}

QString linePart(std::optional<int> delay)
{
    if (!delay)
        return QStringLiteral("; given up");
    if (*delay < 60)
        return QStringLiteral("; tried again in %1 s").arg(*delay);
    return QStringLiteral("; tried again in %1 min").arg(*delay / 60);
}

}
