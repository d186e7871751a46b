#include "notify/EmailMessage.h"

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
