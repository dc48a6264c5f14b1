/*
 * Tests the start-up path: Get_Command_Line splits one line into at most maxArgs tokens;
 * parseStartTokens turns those tokens into a prefs path, resolved against a start directory, plus
 * switch flags; Start_Globals runs both and fills the process-wide G(). Each *_data slot feeds
 * rows that its test reads with QFETCH. The remaining tests check version text and
 * programDataDir's choice of folder for generated files.
 */
#include "cmdline.h"
#include "globals.h"
#include "startup.h"
#include "version.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace qmx;

class TestCmdline : public QObject {
    Q_OBJECT
private slots:
    void splitsTokens_data();
    void splitsTokens();
    void startOptions_data();
    void startOptions();
    void versionText();
    void startGlobals();
    void programDataDir();
};

void TestCmdline::splitsTokens_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("maxArgs");
    QTest::addColumn<QStringList>("tokens");

    // The rows fix the splitting rules. A switch is "-" plus one character, split off even without
    // a blank, so "-cd" becomes "-c" and "d". The first non-switch token takes the rest of the
    // line as it stands: blanks, quotes and later switches included. Tokens past maxArgs are
    // dropped, so "-1-2…-0-x" with a limit of 10 gives ten switches and loses "-x".
    QTest::newRow("empty") << "" << 4 << QStringList{};
    QTest::newRow("blanks and tabs only") << " \t  " << 4 << QStringList{};
    QTest::newRow("switches then file") << "-d -c myprefs.ttm" << 4 << QStringList{"-d", "-c", "myprefs.ttm"};
    QTest::newRow("-cd is a switch and a file") << "-cd" << 4 << QStringList{"-c", "d"};
    QTest::newRow("file token keeps blanks") << "C:\\My Files\\a b.ttm" << 4 << QStringList{"C:\\My Files\\a b.ttm"};
    QTest::newRow("file token swallows later switches") << "x.ttm -d" << 4 << QStringList{"x.ttm -d"};
    QTest::newRow("fifth token ignored") << "-a -b -c -d -f" << 4 << QStringList{"-a", "-b", "-c", "-d"};
    QTest::newRow("limit stops before the file") << "-a -b -c -d file" << 4 << QStringList{"-a", "-b", "-c", "-d"};
    QTest::newRow("default limit 10") << "-1-2-3-4-5-6-7-8-9-0-x" << 10
                                      << QStringList{"-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8", "-9", "-0"};
    QTest::newRow("dash at the end") << "-s -" << 4 << QStringList{"-s", "-"};
    QTest::newRow("quotes stay") << "\"my prefs.ttm\"" << 4 << QStringList{"\"my prefs.ttm\""};
}

void TestCmdline::splitsTokens()
{
    QFETCH(QString, line);
    QFETCH(int, maxArgs);
    QFETCH(QStringList, tokens);
    // Starting at -1 shows the count was really written: in the "empty" row, a count left
    // untouched would fail the compare against 0.
    short count = -1;
    const QStringList got = Get_Command_Line(line, count, short(maxArgs));
    QCOMPARE(got, tokens);
    QCOMPARE(int(count), tokens.size());
}

void TestCmdline::startOptions_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("prefs");
    QTest::addColumn<QString>("switches");   // letters of the switches that are set

    // This is the start directory passed to parseStartTokens. Relative file tokens resolve against
    // it, and with no file token the prefs file defaults to tavoterm.ttm there.
    const QString dir = QStringLiteral("/home/op/work");
    QTest::newRow("no arguments: start dir, not program dir") << "" << dir + "/tavoterm.ttm" << "";
    QTest::newRow("-d -c myprefs.ttm") << "-d -c myprefs.ttm" << dir + "/myprefs.ttm" << "cd";
    // "-c" sets the CAN-extras switch and the leftover "d" is a file token, so the prefs path
    // becomes dir/d.
    QTest::newRow("-cd") << "-cd" << dir + "/d" << "c";
    QTest::newRow("-f") << "-f" << dir + "/tavoterm.ttm" << "f";
    QTest::newRow("-s accepted, no effect") << "-s" << dir + "/tavoterm.ttm" << "";
    QTest::newRow("unknown switch is a file") << "-x" << dir + "/-x" << "";
    QTest::newRow("absolute path with blanks") << "/mnt/my disk/p.ttm" << "/mnt/my disk/p.ttm" << "";
    QTest::newRow("relative path into a folder") << "-d sub/p.ttm" << dir + "/sub/p.ttm" << "d";
    // The splitter yields "-x" and "-y". Both are unknown switches and so count as file tokens,
    // and the later one sets the prefs path.
    QTest::newRow("later file token wins") << "-x -y" << dir + "/-y" << "";
    QTest::newRow("switch is case-sensitive") << "-C" << dir + "/-C" << "";
    // "-dx" splits into "-d" and "x", so the rest of the token is the file name.
    QTest::newRow("only the first two characters count") << "-dx" << dir + "/x" << "d";
}

void TestCmdline::startOptions()
{
    QFETCH(QString, line);
    QFETCH(QString, prefs);
    QFETCH(QString, switches);
    short count = 0;
    const StartOptions o = parseStartTokens(Get_Command_Line(line, count, 4), QStringLiteral("/home/op/work"));
#ifndef Q_OS_WIN
    QCOMPARE(o.PrefsFileName, prefs);
#endif
    QCOMPARE(o.SwitchCanExtras, switches.contains('c'));
    QCOMPARE(o.SwitchNoDevice, switches.contains('d'));
    QCOMPARE(o.SwitchFactory, switches.contains('f'));
}

void TestCmdline::versionText()
{
    // The minor and revision parts are padded to three digits. versionNumber keeps only
    // major.minor as a float, so "3.001.005" reads as 3.001.
    QCOMPARE(formatVersion(3, 1, 5), QStringLiteral("3.001.005"));
    QCOMPARE(formatVersion(10, 123, 0), QStringLiteral("10.123.000"));
    QCOMPARE(versionNumber(QStringLiteral("3.001.005")), 3.001f);
    QCOMPARE(versionNumber(QStringLiteral("12")), 12.0f);
}

void TestCmdline::startGlobals()
{
    // G() lives for the whole process, so it is reset before Start_Globals fills it.
    resetGlobals();
    // Arguments arrive split by the shell; the grammar sees them joined.
    Start_Globals(QStringLiteral("/opt/qmx/bin"), QStringLiteral("/home/op"),
                  {QStringLiteral("-d"), QStringLiteral("my prefs.ttm")});
    const GlobalState &g = G();
    QCOMPARE(g.VersionStr, programVersion());
    QCOMPARE(g.AppPath, QStringLiteral("/opt/qmx/bin"));
    QCOMPARE(g.StartDir, QStringLiteral("/home/op"));
    QCOMPARE(g.PrefsFileName, QStringLiteral("/home/op/my prefs.ttm"));
    QCOMPARE(g.SwitchNoDevice, vbTrue);
    QCOMPARE(g.SwitchCanExtras, vbFalse);
    // All five editor-support sets must exist. Sets 0 and 1 must then have lexers of their own
    // rather than one shared object.
    for (int set = 0; set < 5; ++set) {
        QVERIFY(g.SvParams(set));
        QVERIFY(g.SvLex(set));
        QVERIFY(g.SvTokenInfo(set));
    }
    QVERIFY(g.SvLex(0) != g.SvLex(1));
}

// Files the program makes by itself go beside it when it runs unpacked or from
// the build tree, and to the user's data directory when it runs installed.
void TestCmdline::programDataDir()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("usr/bin")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("usr/share/qmxterm")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("portable")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("build/bin")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("build/share/qmxterm")));
    // The .build-tree marker in share/qmxterm beside bin marks the build tree. "usr" has that
    // folder without the marker, and "portable" has no share folder at all.
    QFile marker(dir.filePath(QStringLiteral("build/share/qmxterm/.build-tree")));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    const QString installed = dir.filePath(QStringLiteral("usr/bin"));
    const QString portable = dir.filePath(QStringLiteral("portable"));
    const QString buildTree = dir.filePath(QStringLiteral("build/bin"));
    QCOMPARE(qmx::programDataDir(portable), portable);
    QCOMPARE(qmx::programDataDir(buildTree), buildTree);
#ifdef Q_OS_WIN
    // On Windows an installed program also keeps its files beside itself; elsewhere they go to the
    // user's AppDataLocation.
    QCOMPARE(qmx::programDataDir(installed), installed);
#else
    QCOMPARE(qmx::programDataDir(installed), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
#endif
}

QTEST_MAIN(TestCmdline)
#include "tst_cmdline.moc"
