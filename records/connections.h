// Opening the station's SQLite file and the shared PostgreSQL server. Qt SQL
// connections belong to the thread that opened them, so every user opens its
// own under a name of its own and closes it with closeConnection().
#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QUrl>

// A connection name no other connection in this process uses.
QString uniqueConnectionName(const QString &purpose);

// results.db in folder, WAL and synchronous commits, schema prepared. A
// read-only opening never creates the file. On failure *error says why.
QSqlDatabase openLocalDatabase(const QString &name, const QString &folder, bool readOnly, QString *error);

// The client library's keywords and values: where the server is (host,
// port, user, password, dbname), and the session's bounds with what the
// url's query adds (sslmode, ...), which wins.
QList<QPair<QString, QString>> serverAddress(const QUrl &url);
QList<QPair<QString, QString>> sessionParameters(const QUrl &url, int timeoutSeconds);

// The server named by url, its session bounded (statement, lock wait, idle
// transaction), not yet opened; its login gives up after timeoutSeconds.
QSqlDatabase serverConnection(const QString &name, const QUrl &url, int timeoutSeconds);
// Why the server could not be reached, the password masked; a certificate
// problem is named in plain words before the client library's own text.
QString cannotReachServer(const QUrl &url, const QString &why);
// True when nobody checks that url's server is the line's own: its
// certificate and host name are not verified (no sslmode=verify-full, as a
// station.ini ca= gives) and it is not on this computer.
bool isUnverifiedServer(const QUrl &url);
// What a program says once about such a server.
QString unverifiedServerWarning(const QUrl &url);
// Prepares a connected server's schema.
bool prepareServer(QSqlDatabase &db, QString *error);
// The server named by url, opened and its schema prepared.
QSqlDatabase openServerDatabase(const QString &name, const QUrl &url, int timeoutSeconds, QString *error);

void closeConnection(const QString &name);

// The open connection of that name, or an invalid one after removing a
// closed one, ready to be opened anew.
QSqlDatabase reuseConnection(const QString &name);

// The server's address without the password (nor the CA file's path), for messages.
QString displayUrl(const QUrl &url);
// text with url's password, and any password=... of a connection string, masked.
QString withoutPassword(QString text, const QUrl &url);

// A url of the form postgresql://USER:PASSWORD@HOST:PORT/DBNAME (or postgres://).
bool isServerUrl(const QUrl &url);
