// The station's own file: what a record holds, that it survives the program
// being killed, and what happens when results.db cannot take it.
#include "connections.h"
#include "recordcommands.h"
#include "recordstore.h"
#include "recordtesting.h"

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
    void fullDisk();
    void lockedByAnotherProcess();
    void corruptFile();
    void newerSchema();
};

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
    StationSettings s = StationSettings::read(dir.path());
    QCOMPARE(s.name, QStringLiteral("line1-b"));
    QVERIFY(s.hasServer() && s.problem.isEmpty());
    QCOMPARE(s.serverUrl.password(), QStringLiteral("a,b;c"));
    QCOMPARE(s.serverUrl.port(), 5433);

    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[database]\nurl=mysql://band@host/records\n");
    ini.close();
    s = StationSettings::read(dir.path());
    QVERIFY(!s.hasServer());
    QVERIFY(s.problem.contains("records stay local"));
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
    second.remove("day");
    QCOMPARE(first, pass.toJson());
    QCOMPARE(second, fail.toJson());
    QCOMPARE(runs[1].value("failed_step").toString(), QStringLiteral("7.读取参数"));
    QCOMPARE(runs[1].value("failed_row").toInt(), 7);
    QCOMPARE(runs[2].value("outcome").toString(), QStringLiteral("interrupted"));
    QCOMPARE(runs[2].value("unit"), QJsonValue());
    QCOMPARE(runs[0].value("duration_ms").toInt(), 2000);

    QSqlDatabase probe = QSqlDatabase::addDatabase("QSQLITE", "probe");
    probe.setDatabaseName(dir.filePath("results.db"));
    QVERIFY(probe.open());
    QSqlQuery q(probe);
    QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    QVERIFY(q.exec("PRAGMA user_version") && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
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
    QVERIFY(chmod(qPrintable(dir.path()), 0555) == 0);
    // Root writes anyway, so the station process gives up root first.
    const QJsonObject result = runChild(dir.path(), {"write-as-nobody"});
    chmod(qPrintable(dir.path()), 0755);
    QCOMPARE(result.value("ok").toBool(), false);
    QVERIFY2(result.value("problem").toString().contains("read-only"), qPrintable(result.value("problem").toString()));
    QVERIFY(result.value("problem").toString().contains("1 record(s) held in memory"));
    QCOMPARE(localRunCount(dir.path()), 1);
}

void TestStore::fullDisk()
{
    QTemporaryDir dir;
    QCOMPARE(runChild(dir.path(), {"write"}).value("written").toInt(), 1);
    const QJsonObject result = runChild(dir.path(), {"write-file-limit"});
    QCOMPARE(result.value("ok").toBool(), false);
    QVERIFY2(result.value("problem").toString().contains("could not be written"),
             qPrintable(result.value("problem").toString()));
    QCOMPARE(localRunCount(dir.path()), 1);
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
    QVERIFY(!store.write(second));
    QVERIFY2(timer.elapsed() < 1000, "a locked file must not hold the window");
    QVERIFY2(store.problem().contains("locked by another program"), qPrintable(store.problem()));
    QCOMPARE(problems.size(), 1);
    QCOMPARE(store.heldCount(), 1);

    locker.closeWriteChannel();
    QVERIFY(locker.waitForFinished(20000));
    // The held record goes in first, then the new one.
    RunRecord third = store.begin("tester");
    third.finish(RunOutcome::Pass);
    QVERIFY2(store.write(third), qPrintable(store.problem()));
    QCOMPARE(store.heldCount(), 0);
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
    QVERIFY(!store.write(r));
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

    RecordStore store(dir.path());
    RunRecord r = store.begin("tester");
    r.finish(RunOutcome::Pass);
    QVERIFY(!store.write(r));
    QVERIFY2(store.problem().contains("schema version 99, newer than this program's 1"), qPrintable(store.problem()));

    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const QString here = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QCOMPARE(recordsCommand({"--local"}, outStream, errStream), 1);
    QDir::setCurrent(here);
    errStream.flush();
    QVERIFY2(err.contains("newer than this program's"), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
