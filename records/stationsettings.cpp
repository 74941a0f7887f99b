#include "stationsettings.h"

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

} // namespace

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
        if (key != kNameKey && key != kUrlKey && !kWindowKeys.contains(key))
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

    const QVariant urlValue = ini.value(kUrlKey);
    const QString url = urlValue.typeId() == QMetaType::QStringList ? urlValue.toStringList().join(QLatin1Char(','))
                                                                    : urlValue.toString().trimmed();
    if (!url.isEmpty()) {
        const QUrl parsed(url, QUrl::StrictMode);
        const QString scheme = parsed.scheme();
        if (!parsed.isValid() || (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))
            || parsed.host().isEmpty() || parsed.path().size() < 2 || parsed.port(5432) <= 0)
            problems << QStringLiteral("station.ini: [database] url is not postgresql://USER:PASSWORD@HOST:PORT/DBNAME");
        else
            s.serverUrl = parsed;
    }
    const bool holdsPassword = !s.serverUrl.password().isEmpty()
                               || QUrlQuery(s.serverUrl).hasQueryItem(QStringLiteral("password"));
    if (holdsPassword && readableByOthers(path))
        problems << QStringLiteral("station.ini holds the server's password and other users of this computer can read it"
                                   " (chmod 600 station.ini)");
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
