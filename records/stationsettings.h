// The station's settings file, station.ini beside def.xml:
//   [station] name=...       (the host name when not set)
//   [station] slots=, autostart=  (the windows' panels, read in slotsettings.h)
//   [database] url=postgresql://USER:PASSWORD@HOST:PORT/DBNAME
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

struct StationSettings {
    QString name;
    QUrl serverUrl;   // empty when records stay local
    QString problem;  // every mistake in the file, the windows' settings too; empty when fine
    QStringList mistakes; // the same mistakes one by one, without what the station does instead

    static StationSettings read(const QString &folder);
    bool hasServer() const { return serverUrl.isValid() && !serverUrl.isEmpty(); }
};
