#include "stationsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>

StationSettings StationSettings::read(const QString &folder)
{
    StationSettings s;
    s.name = QSysInfo::machineHostName();
    const QString path = QDir(folder).filePath(QStringLiteral("station.ini"));
    if (!QFileInfo::exists(path))
        return s;

    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        s.problem = QStringLiteral("station.ini could not be read; using the host name and no server");
        return s;
    }
    const QString name = ini.value(QStringLiteral("station/name")).toString().trimmed();
    if (!name.isEmpty())
        s.name = name;

    const QString url = ini.value(QStringLiteral("database/url")).toString().trimmed();
    if (url.isEmpty())
        return s;
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    if (!parsed.isValid() || (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))
        || parsed.host().isEmpty() || parsed.path().size() < 2) {
        s.problem = QStringLiteral("station.ini: [database] url is not postgresql://USER:PASSWORD@HOST:PORT/DBNAME;"
                                   " records stay local");
        return s;
    }
    s.serverUrl = parsed;
    return s;
}
