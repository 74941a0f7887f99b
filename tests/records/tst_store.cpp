// The station's own file: what a record holds, that it survives the program
// being killed, and what happens when results.db cannot take it.
#include "connections.h"
#include "pgcluster.h"
#include "recordcommands.h"
#include "recordstore.h"
#include "recordtesting.h"
#include "schema.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestStore : public QObject {
    Q_OBJECT
private slots:
    void stationSettings();
    void recordsOfEveryOutcome();
    void recordSurvivesKill();
    void readOnlyFile();
    void writableAgainAfterReadOnly();
    void fullDisk();
    void spoolFileWholeOrAbsent();
    void lockedByAnotherProcess();
    void corruptFile();
    void newerSchema();
    void olderSchemaBroughtUpToDate_data();
    void olderSchemaBroughtUpToDate();
    void spoolTakenInOnce();
    void realFullDisk();
};

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QString spoolDir(const QTemporaryDir &dir)
{
    return dir.filePath(RecordSpool::folderName());
}

} // namespace

void TestStore::stationSettings()
{
    QTemporaryDir dir;
    QCOMPARE(StationSettings::read(dir.path()).name, QSysInfo::machineHostName());
    QVERIFY(!StationSettings::read(dir.path()).hasServer());

    QFile ini(dir.filePath("station.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[station]\n; the line's name\nname=line1-b\n[database]\n"
              "url=postgresql://band:a%2Cb%3Bc@10.0.0.5:5433/records\n");
    ini.close();
    QVERIFY(ini.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    StationSettings s = StationSettings::read(dir.path());
    QCOMPARE(s.name, QStringLiteral("line1-b"));
    QVERIFY(s.hasServer() && s.problem.isEmpty());
    QCOMPARE(s.serverUrl.password(), QStringLiteral("a,b;c"));
    QCOMPARE(s.serverUrl.port(), 5433);
#ifndef Q_OS_WIN
    // The password, where other users of the computer can read it, is said (never shown).
    QVERIFY(ini.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    s = StationSettings::read(dir.path());
    QVERIFY2(s.problem.contains("other users of this computer can read it") && s.hasServer(), qPrintable(s.problem));
    QVERIFY(!s.problem.contains("a,b;c") && !s.problem.contains("a%2Cb"));
    QVERIFY(ini.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
#endif

    // Never shown in any form the client library takes it.
    const QUrl inQuery("postgresql://band@10.0.0.5/records?sslmode=require&password=s3cr%3Bt");
    QCOMPARE(displayUrl(inQuery), QStringLiteral("postgresql://band@10.0.0.5/records?sslmode=require"));
    QCOMPARE(displayUrl(s.serverUrl), QStringLiteral("postgresql://band@10.0.0.5:5433/records"));
    QCOMPARE(withoutPassword("got s3cr;t and s3cr%3Bt; host=x password='a \\' b' port=1 PASSWORD = plain", inQuery),
             QStringLiteral("got *** and ***; host=x password=*** port=1 PASSWORD = ***"));

    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[database]\nurl=mysql://band@host/records\n");
    ini.close();
    s = StationSettings::read(dir.path());
    QVERIFY(!s.hasServer());
    QVERIFY(s.problem.contains("records stay local"));

    // Mistakes are said, with what the station does instead; never a silent fallback.
    const struct {
        QByteArray ini;
        const char *said;
    } mistakes[] = {
        {"\x7f\x45\x4c\x46 junk \x01\x02 no settings here\n", "not a settings file"},
        {"[station]\nname=line1, tester 3\n", "name has a comma"},
        {"[station]\nname=line1-b\n[database]\nurl=postgresql://band@10.0.0.5:99999/records\n", "url is not"},
        {"[station]\nnmae=line1-b\n", "unknown setting station/nmae"},
    };
    for (const auto &m : mistakes) {
        writeFile(dir.filePath("station.ini"), m.ini);
        s = StationSettings::read(dir.path());
        QVERIFY2(s.problem.contains(m.said), qPrintable(m.ini + " gave: " + s.problem));
        QVERIFY(!s.hasServer());
    }
    QVERIFY(s.problem.contains("using the host name"));
    writeFile(dir.filePath("station.ini"), "[station]\nname=\"line1, tester 3\"\n");
    QCOMPARE(StationSettings::read(dir.path()).name, QStringLiteral("line1, tester 3"));
    QVERIFY(StationSettings::read(dir.path()).problem.isEmpty());

    // The shipped template has every setting commented out: nothing set, nothing wrong.
    QFile::remove(dir.filePath("station.ini"));
    QVERIFY(QFile::copy(QStringLiteral(STATION_TEMPLATE), dir.filePath("station.ini")));
    s = StationSettings::read(dir.path());
    QVERIFY2(s.problem.isEmpty(), qPrintable(s.problem));
    QCOMPARE(s.name, QSysInfo::machineHostName());
}

void TestStore::recordsOfEveryOutcome()
{
    QTemporaryDir dir;
    writeStationIni(dir.path(), QStringLiteral("line1-a"));
    RecordStore store(dir.path());
    QCOMPARE(store.settings().name, QStringLiteral("line1-a"));

    RunRecord pass = makeRun("tester", store.settings().name, "2026-12-07T08:00:00", RunOutcome::Pass, "11:22:33:44:55:66");
    pass.details.insert(QStringLiteral("version"), QStringLiteral("1.2.3.4"));
    RunRecord fail = makeRun("tester", store.settings().name, "2026-12-07T08:01:00", RunOutcome::Fail,
                             "11:22:33:44:55:66", QStringLiteral("7.读取参数"));
    RunRecord interrupted = makeRun("burner", store.settings().name, "2026-12-07T08:02:00", RunOutcome::Interrupted);
    interrupted.simulated = true;
    interrupted.usbPath = QStringLiteral("1-1.4.2");
    RunRecord nextDay = makeRun("tester", store.settings().name, "2026-12-08T00:00:01", RunOutcome::Pass, "11:22:33:44:55:66");
    for (RunRecord *r : {&pass, &fail, &interrupted, &nextDay})
        QVERIFY2(store.write(*r), qPrintable(store.problem()));
    QVERIFY(store.problem().isEmpty());
    // The same band again the same day is a retest; the next day it is new.
    QVERIFY(pass.firstTry);
    QVERIFY(!fail.firstTry);
    QVERIFY(interrupted.firstTry);
    QVERIFY(nextDay.firstTry);

    const QList<QJsonObject> runs = localRuns(dir.path());
    QCOMPARE(runs.size(), 4);
    QJsonObject first = runs[0], second = runs[1];
    QCOMPARE(first.take("day").toString(), QStringLiteral("2026-12-07"));
    QCOMPARE(first.take("waiting"), QJsonValue(false));
    second.remove("day");
    second.remove("waiting");
    QCOMPARE(first, pass.toJson());
    QCOMPARE(second, fail.toJson());
    QCOMPARE(runs[1].value("failed_step").toString(), QStringLiteral("7.读取参数"));
    QCOMPARE(runs[1].value("failed_row").toInt(), 7);
    QCOMPARE(runs[2].value("outcome").toString(), QStringLiteral("interrupted"));
    QCOMPARE(runs[2].value("unit"), QJsonValue());
    QCOMPARE(runs[2].value("simulated"), QJsonValue(true));
    QCOMPARE(runs[2].value("usb_path").toString(), QStringLiteral("1-1.4.2"));
    QCOMPARE(runs[1].value("usb_path"), QJsonValue());
    QCOMPARE(runs[1].value("simulated"), QJsonValue(false));
    QCOMPARE(runs[0].value("duration_ms").toInt(), 2000);

    QSqlDatabase probe = QSqlDatabase::addDatabase("QSQLITE", "probe");
    probe.setDatabaseName(dir.filePath("results.db"));
    QVERIFY(probe.open());
    QSqlQuery q(probe);
    QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    QVERIFY(q.exec("PRAGMA user_version") && q.next());
    QCOMPARE(q.value(0).toInt(), kSchemaVersion);
    probe.close();
    probe = QSqlDatabase();
    QSqlDatabase::removeDatabase("probe");
}

void TestStore::recordSurvivesKill()
{
    QTemporaryDir dir;
    int exitCode = 0;
    const QJsonObject written = runChild(dir.path(), {"write-then-kill"}, &exitCode);
    QCOMPARE(exitCode, -1);   // it died by the signal
    const QList<QJsonObject> runs = localRuns(dir.path());
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].value("id"), written.value("id"));
    QCOMPARE(runs[0].value("program").toString(), QStringLiteral("burner"));
}

void TestStore::readOnlyFile()
{
    QTemporaryDir dir;
    QCOMPARE(runChild(dir.path(), {"write"}).value("written").toInt(), 1);
    QVERIFY(chmod(qPrintable(dir.filePath("results.db")), 0444) == 0);
    // Root writes anyway, so the station process gives up root first; the
    // folder is open to it, the file is not: the record waits in the spool.
    QVERIFY(chmod(qPrintable(dir.path()), 0777) == 0);
    const QJsonObject spooled = runChild(dir.path(), {"write-as-nobody"});
    QCOMPARE(spooled.value("kept").toString(), QStringLiteral("spooled"));
    QVERIFY2(spooled.value("problem").toString().contains("read-only"), qPrintable(spooled.value("problem").toString()));
    QVERIFY(spooled.value("problem").toString().contains("1 record(s) kept in results-spool/"));
    QCOMPARE(localRunCount(dir.path()), 1);
    // Read back, the spooled run is one of the station's, marked waiting, and counted.
    {
        QString runs, yield, err;
        QTextStream runsOut(&runs), yieldOut(&yield), errOut(&err);
        const QString here = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QCOMPARE(recordsCommand({"--json"}, runsOut, errOut, {}), 0);
        QCOMPARE(yieldCommand({"--json"}, yieldOut, errOut, {}), 0);
        QDir::setCurrent(here);
        runsOut.flush();
        yieldOut.flush();
        const QStringList lines = runs.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.filter("\"waiting\":true").size(), 1);
        QVERIFY(lines.filter("\"waiting\":true").first().contains(spooled.value("id").toString()));
        QVERIFY2(yield.startsWith("{") && yield.contains("\"runs\":2"), qPrintable(yield));
    }

    // Neither file nor folder writable: nothing keeps it, and it says so.
    QVERIFY(chmod(qPrintable(spoolDir(dir)), 0555) == 0);
    QVERIFY(chmod(qPrintable(dir.path()), 0555) == 0);
    const QJsonObject lost = runChild(dir.path(), {"write-as-nobody"});
    QVERIFY(chmod(qPrintable(dir.path()), 0755) == 0);
    QVERIFY(chmod(qPrintable(spoolDir(dir)), 0755) == 0);
    QCOMPARE(lost.value("kept").toString(), QStringLiteral("lost"));
    QVERIFY2(lost.value("problem").toString().contains("1 record(s) held in memory only"),
             qPrintable(lost.value("problem").toString()));

    // Writable again: the next writer takes the spooled record in first.
    QVERIFY(chmod(qPrintable(dir.filePath("results.db")), 0644) == 0);
    const QJsonObject next = runChild(dir.path(), {"write"});
    QCOMPARE(next.value("written").toInt(), 1);
    const QList<QJsonObject> runs = localRuns(dir.path());
    QCOMPARE(runs.size(), 3);
    QCOMPARE(runs[1].value("id"), spooled.value("id"));
    QCOMPARE(QDir(spoolDir(dir)).entryList(QDir::Files).size(), 0);
}

void TestStore::writableAgainAfterReadOnly()
{
#ifdef Q_OS_WIN
    QSKIP("no POSIX file owners here");
#else
    // The operator's own file, read-only for a while: SQLite makes its
    // results.db-shm read-only too, yet records flow again once results.db is
    // writable. Root writes anyway, so the station process gives up root first.
    QTemporaryDir dir;
    QVERIFY(chmod(qPrintable(dir.path()), 0777) == 0);
    QCOMPARE(runChild(dir.path(), {"write-as-nobody"}).value("kept").toString(), QStringLiteral("stored"));
    QVERIFY(chmod(qPrintable(dir.filePath("results.db")), 0444) == 0);
    QCOMPARE(runChild(dir.path(), {"write-as-nobody"}).value("kept").toString(), QStringLiteral("spooled"));
    QVERIFY(chmod(qPrintable(dir.filePath("results.db")), 0644) == 0);
    const QJsonObject again = runChild(dir.path(), {"write-as-nobody"});
    QVERIFY2(again.value("kept").toString() == QStringLiteral("stored"), qPrintable(again.value("problem").toString()));
    QCOMPARE(localRunCount(dir.path()), 3);
    QCOMPARE(RecordSpool(dir.path()).count(), 0);

    // An idle station's sync, which opens no store, empties the queue as well.
    QVERIFY(chmod(qPrintable(dir.filePath("results.db")), 0444) == 0);
    QCOMPARE(runChild(dir.path(), {"write-as-nobody"}).value("kept").toString(), QStringLiteral("spooled"));
    QVERIFY(QDir(spoolDir(dir)).removeRecursively());
    QVERIFY(chmod(qPrintable(dir.filePath("results.db")), 0644) == 0);
    PgCluster cluster;
    QVERIFY2(cluster.create(), qPrintable(cluster.error()));
    writeStationIni(dir.path(), "line1-a", cluster.url());
    QVERIFY(geteuid() != 0 || chown(qPrintable(dir.filePath("station.ini")), 65534, 65534) == 0);
    const QString synced = runChild(dir.path(), {"sync-as-nobody"}).value("out").toString();
    QVERIFY2(synced.contains("0 still waiting"), qPrintable(synced));
    QCOMPARE(cluster.runIds().size(), 3);

    // Where this user cannot change it, the message names the file in the way.
    QVERIFY(chmod(qPrintable(dir.filePath("results.db")), 0444) == 0);
    QCOMPARE(runChild(dir.path(), {"write-as-nobody"}).value("kept").toString(), QStringLiteral("spooled"));
    QVERIFY(chmod(qPrintable(dir.filePath("results.db")), 0666) == 0);
    if (geteuid() != 0)
        return; // the file would be this user's own, and put right
    QVERIFY(chown(qPrintable(dir.filePath("results.db-shm")), 0, 0) == 0);
    const QJsonObject named = runChild(dir.path(), {"write-as-nobody"});
    QCOMPARE(named.value("kept").toString(), QStringLiteral("spooled"));
    QVERIFY2(named.value("problem").toString().startsWith("results.db-shm is read-only while results.db is not"),
             qPrintable(named.value("problem").toString()));
#endif
}

void TestStore::fullDisk()
{
    QTemporaryDir dir;
    QCOMPARE(runChild(dir.path(), {"write"}).value("written").toInt(), 1);
    const QJsonObject result = runChild(dir.path(), {"write-file-limit"});
    QCOMPARE(result.value("kept").toString(), QStringLiteral("lost"));
    QVERIFY2(result.value("problem").toString().contains("could not be written"),
             qPrintable(result.value("problem").toString()));
    QCOMPARE(localRunCount(dir.path()), 1);
}

void TestStore::spoolFileWholeOrAbsent()
{
    // A spool file cut off part-way (here by a file-size limit, nothing at all
    // or a kilobyte of the record) never stays under a record's name: the
    // record is whole or absent, and the next writer finds nothing damaged.
    QTemporaryDir dir;
    QCOMPARE(runChild(dir.path(), {"write"}).value("written").toInt(), 1);
    for (const char *limit : {"0", "1000"}) {
        const QJsonObject cut = runChild(dir.path(), {"write-file-limit", limit});
        QCOMPARE(cut.value("kept").toString(), QStringLiteral("lost"));
        QCOMPARE(QDir(spoolDir(dir)).entryList(QDir::Files), QStringList());
    }
    QCOMPARE(runChild(dir.path(), {"write"}).value("written").toInt(), 1);
    QCOMPARE(localRunCount(dir.path()), 2);
    QCOMPARE(QDir(spoolDir(dir)).entryList(QDir::Files), QStringList());
}

void TestStore::realFullDisk()
{
    QTemporaryDir dir;
    const QString mount = dir.filePath("disk");
    QDir().mkpath(mount);
    QProcess mounter;
    mounter.start("mount", {"-t", "tmpfs", "-o", "size=512k", "tmpfs", mount});
    if (!mounter.waitForFinished(10000) || mounter.exitCode() != 0)
        QSKIP("cannot mount a small tmpfs here (needs root)");
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mount}); });
    {
        RecordStore store(mount);
        RunRecord first = store.begin("tester");
        first.finish(RunOutcome::Pass);
        QVERIFY(store.write(first));
        // Fill the disk to the last byte.
        QFile filler(QDir(mount).filePath("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        while (filler.write(block.left(1)) == 1 && filler.flush()) {
        }
        filler.close();

        RunRecord second = store.begin("tester");
        second.finish(RunOutcome::Fail, "1.读取版本", 1);
        second.startedAt = first.startedAt.addSecs(1); // listed in this order
        QCOMPARE(store.keep(second), RecordStore::Kept::NotKept);
        QVERIFY2(store.problem().contains("full") || store.problem().contains("could not be written"),
                 qPrintable(store.problem()));
        QCOMPARE(store.heldCount(), 1);

        // Room again: the held record goes in first, then the new one.
        QVERIFY(QFile::remove(filler.fileName()));
        RunRecord third = store.begin("tester");
        third.finish(RunOutcome::Pass);
        third.startedAt = first.startedAt.addSecs(2);
        QVERIFY2(store.write(third), qPrintable(store.problem()));
        const QList<QJsonObject> runs = localRuns(mount);
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs[1].value("id").toString(), second.id.toString(QUuid::WithoutBraces));
    }
}

void TestStore::lockedByAnotherProcess()
{
    QTemporaryDir dir;
    RecordStore store(dir.path());
    RunRecord first = store.begin("tester");
    first.finish(RunOutcome::Pass);
    QVERIFY(store.write(first));

    QProcess locker;
    locker.start(recordChildPath(), {dir.path(), "hold-lock"});
    QVERIFY(locker.waitForReadyRead(20000));
    QVERIFY(locker.readAllStandardOutput().contains("\"locked\":true"));

    QSignalSpy problems(&store, &RecordStore::problemChanged);
    RunRecord second = store.begin("tester");
    second.finish(RunOutcome::Fail, "1.读取版本", 1);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(store.keep(second), RecordStore::Kept::Spooled);
    QVERIFY2(timer.elapsed() < 1000, "a locked file must not hold the window");
    QVERIFY2(store.problem().contains("locked by another program"), qPrintable(store.problem()));
    QCOMPARE(problems.size(), 1);
    QCOMPARE(store.heldCount(), 0);
    QCOMPARE(store.spooledCount(), 1);

    locker.closeWriteChannel();
    QVERIFY(locker.waitForFinished(20000));
    // The spooled record goes in first, then the new one.
    RunRecord third = store.begin("tester");
    third.finish(RunOutcome::Pass);
    QVERIFY2(store.write(third), qPrintable(store.problem()));
    QCOMPARE(store.spooledCount(), 0);
    QCOMPARE(problems.size(), 2);
    QVERIFY(problems.last().first().toString().isEmpty());
    const QList<QJsonObject> runs = localRuns(dir.path());
    QCOMPARE(runs.size(), 3);
    QCOMPARE(runs[1].value("id").toString(), second.id.toString(QUuid::WithoutBraces));
}

void TestStore::corruptFile()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("results.db"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray garbage(8192, 'x');
    file.write(garbage);
    file.close();

    RecordStore store(dir.path());
    RunRecord r = store.begin("tester");
    r.finish(RunOutcome::Pass);
    QCOMPARE(store.keep(r), RecordStore::Kept::Spooled);
    QVERIFY2(store.problem().contains("damaged"), qPrintable(store.problem()));
    // Left for someone to look at, never overwritten.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), garbage);
}

void TestStore::newerSchema()
{
    QTemporaryDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "future");
        db.setDatabaseName(dir.filePath("results.db"));
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec("PRAGMA user_version = 99"));
        db.close();
    }
    QSqlDatabase::removeDatabase("future");

    QFile file(dir.filePath("results.db"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    RecordStore store(dir.path());
    // Refused every time, never written into: the records wait in the spool.
    for (int i = 0; i < 2; ++i) {
        RunRecord r = store.begin("tester");
        r.finish(RunOutcome::Pass);
        QCOMPARE(store.keep(r), RecordStore::Kept::Spooled);
        QVERIFY2(store.problem().contains(QStringLiteral("schema version 99, newer than this program's %1").arg(kSchemaVersion)), qPrintable(store.problem()));
    }
    QCOMPARE(store.spooledCount(), 2);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();

    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const QString here = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QCOMPARE(recordsCommand({"--local"}, outStream, errStream), 1);
    QDir::setCurrent(here);
    errStream.flush();
    QVERIFY2(err.contains("newer than this program's"), qPrintable(err));
}

void TestStore::olderSchemaBroughtUpToDate_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 2") << 2;
}

void TestStore::olderSchemaBroughtUpToDate()
{
    // A file as the first version wrote it, its one run written while no server was named;
    // or that file as version 2 left it.
    QFETCH(int, version);
    QTemporaryDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "v1");
        db.setDatabaseName(dir.filePath("results.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const char *sql : {
                 "CREATE TABLE runs (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE,"
                 " program TEXT NOT NULL, station TEXT NOT NULL, operator TEXT NOT NULL, started_at TEXT NOT NULL,"
                 " ended_at TEXT NOT NULL, day TEXT NOT NULL, duration_ms BIGINT NOT NULL, outcome TEXT NOT NULL,"
                 " failed_step TEXT, failed_row INTEGER, unit TEXT, first_try INTEGER NOT NULL, details TEXT NOT NULL)",
                 "CREATE INDEX runs_unit ON runs (unit, station, program, day)",
                 "CREATE TABLE outbox (seq INTEGER PRIMARY KEY)",
                 "INSERT INTO runs VALUES (1, 'old-run', 'tester', 'line1-a', 'op', '2026-12-01T08:00:00.000Z',"
                 " '2026-12-01T08:00:02.000Z', '2026-12-01', 2000, 'pass', NULL, NULL, 'aa', 1, '{}')",
                 "PRAGMA user_version = 1"})
            QVERIFY2(q.exec(sql), sql);
        if (version == 2) {
            for (const char *sql : {"ALTER TABLE runs ADD COLUMN simulated INTEGER NOT NULL DEFAULT 0",
                                    "INSERT OR IGNORE INTO outbox (seq) SELECT seq FROM runs", "PRAGMA user_version = 2"})
                QVERIFY2(q.exec(sql), sql);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("v1");

    // Reading it brings it up to date, keeping the run.
    const QList<QJsonObject> runs = localRuns(dir.path());
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].value("id").toString(), QStringLiteral("old-run"));
    QCOMPARE(runs[0].value("simulated"), QJsonValue(false));
    QCOMPARE(runs[0].value("usb_path"), QJsonValue());
    QCOMPARE(runs[0].value("def_sha256"), QJsonValue());
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "v2");
    db.setDatabaseName(dir.filePath("results.db"));
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec("PRAGMA user_version") && q.next());
    QCOMPARE(q.value(0).toInt(), kSchemaVersion);
    // Queued for a server named later.
    QVERIFY(q.exec("SELECT COUNT(*) FROM outbox") && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("v2");
}

void TestStore::spoolTakenInOnce()
{
    QTemporaryDir dir;
    RecordSpool spool(dir.path());
    RecordStore store(dir.path());
    RunRecord stored = store.begin("tester");
    stored.finish(RunOutcome::Pass);
    QVERIFY(store.write(stored));
    // As if a program died after taking a spooled record in but before removing its file.
    QString error;
    QVERIFY2(spool.put(stored, &error), qPrintable(error));
    // Read back meanwhile, it is one run, not two.
    QString out;
    QCOMPARE(inFolder(dir.path(), recordsCommand, {"--json"}, &out), 0);
    QCOMPARE(out.trimmed().split('\n').size(), 1);
    out.clear();
    QCOMPARE(inFolder(dir.path(), yieldCommand, {"--json"}, &out), 0);
    QVERIFY2(out.contains("\"runs\":1,"), qPrintable(out));
    RunRecord waiting = store.begin("burner");
    waiting.finish(RunOutcome::Fail, "CNB", 8);
    QVERIFY2(spool.put(waiting, &error), qPrintable(error));
    writeFile(QDir(spoolDir(dir)).filePath("0-cut-off.json"), "{\"id\": \"1234");

    RecordStore next(dir.path());
    QCOMPARE(spool.count(), 0);
    const QList<QJsonObject> runs = localRuns(dir.path());
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs[1].value("id").toString(), waiting.id.toString(QUuid::WithoutBraces));
    QCOMPARE(runs[1].value("failed_step").toString(), QStringLiteral("CNB"));
    // A file that is no record is kept aside for a person to look at.
    QVERIFY(QFile::exists(QDir(spoolDir(dir)).filePath("0-cut-off.json.damaged")));
}

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
