#include "recordcommands.h"

#include "connections.h"
#include "linestatus.h"
#include "outboxsender.h"
#include "recordfilter.h"
#include "recordspool.h"
#include "recordstore.h"
#include "runlisting.h"
#include "runrecord.h"
#include "stationsettings.h"
#include "texttable.h"
#include "unithistory.h"
#include "waitingruns.h"
#include "yieldreport.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QTextStream>

namespace {

// records and yield end within 5 s of the server's last answer, whatever it
// does; sending what waits takes about a second of that.
constexpr int kReadBudgetMs = 4000;
constexpr int kSendShareMs = 1000;
// sync: the longest wait for the connection or one exchange, so that a
// server that stops answering ends it within 5 s.
constexpr int kSyncExchangeMs = 4000;

const QString kResults = QStringLiteral("results.db");

const QCommandLineOption kSince(QStringLiteral("since"), QStringLiteral("Runs started at or after this UTC date or time."),
                                QStringLiteral("when"));
const QCommandLineOption kUntil(QStringLiteral("until"),
                                QStringLiteral("Runs started before this UTC time (a date includes that day)."),
                                QStringLiteral("when"));
const QCommandLineOption kStation(QStringLiteral("station"), QStringLiteral("Only this station."), QStringLiteral("name"));
const QCommandLineOption kProgram(QStringLiteral("program"), QStringLiteral("Only this program (tester, burner)."),
                                  QStringLiteral("name"));
const QCommandLineOption kOutcome(QStringLiteral("outcome"), QStringLiteral("Only pass, fail or interrupted."),
                                  QStringLiteral("outcome"));
const QCommandLineOption kLocal(QStringLiteral("local"), QStringLiteral("Read results.db even when station.ini names a server."));
const QCommandLineOption kJson(QStringLiteral("json"), QStringLiteral("One JSON object per line."));
const QCommandLineOption kIncludeSimulated(QStringLiteral("include-simulated"),
                                           QStringLiteral("Count runs on a virtual band too."));
const QCommandLineOption kServer(QStringLiteral("server"),
                                 QStringLiteral("Read this records server instead of the one station.ini names."),
                                 QStringLiteral("url"));
const QCommandLineOption kMaxRetries(QStringLiteral("max-retries"),
                                     QStringLiteral("Flag a band that failed more often at one step (default 3)."),
                                     QStringLiteral("n"), QStringLiteral("3"));
const QCommandLineOption kCsv(QStringLiteral("csv"), QStringLiteral("Comma-separated values with a header line."));

// Parses the shared options; false with a message on err when they are wrong.
bool parseArguments(QCommandLineParser &parser, const QString &command, const QStringList &arguments,
                    RecordFilter *filter, QTextStream &err)
{
    parser.addOptions({kSince, kUntil, kStation, kProgram, kOutcome, kLocal, kJson});
    if (!parser.parse(QStringList{command} + arguments)) {
        err << command << ": " << parser.errorText() << '\n';
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << command << ": unexpected argument " << parser.positionalArguments().first() << '\n';
        return false;
    }
    if (parser.isSet(kSince) && !parseTimeBound(parser.value(kSince), false, &filter->since)) {
        err << command << ": --since wants yyyy-MM-dd or an ISO 8601 time, not " << parser.value(kSince) << '\n';
        return false;
    }
    if (parser.isSet(kUntil) && !parseTimeBound(parser.value(kUntil), true, &filter->until)) {
        err << command << ": --until wants yyyy-MM-dd or an ISO 8601 time, not " << parser.value(kUntil) << '\n';
        return false;
    }
    const QString program = parser.value(kProgram);
    if (parser.isSet(kProgram) && program != QLatin1String("tester") && program != QLatin1String("burner")) {
        err << command << ": --program is tester or burner, not " << program << '\n';
        return false;
    }
    RunOutcome outcome;
    if (parser.isSet(kOutcome) && !outcomeFromName(parser.value(kOutcome), &outcome)) {
        err << command << ": --outcome is pass, fail or interrupted, not " << parser.value(kOutcome) << '\n';
        return false;
    }
    filter->station = parser.value(kStation);
    filter->program = parser.value(kProgram);
    filter->outcome = parser.value(kOutcome);
    return true;
}

StationSettings readStation(QTextStream &err)
{
    const StationSettings station = StationSettings::read(QStringLiteral("."));
    if (!station.problem.isEmpty())
        err << station.problem << '\n';
    return station;
}

// A watchdog's bite: the command was stopped, or its time ran out.
void endWait(OutboxSender &sender, const std::function<bool()> &stopRequested)
{
    if (stopRequested && stopRequested())
        sender.hangUp();
    else
        sender.giveUp();
}

// Runs body on the station's records: results.db when no server is named or
// local is set, else the server, after sending it what waits here; or the
// server named (a viewer's), sending nothing.
template <typename Body>
int withDatabase(bool local, QTextStream &err, const std::function<bool()> &stopRequested, RecordFilter *filter,
                 Body body, const QUrl &named = QUrl())
{
    const StationSettings station = readStation(err);
    const QUrl server = named.isEmpty() ? station.serverUrl : named;
    QString error;
    if (server.isEmpty() || local) {
        const QString name = uniqueConnectionName(QStringLiteral("read"));
        int status = 1;
        {
            // The runs that wait in the spool are the station's too.
            const QList<RunRecord> waiting = RecordSpool(QStringLiteral(".")).records();
            filter->withWaiting = !waiting.isEmpty();
            QSqlDatabase db = openLocalDatabase(name, QStringLiteral("."), true, &error);
            if (db.isOpen() && (waiting.isEmpty() || showWaitingRuns(db, waiting, &error)))
                status = body(db);
            else
                err << error << '\n';
        }
        closeConnection(name);
        return status;
    }
    OutboxSender sender(QStringLiteral("."), server);
    Watchdog bound(kReadBudgetMs, [&] { endWait(sender, stopRequested); }, stopRequested);
    QSqlDatabase db = sender.serverDatabase(&error);
    if (db.isOpen() && named.isEmpty() && QFileInfo::exists(kResults)) {
        db = QSqlDatabase();
        QElapsedTimer sending;
        sending.start();
        sender.sendWaiting(&error, [&sending] { return sending.elapsed() < kSendShareMs; }, {}, &bound);
        if (!error.isEmpty())
            err << "Records wait for the server: " << error << '\n';
        db = sender.serverDatabase(&error);
    }
    if (!db.isOpen()) {
        err << error << '\n';
        return 1;
    }
    const int status = body(db);
    db = QSqlDatabase(); // the sender closes it
    if (status != 0 && !sender.cutReason().isEmpty())
        err << sender.cutReason() << '\n';
    return status;
}

} // namespace

int recordsCommand(const QStringList &arguments, QTextStream &out, QTextStream &err,
                   const std::function<bool()> &stopRequested)
{
    QCommandLineParser parser;
    parser.addOption(kCsv);
    RecordFilter filter;
    if (!parseArguments(parser, QStringLiteral("records"), arguments, &filter, err))
        return 2;
    return withDatabase(parser.isSet(kLocal), err, stopRequested, &filter, [&](QSqlDatabase &db) {
        QList<QJsonObject> runs;
        QString error;
        if (!listRuns(db, filter, &runs, &error)) {
            err << error << '\n';
            return 1;
        }
        out << (parser.isSet(kJson) ? runsAsJsonLines(runs) : parser.isSet(kCsv) ? runsAsCsv(runs) : runsAsTable(runs));
        return 0;
    });
}

int yieldCommand(const QStringList &arguments, QTextStream &out, QTextStream &err,
                 const std::function<bool()> &stopRequested)
{
    QCommandLineParser parser;
    parser.addOption(kIncludeSimulated);
    RecordFilter filter;
    if (!parseArguments(parser, QStringLiteral("yield"), arguments, &filter, err))
        return 2;
    filter.includeSimulated = parser.isSet(kIncludeSimulated);
    return withDatabase(parser.isSet(kLocal), err, stopRequested, &filter, [&](QSqlDatabase &db) {
        YieldReport report;
        QString error;
        if (!report.compute(db, filter, &error)) {
            err << error << '\n';
            return 1;
        }
        out << (parser.isSet(kJson) ? report.asJsonLines() : report.asText());
        return 0;
    });
}

namespace {

// --server's url; false with a message when it is not a server's.
bool namedServer(const QCommandLineParser &parser, const QString &command, QUrl *url, QTextStream &err)
{
    if (!parser.isSet(kServer))
        return true;
    *url = QUrl(parser.value(kServer), QUrl::StrictMode);
    if (url->isValid() && (url->scheme() == QLatin1String("postgresql") || url->scheme() == QLatin1String("postgres")))
        return true;
    err << command << ": --server is postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME, not "
        << displayUrl(*url) << '\n';
    return false;
}

// Parses a line or unit command's options; false with a message.
bool parseLineArguments(QCommandLineParser &parser, const QString &command, const QStringList &arguments,
                        QUrl *server, QTextStream &err)
{
    parser.addOptions({kServer, kJson});
    if (!parser.parse(QStringList{command} + arguments)) {
        err << command << ": " << parser.errorText() << '\n';
        return false;
    }
    return namedServer(parser, command, server, err);
}

void sayWhenOnlyItsOwn(QSqlDatabase &db, const QString &command, QTextStream &err)
{
    if (db.driverName() == QLatin1String("QPSQL") && readsOnlyItsOwn(db))
        err << command << ": this login is a station's and reads only its own station's records;"
                          " a viewer's login (--server) reads the whole line\n";
}

} // namespace

int lineCommand(const QStringList &arguments, QTextStream &out, QTextStream &err,
                const std::function<bool()> &stopRequested)
{
    QCommandLineParser parser;
    QUrl server;
    if (!parseLineArguments(parser, QStringLiteral("line"), arguments, &server, err))
        return 2;
    if (!parser.positionalArguments().isEmpty()) {
        err << "line: unexpected argument " << parser.positionalArguments().first() << '\n';
        return 2;
    }
    if (server.isEmpty() && !StationSettings::read(QStringLiteral(".")).hasServer()) {
        err << "line: station.ini names no records server; name one with --server URL\n";
        return 1;
    }
    RecordFilter unused;
    return withDatabase(false, err, stopRequested, &unused, [&](QSqlDatabase &db) {
        LineStatus line;
        QString error;
        if (!line.read(db, &error)) {
            err << error << '\n';
            return 1;
        }
        sayWhenOnlyItsOwn(db, QStringLiteral("line"), err);
        out << (parser.isSet(kJson) ? line.asJsonLines() : line.asText());
        return 0;
    }, server);
}

int unitCommand(const QStringList &arguments, QTextStream &out, QTextStream &err,
                const std::function<bool()> &stopRequested)
{
    QCommandLineParser parser;
    parser.addOption(kMaxRetries);
    QUrl server;
    if (!parseLineArguments(parser, QStringLiteral("unit"), arguments, &server, err))
        return 2;
    const QStringList words = parser.positionalArguments();
    if (words.size() != 1 || !isBluetoothAddress(words.first())) {
        err << "unit: give one band's Bluetooth address, aa:bb:cc:dd:ee:ff"
            << (words.isEmpty() ? QString() : QStringLiteral(", not ") + words.join(u' ')) << '\n';
        return 2;
    }
    bool numeric = false;
    const int maxRetries = parser.value(kMaxRetries).toInt(&numeric);
    if (!numeric || maxRetries < 0) {
        err << "unit: --max-retries is a whole number of 0 or more, not " << parser.value(kMaxRetries) << '\n';
        return 2;
    }
    RecordFilter filter;
    return withDatabase(false, err, stopRequested, &filter, [&](QSqlDatabase &db) {
        UnitHistory history;
        QString error;
        if (!history.read(db, words.first(), maxRetries, &error)) {
            err << error << '\n';
            return 1;
        }
        if (db.driverName() != QLatin1String("QPSQL"))
            err << "unit: no records server named: this station's own history (results.db)\n";
        sayWhenOnlyItsOwn(db, QStringLiteral("unit"), err);
        out << (parser.isSet(kJson) ? history.asJsonLines() : history.asText());
        return history.runs.isEmpty() ? kUnitUnknown : 0;
    }, server);
}

int syncCommand(const QStringList &arguments, QTextStream &out, QTextStream &err,
                const std::function<bool()> &stopRequested)
{
    QCommandLineParser parser;
    parser.addOption(kJson);
    if (!parser.parse(QStringList{QStringLiteral("sync")} + arguments) || !parser.positionalArguments().isEmpty()) {
        err << "sync: " << (parser.errorText().isEmpty() ? QStringLiteral("takes no words") : parser.errorText()) << '\n';
        return 2;
    }
    const StationSettings station = readStation(err);
    if (!station.hasServer()) {
        err << "sync: station.ini names no records server; the records stay in results.db\n";
        return 1;
    }
    // What an earlier program could not store goes in first.
    if (RecordSpool(QStringLiteral(".")).count() > 0) {
        const RecordStore store(QStringLiteral("."), 0); // takes them in as it opens
        if (store.spooledCount() > 0)
            err << store.problem() << '\n';
    }
    int sent = 0, waiting = 0;
    QString error;
    if (QFileInfo::exists(kResults)) {
        OutboxSender sender(QStringLiteral("."), station.serverUrl);
        Watchdog bound(kSyncExchangeMs, [&] { endWait(sender, stopRequested); }, stopRequested);
        sent = sender.sendWaiting(&error, {}, {}, &bound);
        QString countError;
        waiting = sender.waitingCount(&countError);
        if (waiting < 0) {
            err << countError << '\n';
            return 1;
        }
    }
    waiting += RecordSpool(QStringLiteral(".")).count();
    const QString server = displayUrl(station.serverUrl);
    if (parser.isSet(kJson)) {
        const QJsonObject o{{QStringLiteral("command"), QStringLiteral("sync")}, {QStringLiteral("server"), server},
                            {QStringLiteral("sent"), sent}, {QStringLiteral("waiting"), waiting},
                            {QStringLiteral("station_problem"),
                             station.problem.isEmpty() ? QJsonValue() : QJsonValue(station.problem)}};
        out << jsonLine(o);
    } else {
        out << QStringLiteral("%1 record(s) sent to %2, %3 still waiting\n").arg(sent).arg(server).arg(waiting);
    }
    if (!error.isEmpty())
        err << error << '\n';
    return waiting == 0 ? 0 : 1;
}
