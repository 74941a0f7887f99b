// The station's settings file, station.ini beside def.xml:
//   [station] name=...       (the host name when not set)
//   [station] slots=, autostart=  (the windows' panels, read in slotsettings.h)
//   [database] url=postgresql://USER:PASSWORD@HOST:PORT/DBNAME
//   [database] ca=PATH       (the server's CA certificate, PEM; relative to the folder)
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

struct StationSettings {
    QString name;
    QUrl serverUrl;   // empty when records stay local; with a ca, it asks for sslmode=verify-full against it
    QString serverCa; // the CA's absolute path; empty when none is given
    QString problem;  // every mistake in the file, the windows' settings too; empty when fine
    QStringList mistakes; // the same mistakes one by one, without what the station does instead

    static StationSettings read(const QString &folder);
    bool hasServer() const { return serverUrl.isValid() && !serverUrl.isEmpty(); }
    // A server is named whose certificate nobody checks (see isUnverifiedServer).
    bool unverifiedServer() const;
};
