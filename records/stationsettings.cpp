#include "stationsettings.h"

#include "connections.h"
#include "fileaccess.h"
#include "slotsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>
#include <QUrlQuery>

namespace {

const QString kNameKey = QStringLiteral("station/name");
const QString kUrlKey = QStringLiteral("database/url");
const QString kCaKey = QStringLiteral("database/ca");
// More than any bundle of CA certificates a line would hand out.
constexpr qint64 kMaxCaBytes = 1 << 20;
// The windows' own (slotsettings.h): their mistakes are said with the others.
const QStringList kWindowKeys = {QStringLiteral("station/slots"), QStringLiteral("station/autostart")};

// True when every line is blank, a comment, a [section] or a key=value:
// a template with everything commented out is a settings file with
// nothing set, not junk.
bool looksLikeSettings(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith(';') && !line.startsWith('#') && !line.startsWith('[')
            && !line.contains('='))
            return false;
    }
    return true;
}

// A value as written: an unquoted comma makes it a list.
QString textOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                    : value.toString().trimmed();
}

// Why ca= (written as ca, found at path) cannot serve for url, or empty:
// the file must hold a PEM certificate, and the url must not ask for a
// weaker check than one against it.
QString caProblem(const QString &ca, const QString &path, const QUrl &url)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("station.ini: [database] ca=%1 cannot be read (%2)").arg(ca, file.errorString());
    if (!file.read(kMaxCaBytes).contains("-----BEGIN CERTIFICATE-----"))
        return QStringLiteral("station.ini: [database] ca=%1 is not a PEM certificate (-----BEGIN CERTIFICATE-----)")
            .arg(ca);
    const QUrlQuery query(url);
    const QString mode = query.queryItemValue(QStringLiteral("sslmode"));
    if (!mode.isEmpty() && mode != QLatin1String("verify-full"))
        return QStringLiteral("station.ini: [database] url has sslmode=%1, which would not check the server against"
                              " ca=; leave sslmode out")
            .arg(mode);
    if (query.hasQueryItem(QStringLiteral("sslrootcert")))
        return QStringLiteral("station.ini: [database] url has sslrootcert= beside ca=; leave it out");
    return QString();
}

// url checking the server's certificate and host name against the CA at path.
QUrl checkedAgainst(QUrl url, const QString &path)
{
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("sslmode"));
    query.addQueryItem(QStringLiteral("sslmode"), QStringLiteral("verify-full"));
    // Encoded, so that a path's % or & comes back as written.
    query.addQueryItem(QStringLiteral("sslrootcert"), QString::fromLatin1(QUrl::toPercentEncoding(path, "/:")));
    url.setQuery(query);
    return url;
}

} // namespace

bool StationSettings::unverifiedServer() const
{
    return hasServer() && isUnverifiedServer(serverUrl);
}

StationSettings StationSettings::read(const QString &folder)
{
    StationSettings s;
    s.name = QSysInfo::machineHostName();
    const QString path = QDir(folder).filePath(QStringLiteral("station.ini"));
    if (!QFileInfo::exists(path))
        return s;

    QSettings ini(path, QSettings::IniFormat);
    QStringList problems;
    const QStringList keys = ini.allKeys();
    QStringList unknown;
    for (const QString &key : keys)
        if (key != kNameKey && key != kUrlKey && key != kCaKey && !kWindowKeys.contains(key))
            unknown << key;
    if (ini.status() != QSettings::NoError || (keys.isEmpty() && !looksLikeSettings(path))) {
        problems << QStringLiteral("station.ini is not a settings file ([station] name=..., [database] url=...)");
    } else if (!unknown.isEmpty()) {
        problems << QStringLiteral("station.ini: unknown setting %1").arg(unknown.join(QStringLiteral(", ")));
    }

    // An unquoted comma makes the value a list: the name would not be the one written.
    const QVariant name = ini.value(kNameKey);
    const bool named = name.typeId() != QMetaType::QStringList && !name.toString().trimmed().isEmpty();
    if (name.typeId() == QMetaType::QStringList)
        problems << QStringLiteral("station.ini: [station] name has a comma; put the name in double quotes");
    else if (named)
        s.name = name.toString().trimmed();

    const QString url = textOf(ini.value(kUrlKey));
    if (!url.isEmpty()) {
        const QUrl parsed(url, QUrl::StrictMode);
        if (!isServerUrl(parsed))
            problems << QStringLiteral("station.ini: [database] url is not postgresql://USER:PASSWORD@HOST:PORT/DBNAME");
        else
            s.serverUrl = parsed;
    }
    const bool holdsPassword = !s.serverUrl.password().isEmpty()
                               || QUrlQuery(s.serverUrl).hasQueryItem(QStringLiteral("password"));
    if (holdsPassword && readableByOthers(path))
        problems << QStringLiteral("station.ini holds the server's password and other users of this computer can read it"
                                   " (chmod 600 station.ini)");
    // A CA that cannot serve sends nothing: never a silent fall back to an
    // unchecked connection.
    const QString ca = textOf(ini.value(kCaKey));
    if (!ca.isEmpty()) {
        const QString caPath = QDir::cleanPath(QDir(folder).absoluteFilePath(QDir::fromNativeSeparators(ca)));
        const QString problem = caProblem(ca, caPath, s.serverUrl);
        if (!problem.isEmpty()) {
            problems << problem;
            s.serverUrl.clear();
        } else {
            s.serverCa = caPath;
            if (s.hasServer())
                s.serverUrl = checkedAgainst(s.serverUrl, caPath);
        }
    }
    QStringList said;
    // Say plainly what the station does instead.
    if (!problems.isEmpty())
        said << problems.join(QStringLiteral("; ")) + QStringLiteral("; ")
                    + (named ? QStringLiteral("station %1").arg(s.name)
                             : QStringLiteral("using the host name %1 as the station").arg(s.name))
                    + (s.hasServer() ? QString() : QStringLiteral(", records stay local"));
    const QStringList slotProblems = SlotSettings::read(ini).problems;
    said += slotProblems;
    s.problem = said.join(QStringLiteral("; "));
    s.mistakes = problems + slotProblems;
    return s;
}
