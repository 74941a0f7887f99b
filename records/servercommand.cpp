#include "servercommand.h"

#include "connections.h"
#include "lineroles.h"
#include "schema.h"
#include "serverlink.h"
#include "texttable.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTextStream>

namespace {

// Bringing a server of millions of runs up to date counts them all once:
// minutes, not the seconds a station's statement gets.
constexpr int kInitBudgetMs = 15 * 60 * 1000;

} // namespace

int serverCommand(const QStringList &arguments, QTextStream &out, QTextStream &err,
                  const std::function<bool()> &stopRequested)
{
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOption(json);
    if (!parser.parse(QStringList{QStringLiteral("server")} + arguments)) {
        err << "server: " << parser.errorText() << '\n';
        return 2;
    }
    const QStringList words = parser.positionalArguments();
    if (words.size() != 2 || words[0] != QLatin1String("init")) {
        err << "server: use server init postgresql://ADMIN@HOST:PORT/DBNAME\n";
        return 2;
    }
    const QUrl url(words[1], QUrl::StrictMode);
    if (!isServerUrl(url)) {
        err << "server init: " << withoutPassword(words[1], url)
            << " is not postgresql://USER:PASSWORD@HOST:PORT/DBNAME\n";
        return 2;
    }
    if (isUnverifiedServer(url))
        err << "server init: the connection to " << displayUrl(url)
            << " is not verified; add ?sslmode=verify-full&sslrootcert=CA-FILE to check the server\n";
    ServerLink link(QStringLiteral("server-init"));
    Watchdog bound(kInitBudgetMs, [&] { stopRequested && stopRequested() ? link.hangUp() : link.giveUp(); },
                   stopRequested);
    QString error;
    bool done = link.open(url, &error, false);
    if (done) {
        QSqlDatabase db = link.database();
        // The session's bounds are a station's; the administrator's work may take longer.
        QSqlQuery(db).exec(QStringLiteral("SET statement_timeout = %1").arg(kInitBudgetMs));
        done = initLineServer(db, &error);
    }
    if (!done && !link.cutReason(url).isEmpty())
        error = link.cutReason(url);
    link.close();
    if (!done) {
        err << "server init: " << withoutPassword(error, url) << '\n';
        return 1;
    }
    const QString database = url.path().mid(1);
    if (parser.isSet(json)) {
        out << jsonLine(QJsonObject{{QStringLiteral("command"), QStringLiteral("server init")},
                                    {QStringLiteral("server"), displayUrl(url)},
                                    {QStringLiteral("schema_version"), kSchemaVersion},
                                    {QStringLiteral("roles"), QJsonArray{QStringLiteral("band_station"),
                                                                         QStringLiteral("band_viewer"),
                                                                         QStringLiteral("band_admin")}}});
        return 0;
    }
    out << QStringLiteral("%1 is ready: schema version %2, roles band_station, band_viewer, band_admin.\n"
                          "A login for each station, named as the station (station.ini [station] name),\n"
                          "and for each viewer (psql as an administrator):\n")
               .arg(displayUrl(url)).arg(kSchemaVersion);
    for (const QString &line : addLoginCommands(database))
        out << "  " << line << '\n';
    return 0;
}
