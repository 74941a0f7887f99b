// A throwaway PostgreSQL server for the tests: a cluster in a temporary
// folder on a free port, run as an unprivileged user (postgres refuses
// root), stopped and removed at the end. By default with TLS offered under a
// self-signed certificate; or TLS only, with a CA of the test's own; or none.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

class PgCluster {
public:
    enum class Tls {
        Offered,  // ssl=on, self-signed, plain connections taken too
        Required, // ssl=on, hostssl lines only, the certificate signed by caFile() for IP 127.0.0.1 alone
        Off,      // ssl=off
    };
    explicit PgCluster(Tls tls = Tls::Offered);
    ~PgCluster();

    // initdb and start; false with error() set when that failed.
    bool create();
    bool start();
    bool stop();
    QString error() const { return lastError; }
    bool isRunning() const { return running; }

    // postgresql://band:PASSWORD@127.0.0.1:PORT/postgres
    QUrl url(const QString &password = QStringLiteral("band-secret")) const;
    // The ids of the runs on the server, in the order it took them; station "" = all.
    QStringList runIds(const QString &station = QString()) const;
    // Removes the records' tables so that the next case starts empty.
    bool dropTables();
    // Stops (SIGSTOP) or resumes every process of the server: it still
    // accepts connections in the kernel but answers nothing.
    bool freeze(bool frozen);
    // What the server has logged so far.
    QString log() const;
    int port() const { return serverPort; }
    QString dataDirectory() const { return dir.filePath(QStringLiteral("data")); }
    // A plain session of the test's own (no time-outs), under name.
    QSqlDatabase session(const QString &name) const;
    // With Tls::Required: the CA that signed the server's certificate, and
    // another one that did not (PEM files).
    QString caFile() const;
    QString otherCaFile() const;

private:
    bool run(const QString &program, const QStringList &arguments);
    bool makeCertificates();

    const Tls tls;
    QTemporaryDir dir;
    QString user;   // who runs the server, empty = this process's user
    int serverPort = 0;
    bool running = false;
    QString lastError;
};
