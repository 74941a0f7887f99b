#include "viewoptions.h"

#include <QCommandLineParser>
#include <QHostAddress>

#include <algorithm>

namespace {

bool parseShifts(const QString &text, QList<QTime> *starts)
{
    starts->clear();
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QTime t = QTime::fromString(part.trimmed(), QStringLiteral("HH:mm"));
        if (!t.isValid())
            return false;
        starts->append(t);
    }
    std::sort(starts->begin(), starts->end());
    return !starts->isEmpty();
}

bool parseListen(const QString &text, QString *host, int *port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString h = text.left(colon);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    bool ok = false;
    const int p = text.mid(colon + 1).toInt(&ok);
    if (!ok || p < 1 || p > 65535 || QHostAddress(h).isNull())
        return false;
    *host = h;
    *port = p;
    return true;
}

} // namespace

bool ViewOptions::listensBeyondLoopback() const
{
    return !QHostAddress(host).isLoopback();
}

bool parseViewOptions(const QStringList &arguments, ViewOptions *options, QString *error, QString *help)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The line's live view: serves a page and its JSON API from the line's server or one station's results.db."
        " It only reads the records.\n\n  lineview user add NAME [--users FILE]   adds a login (password on standard input)"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption database(QStringLiteral("database"),
        QStringLiteral("The line's server (postgresql://VIEWER:PASSWORD@HOST/DB, sslmode and sslrootcert as in station.ini) or a station's results.db."),
        QStringLiteral("URL|PATH"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Address and port to serve (default 127.0.0.1:8080)."),
                                    QStringLiteral("ADDRESS:PORT"), QStringLiteral("127.0.0.1:8080"));
    const QCommandLineOption cert(QStringLiteral("tls-cert"), QStringLiteral("Serve HTTPS with this certificate chain (PEM)."), QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("tls-key"), QStringLiteral("The certificate's private key (PEM)."), QStringLiteral("FILE"));
    const QCommandLineOption users(QStringLiteral("users"), QStringLiteral("Logins (made by lineview user add); required beyond loopback."), QStringLiteral("FILE"));
    const QCommandLineOption target(QStringLiteral("target"), QStringLiteral("First-pass yield target, 0-1 (default 0.98)."), QStringLiteral("SHARE"), QStringLiteral("0.98"));
    const QCommandLineOption shifts(QStringLiteral("shifts"), QStringLiteral("Shift start times, local (default 06:00,14:00,22:00)."), QStringLiteral("HH:MM,..."), QStringLiteral("06:00,14:00,22:00"));
    const QCommandLineOption session(QStringLiteral("session-minutes"), QStringLiteral("How long a login lasts (default 480)."), QStringLiteral("MINUTES"), QStringLiteral("480"));
    const QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("Requests a second each client address may make (default 50)."), QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption streams(QStringLiteral("max-live-pages"), QStringLiteral("Live feeds served at once (default 400)."), QStringLiteral("N"), QStringLiteral("400"));
    const QCommandLineOption chart(QStringLiteral("chart-js"), QStringLiteral("Chart.js to serve (default Debian's)."), QStringLiteral("FILE"), options->chartJs);
    parser.addOptions({database, listen, cert, key, users, target, shifts, session, rate, streams, chart});

    if (!parser.parse(QStringList{QStringLiteral("lineview")} + arguments)) {
        *error = parser.errorText();
        return false;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version"))) {
        *help = parser.isSet(QStringLiteral("help")) ? parser.helpText() : QStringLiteral("lineview %1\n").arg(QStringLiteral(BANDTOOLS_VERSION));
        return true;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return false;
    }
    options->database = parser.value(database);
    if (options->database.isEmpty()) {
        *error = QStringLiteral("--database URL|PATH is required");
        return false;
    }
    if (!parseListen(parser.value(listen), &options->host, &options->port)) {
        *error = QStringLiteral("--listen takes ADDRESS:PORT with a numeric address, not %1").arg(parser.value(listen));
        return false;
    }
    options->tlsCert = parser.value(cert);
    options->tlsKey = parser.value(key);
    if (options->tlsCert.isEmpty() != options->tlsKey.isEmpty()) {
        *error = QStringLiteral("--tls-cert and --tls-key go together");
        return false;
    }
    options->usersFile = parser.value(users);
    if (options->listensBeyondLoopback() && options->usersFile.isEmpty()) {
        *error = QStringLiteral("listening on %1 needs --users FILE: anyone on the network could read the line").arg(options->host);
        return false;
    }
    bool ok = false;
    options->target = parser.value(target).toDouble(&ok);
    if (!ok || options->target <= 0.0 || options->target > 1.0) {
        *error = QStringLiteral("--target takes a share between 0 and 1, such as 0.98");
        return false;
    }
    if (!parseShifts(parser.value(shifts), &options->shiftStarts)) {
        *error = QStringLiteral("--shifts takes start times such as 06:00,14:00,22:00");
        return false;
    }
    options->sessionMinutes = parser.value(session).toDouble(&ok);
    if (!ok || options->sessionMinutes <= 0.0 || options->sessionMinutes > 7 * 24 * 60) {
        *error = QStringLiteral("--session-minutes takes a number of minutes up to a week");
        return false;
    }
    options->requestsPerSecond = parser.value(rate).toInt(&ok);
    if (!ok || options->requestsPerSecond < 1 || options->requestsPerSecond > 100000) {
        *error = QStringLiteral("--rate takes 1 to 100000 requests a second");
        return false;
    }
    options->maxStreams = parser.value(streams).toInt(&ok);
    if (!ok || options->maxStreams < 1 || options->maxStreams > 5000) {
        *error = QStringLiteral("--max-live-pages takes 1 to 5000");
        return false;
    }
    options->chartJs = parser.value(chart);
    return true;
}
