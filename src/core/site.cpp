/*
 * Supplies the default site address and checks a given one through a chain of tests, the first
 * failure deciding the message.
 */
#include "site.h"

#include <QUrl>

namespace site {

QString defaultBaseAddress() { return QStringLiteral("http://127.0.0.1:8930"); }

std::optional<QString> normaliseBaseAddress(const QString &address, QString *error)
{
    auto refuse = [&](const QString &why) -> std::optional<QString> {
        if (error)
            *error = QStringLiteral("The site address \"%1\" cannot be used: %2").arg(address, why);
        return std::nullopt;
    };
    QString text = address.trimmed();
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || text.isEmpty())
        return refuse(QStringLiteral("it is not a valid address."));
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return refuse(QStringLiteral("it must begin with http:// or https://."));
    if (url.host().isEmpty())
        return refuse(QStringLiteral("it names no host."));
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return refuse(QStringLiteral("it must be the site's address without a path, query or fragment."));
    if (!url.userInfo().isEmpty())
        return refuse(QStringLiteral("it must not carry a user name or password."));
    return text;
}

} // namespace site
