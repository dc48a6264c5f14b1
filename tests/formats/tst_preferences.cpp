/*
 * Qt Test cases for the preferences profile. Load_Preferences_From reads a parsed Profile into
 * GlobalRecords and, optionally, a MainWindowPrefs. Preferences_Profile builds the profile to
 * write from those records and a main window state, and Save_Preferences writes it to disk with a
 * backup. Tests load fixture files or short CRLF texts and compare either record fields or the
 * bytes written back. Round trips rest on one rule: loading written bytes and writing them again
 * must give the same bytes. Save tests change the current directory, so they restore it at the
 * end.
 */
#include "testfiles.h"
#include "docwriter.h"
#include "preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace qmx;

using qmx::test::readFile;
using qmx::test::writeFile;

namespace {

QString fixture(const QString &name)
{
    // If QMX_SOURCE_DIR is unset, the path begins at "/tests/...", and fixture reads then fail.
    return QString::fromLocal8Bit(qgetenv("QMX_SOURCE_DIR")) + QStringLiteral("/tests/formats/fixtures/") + name;
}

// Loads bytes into a fresh state as the start-up does.
QByteArray savedAfterLoading(const QByteArray &bytes, GlobalRecords *out = nullptr)
{
    GlobalRecords g;
    // The records start from a fixed VersionStr, so two passes write from the same starting values
    // and can be compared byte for byte.
    g.VersionStr = QStringLiteral("3.001.005");
    MainWindowPrefs main;
    Load_Preferences_From(Profile::parse(bytes), g, &main);
    // The bytes are built from the main window state as it was read. Only afterwards are the
    // records moved out, so callers can inspect what was loaded.
    const QByteArray saved = Preferences_Profile(g, main.State).toBytes();
    if (out)
        *out = std::move(g);
    return saved;
}

} // namespace

class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    void missingFileGivesDefaults();
    void editCountLimitedToSections_data();
    void editCountLimitedToSections();
    void windowsFileLoads();
    void windowsFileSavesBack();
    void tutorialsAddress();
    void lineEndsAlike_data();
    void lineEndsAlike();
    void roundTrip_data();
    void roundTrip();
    void valueRules_data();
    void valueRules();
    void funcKeySeparators_data();
    void funcKeySeparators();
    void groupCountRule_data();
    void groupCountRule();
    void recentFilesOff();
    void closedWindowLeavesNoGap();
    void portMapOnlyOverrides();
    void backupName_data();
    void backupName();
    void saveKeepsBackupAndStartDir();
    void saveFailure_data();
    void saveFailure();
};

void TestPreferences::editCountLimitedToSections_data()
{
    // The loaded DocCt is limited by the Pgm_ sections actually present. 30000 with none gives 1,
    // the single default document. With two sections, matched whatever their case, it gives 2. A
    // count of 1 wins over two sections. 100 sections are cut to MaxEditWindows.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<short>("docCt");
    QTest::newRow("damaged count, no sections") << QByteArray("[Setup]\r\nDocCt=30000\r\n") << short(1);
    QTest::newRow("damaged count, two sections")
        << QByteArray("[Setup]\r\nDocCt=30000\r\n[Pgm_1]\r\nName=a.kvx\r\n[PGM_2]\r\nName=b.kvx\r\n") << short(2);
    QTest::newRow("count below sections") << QByteArray("[Setup]\r\nDocCt=1\r\n[Pgm_1]\r\n[Pgm_2]\r\n") << short(1);
    QByteArray many("[Setup]\r\nDocCt=100\r\n");
    for (int n = 1; n <= 100; ++n)
        many += "[Pgm_" + QByteArray::number(n) + "]\r\n";
    QTest::newRow("more windows than kept") << many << MaxEditWindows;
}

void TestPreferences::editCountLimitedToSections()
{
    QFETCH(QByteArray, text);
    GlobalRecords g;
    Load_Preferences_From(Profile::parse(text), g);
    QTEST(g.DocCt, "docCt");
    // EditDocs always holds the template slot 0 plus one slot per document.
    QCOMPARE(g.EditDocs.size(), g.DocCt + 1);
}

void TestPreferences::missingFileGivesDefaults()
{
    QTemporaryDir dir;
    GlobalRecords g;
    g.VersionStr = QStringLiteral("3.001.005");
    g.PrefsFileName = dir.filePath(QStringLiteral("missing.ttm"));
    MainWindowPrefs main;
    main.State = 0;
    // With no file present, the records take built-in defaults, and IniFileName is still set to
    // the path asked for.
    Load_Preferences(g, &main);

    QCOMPARE(g.IniFileName, g.PrefsFileName);
    QCOMPARE(main.State, short(2));
    QCOMPARE(g.DocCt, short(1));
    QCOMPARE(g.EditDocs.size(), 2);
    QCOMPARE(g.EditDocs[1].Name, QStringLiteral("Program1.kvx"));
    QCOMPARE(g.CommCt, short(1));
    const CommRec &c = g.CommDocs[1];
    QCOMPARE(c.Name, QStringLiteral("Terminal1"));
    QCOMPARE(c.AutoName, vbTrue);
    QCOMPARE(c.Port, short(1));
    QCOMPARE(c.Settings, QStringLiteral("9600,N,8,1"));
    QCOMPARE(c.FKeyEn, vbTrue);
    QCOMPARE(c.FGroupCt, short(1));
    QCOMPARE(c.FGrpName, QList<QString>{QStringLiteral("Group1")});
    QCOMPARE(c.FuncKeys.size(), 10);
    QVERIFY(g.FileHistory.isEmpty());
    QCOMPARE(g.FileHistoryCt, short(0));

    // Written back, the defaults make the complete file operators know.
    QCOMPARE(Preferences_Profile(g, main.State).toBytes(), readFile(fixture(QStringLiteral("defaults.ttm"))));
}

void TestPreferences::windowsFileLoads()
{
    GlobalRecords g;
    MainWindowPrefs main;
    // Profile::load reads a path, whereas the other tests pass bytes to Profile::parse.
    Load_Preferences_From(Profile::load(fixture(QStringLiteral("windows.ttm"))), g, &main);

    QCOMPARE(main.State, short(0));
    QCOMPARE(main.Left, 120);
    QCOMPARE(g.MainHeight, 9000);
    QCOMPARE(g.FullName, short(1));
    QCOMPARE(g.UseFileName, short(1));
    QCOMPARE(g.ShowBaudChange, vbFalse);
    QCOMPARE(g.AutoReconnect, vbTrue);             // older files lack the key

    QCOMPARE(g.DocStyles[1].Font, QStringLiteral("Consolas"));
    QCOMPARE(g.DocStyles[1].Size, 9.75f);
    QCOMPARE(g.DocStyles[1].TabEn, vbFalse);
    QCOMPARE(g.DocStyles[2].Size, 10.0f);
    QCOMPARE(g.DocStyles[2].KWdFGnd, 255);
    QCOMPARE(g.DocStyles[2].Bold[4], vbTrue);
    QCOMPARE(g.DocStyles[2].Italic[3], vbTrue);   // any non-zero is true
    QCOMPARE(g.DocStyles[2].ExPtBGnd, 70000);

    // Sections match whatever their case.
    QCOMPARE(g.DocCt, short(3));
    QCOMPARE(g.EditDocs.size(), 4);
    QCOMPARE(g.EditDocs[0].Name, QStringLiteral("Program"));
    QCOMPARE(g.EditDocs[1].State, short(2));
    QCOMPARE(g.EditDocs[1].Width, 5130);          // beyond 32 bits: kept
    QCOMPARE(g.EditDocs[1].Height, 4000);
    QCOMPARE(g.EditDocs[2].State, short(-1));
    QCOMPARE(g.EditDocs[3].Name, QStringLiteral("C:\\Programs\\cam.fdx"));

    QCOMPARE(g.CommCt, short(2));
    // Like EditDocs, CommDocs holds slot 0 plus one slot per terminal.
    QCOMPARE(g.CommDocs.size(), 3);
    QCOMPARE(g.CommDocs[0].FGroupCt, short(1));
    QCOMPARE(g.CommDocs[0].FuncKeys[0].Label, QStringLiteral("Home"));
    QCOMPARE(g.CommDocs[0].FuncKeys[0].Command, QStringLiteral("^[H"));

    const CommRec &c1 = g.CommDocs[1];
    QCOMPARE(c1.Name, QStringLiteral("Axis Drive"));
    QCOMPARE(c1.AutoName, vbFalse);
    QCOMPARE(c1.Rows, short(32));                 // 70000: kept
    QCOMPARE(c1.Size, 8.0f);                      // not a number: kept
    QCOMPARE(c1.TranslateCR, short(1));
    QCOMPARE(c1.CRTranslate, short(1));
    QCOMPARE(c1.DisplayHEX, short(2));
    QCOMPARE(c1.Port, short(3));
    QCOMPARE(c1.Connected, vbTrue);
    // The key count stands in for the missing FGroupCt, at 10 keys per group, as groupCountRule
    // shows.
    QCOMPARE(c1.FGroupCt, short(10));             // 100 keys, no FGroupCt
    QCOMPARE(c1.FGrpName.size(), 10);
    QCOMPARE(c1.FGrpName[3], QStringLiteral(" "));
    QCOMPARE(c1.FGrpName[9], QStringLiteral("Bank 9"));
    QCOMPARE(c1.FuncKeys.size(), 100);
    QCOMPARE(c1.FuncKeys[99].Label, QStringLiteral("K100"));
    QCOMPARE(c1.FuncKeys[99].Command, QStringLiteral("cmd 100^M"));

    const CommRec &c2 = g.CommDocs[2];
    QCOMPARE(c2.ScrollRows, short(2000));         // -40000: kept
    QCOMPARE(c2.FGrpName, (QList<QString>{QStringLiteral("Moves"), QStringLiteral("Group2")}));
    QCOMPARE(c2.FuncKeys.size(), 20);
    QCOMPARE(c2.FuncKeys[10].Label, QStringLiteral("\u20ACuro"));
    QCOMPARE(c2.FuncKeys[10].Command, QStringLiteral("\u00E9t\u00E9"));

    QCOMPARE(g.FileHistoryCt, short(2));
    QCOMPARE(g.FileHistory, (QList<QString>{QStringLiteral("C:\\Programs\\file0.kvx"),
                                            QStringLiteral("C:\\Programs\\file1.kvx")}));

    QCOMPARE(g.CanState, short(2));
    QCOMPARE(g.CanTop, 400);
    QCOMPARE(g.CanModes[0].TAVOMode, short(1));
    QCOMPARE(g.CanModes[0].TAVODn, QChar(u'#'));
    QCOMPARE(g.CanModes[0].TAVOPrompt, QChar(u' '));
    QCOMPARE(g.CanModes[0].BTR0, short(67));
    QCOMPARE(g.CanModes[0].UAR0[1], short(12));
    QCOMPARE(g.CanModes[0].FLAGS, (std::array<short, 4>{0, 8, 4, 0}));
    QCOMPARE(g.CanModes[1].TAVODn, QChar(u'!'));  // module only
    QCOMPARE(g.CanModes[1].TAVOBaud, short(19));
    QCOMPARE(g.CanModes[1].LGML1, short(0));

    QCOMPARE(g.SpiVisible, vbTrue);
    QCOMPARE(g.SpiPort, short(2));
    QCOMPARE(g.SpiCount, 1);                      // beyond 32 bits: kept
    QCOMPARE(g.SpiLastSent, QStringLiteral("A55A"));
    QCOMPARE(g.BrowserState, short(-1));
    QCOMPARE(g.BrowserWidth, 6000);

    // Only ports whose paths were set in the file appear among the overrides.
    QCOMPARE(g.Ports.overrides(), (QMap<int, QString>{{2, QStringLiteral("/dev/pts/4")},
                                                      {3, QStringLiteral("/dev/ttyUSB0")}}));
}

void TestPreferences::windowsFileSavesBack()
{
    const QByteArray saved = savedAfterLoading(readFile(fixture(QStringLiteral("windows.ttm"))));
    const Profile p = Profile::parse(saved);
    // Sections are written in this fixed order, and Pgm_ and Comm_ numbering starts at 0.
    QCOMPARE(p.sectionNames(),
             (QStringList{"uTavo TERMINAL VERSION", "Setup", "TXT Document", "TVX Document", "Pgm_0", "Pgm_1",
                          "Pgm_2", "Comm_0", "Comm_1", "Comm_2", "LastOpened", "CAN Configuration",
                          "MODULE Settings", "DONGLE Settings", "SPI Configuration", "BROWSER Settings",
                          "Port Map"}));
    // The fixture loads DocCt 3, but document 2 is closed (State -1) and is not written back.
    // Pgm_2 therefore holds the loaded third document, cam.fdx.
    QCOMPARE(p.getString(u"Setup", u"DocCt"), QStringLiteral("2"));
    QCOMPARE(p.getString(u"Setup", u"FileHistoryCt"), QStringLiteral("2"));
    QCOMPARE(p.getString(u"Pgm_2", u"Name"), QStringLiteral("C:\\Programs\\cam.fdx"));
    QCOMPARE(p.keys(u"LastOpened"), (QStringList{"FILE0", "FILE1"}));
    QCOMPARE(p.keys(u"Port Map"), (QStringList{"COM2", "COM3"}));
    QCOMPARE(p.getString(u"Comm_1", u"TranslateCR"), QStringLiteral("1"));
    QCOMPARE(p.getString(u"Comm_1", u"FGroupCt"), QStringLiteral("10"));

    // Function keys go back with the byte 149, whatever separator they had.
    for (const QByteArray &line : {QByteArray("\r\nFGrpName3= \r\n"), QByteArray("\r\nF100=K100\x95" "cmd 100^M\r\n"),
                                  QByteArray("\r\nF1=Jog+\x95J+1000^M\r\n"), QByteArray("\r\nF2=\x95\r\n"),
                                  QByteArray("\r\nF11=\x80uro\x95\xe9t\xe9\r\n")})
        QVERIFY2(saved.contains(line), line.constData());
}

void TestPreferences::tutorialsAddress()
{
    // Older files lack the key: the built-in page.
    GlobalRecords g;
    // A previous value is set so the check proves that a missing key resets the address to the
    // built-in one rather than keeping it.
    g.BrowserTutorials = QStringLiteral("http://before/");
    Load_Preferences_From(Profile::parse("[BROWSER Settings]\r\nWidth=6000\r\n"), g);
    QCOMPARE(g.BrowserTutorials, QStringLiteral("https://www.qmx-motion.example/tutorials.html"));

    // Section and key names match in lower case, yet the written keys keep their own spelling.
    Load_Preferences_From(Profile::parse("[browser settings]\r\ntutorials=http://intranet/qmx/start.html\r\n"), g);
    QCOMPARE(g.BrowserTutorials, QStringLiteral("http://intranet/qmx/start.html"));
    const Profile saved = Profile::parse(Preferences_Profile(g, 0).toBytes());
    // Tutorials is written last, after the placement keys.
    QCOMPARE(saved.keys(u"BROWSER Settings"), (QStringList{"State", "Left", "Top", "Height", "Width", "Tutorials"}));
    QCOMPARE(saved.getString(u"BROWSER Settings", u"Tutorials"), QStringLiteral("http://intranet/qmx/start.html"));
}

void TestPreferences::roundTrip_data()
{
    QTest::addColumn<QString>("file");
    // A row's name is its fixture file.
    for (const char *f : {"defaults.ttm", "windows.ttm", "nohistory.ttm"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

void TestPreferences::roundTrip()
{
    QFETCH(QString, file);
    const QByteArray first = savedAfterLoading(readFile(fixture(file)));
    // The first pass normalises whatever the fixture held; a second pass over its output must
    // change nothing.
    QCOMPARE(savedAfterLoading(first), first);
}

void TestPreferences::valueRules_data()
{
    QTest::addColumn<QString>("key");
    // Each row loads one key into Comm_0, whose fields were set beforehand. Integers are read from
    // their leading digits, and "abc" gives 0. A value outside the field's range leaves the
    // previous value. A missing key takes the default instead: Rows 32, Size 8.
    QTest::addColumn<QString>("text");   // empty: the key is missing
    QTest::addColumn<double>("expected");
    // Before loading, Rows is 40, Width 777, Size 11, TranslateCR 3, Bold true.
    QTest::newRow("integer") << "Rows" << "50" << 50.0;
    QTest::newRow("integer, leading digits") << "Rows" << "12abc" << 12.0;
    QTest::newRow("integer, no digits") << "Rows" << "abc" << 0.0;
    QTest::newRow("integer, lowest") << "Rows" << "-32768" << -32768.0;
    QTest::newRow("integer beyond 16 bits keeps") << "Rows" << "70000" << 40.0;
    QTest::newRow("integer below 16 bits keeps") << "Rows" << "-32769" << 40.0;
    QTest::newRow("integer missing: default") << "Rows" << "" << 32.0;
    QTest::newRow("long") << "Width" << "-2147483648" << -2147483648.0;
    QTest::newRow("long beyond 32 bits keeps") << "Width" << "2147483648" << 777.0;
    QTest::newRow("long far beyond keeps") << "Width" << "99999999999999999999" << 777.0;
    QTest::newRow("single") << "Size" << " 9.75" << 9.75;
    QTest::newRow("single not a number keeps") << "Size" << "big" << 11.0;
    QTest::newRow("single missing: default") << "Size" << "" << 8.0;
    QTest::newRow("translation negative") << "TranslateCR" << "-1" << 1.0;
    QTest::newRow("translation beyond keeps") << "TranslateCR" << "-70000" << 3.0;
    // A boolean stores -1 for any non-zero value. 70000 is out of range, so the earlier true (-1)
    // stays.
    QTest::newRow("boolean non-zero") << "Bold" << "5" << -1.0;
    QTest::newRow("boolean zero") << "Bold" << "0" << 0.0;
    QTest::newRow("boolean beyond keeps") << "Bold" << "70000" << -1.0;
}

void TestPreferences::valueRules()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(double, expected);
    GlobalRecords g;
    CommRec &r = g.CommDocs[0];
    r.Rows = 40;
    r.Width = 777;
    r.Size = 11;
    r.TranslateCR = 3;
    r.Bold = vbTrue;
    // An empty text adds only a line end, so the section has no such key.
    const QByteArray line = text.isEmpty() ? QByteArray() : (key + u'=' + text).toLatin1();
    // With CommCt=0, only Comm_0 is read. The section name is in lower case to show that case does
    // not matter.
    Load_Preferences_From(Profile::parse("[Setup]\r\nCommCt=0\r\n[comm_0]\r\n" + line + "\r\n"), g);
    // Doubles hold short, long, float and boolean fields alike, so one column of expected values
    // serves them all.
    const QMap<QString, double> got{{"Rows", r.Rows},   {"Width", r.Width}, {"Size", r.Size},
                                    {"TranslateCR", r.TranslateCR}, {"Bold", r.Bold}};
    QCOMPARE(got.value(key), expected);
}

void TestPreferences::funcKeySeparators_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("command");
    QTest::newRow("149") << "Go\u2022G1^M" << "Go" << "G1^M";
    QTest::newRow("tab") << "Go\tG1^M" << "Go" << "G1^M";
    QTest::newRow("149 before tab") << "A\tB\u2022C" << "A\tB" << "C";
    QTest::newRow("none") << "Go G1" << "" << "";
    QTest::newRow("empty parts") << "\u2022" << "" << "";
}

void TestPreferences::funcKeySeparators()
{
    QFETCH(QString, value);
    QFETCH(QString, label);
    QFETCH(QString, command);
    const FuncKeyRec k = splitFuncKey(value);
    QCOMPARE(k.Label, label);
    QCOMPARE(k.Command, command);
}

void TestPreferences::groupCountRule_data()
{
    // A missing FGroupCt, or -1, becomes 10 when F100 has a value and 1 otherwise. A given count
    // is used as is, 0 becomes 1, and counts above the range are cut to MaxFuncKeyGroups.
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<short>("groups");
    QTest::newRow("missing, F100 set") << QByteArray("F100=a\x95" "b\r\n") << short(10);
    QTest::newRow("missing, F100 empty") << QByteArray("F100=\r\n") << short(1);
    QTest::newRow("missing, no F100") << QByteArray("F99=a\x95" "b\r\n") << short(1);
    QTest::newRow("-1 counts as missing") << QByteArray("FGroupCt=-1\r\nF100=x\tb\r\n") << short(10);
    QTest::newRow("given") << QByteArray("FGroupCt=3\r\nF100=x\tb\r\n") << short(3);
    QTest::newRow("zero: one group") << QByteArray("FGroupCt=0\r\n") << short(1);
    QTest::newRow("above the dialog's range") << QByteArray("FGroupCt=30000\r\n") << MaxFuncKeyGroups;
}

void TestPreferences::groupCountRule()
{
    QFETCH(QByteArray, keys);
    QFETCH(short, groups);
    GlobalRecords g;
    Load_Preferences_From(Profile::parse("[Comm_1]\r\n" + keys), g);
    const CommRec &r = g.CommDocs[1];
    QCOMPARE(r.FGroupCt, groups);
    // Group names and keys are always sized from the final count: one name per group and ten keys
    // per group.
    QCOMPARE(r.FGrpName.size(), groups);
    QCOMPARE(r.FuncKeys.size(), groups * 10);
}

void TestPreferences::recentFilesOff()
{
    GlobalRecords g;
    const QByteArray saved = savedAfterLoading(readFile(fixture(QStringLiteral("nohistory.ttm"))), &g);
    QVERIFY(g.FileHistory.isEmpty());
    QCOMPARE(g.FileHistoryCt, short(0));
    QCOMPARE(g.DocCt, short(0));
    QCOMPARE(g.EditDocs.size(), 1);
    // The LastOpened section is still written, empty, between its neighbours.
    QVERIFY(saved.contains("\r\n[LastOpened]\r\n\r\n[CAN Configuration]\r\n"));
}

void TestPreferences::closedWindowLeavesNoGap()
{
    GlobalRecords g;
    g.DocCt = 3;
    g.EditDocs.resize(4);
    for (int i = 1; i <= 3; ++i)
        g.EditDocs[i].Name = QStringLiteral("w%1.kvx").arg(i);
    g.EditDocs[2].State = -1;
    g.CommDocs.resize(3);
    g.CommDocs[1].State = -1;
    // Only slots from 1 upward whose State is not -1 are counted: two of three edit slots, one of
    // two terminal slots, and none for a kind with no records.
    QCOMPARE(iCount_Open_Windows(g, ChildKind::Edit), short(2));
    QCOMPARE(iCount_Open_Windows(g, ChildKind::Terminal), short(1));
    QCOMPARE(iCount_Open_Windows(g, ChildKind(3)), short(0));

    const Profile p = Preferences_Profile(g, 2);
    const QStringList names = p.sectionNames();
    // Open documents are renumbered without a gap: w3 is written as Pgm_2, and the open
    // CommDocs[2] as Comm_1.
    QCOMPARE(names.filter(QStringLiteral("Pgm_")), (QStringList{"Pgm_0", "Pgm_1", "Pgm_2"}));
    QCOMPARE(names.filter(QStringLiteral("Comm_")), (QStringList{"Comm_0", "Comm_1"}));
    QCOMPARE(p.getString(u"Setup", u"DocCt"), QStringLiteral("2"));
    QCOMPARE(p.getString(u"Pgm_1", u"Name"), QStringLiteral("w1.kvx"));
    QCOMPARE(p.getString(u"Pgm_2", u"Name"), QStringLiteral("w3.kvx"));
}

void TestPreferences::portMapOnlyOverrides()
{
    GlobalRecords g;
    QVERIFY(!Preferences_Profile(g, 2).hasSection(u"Port Map"));
    // A port set to its default path counts as no override, so only COM4 is written. Port Map
    // comes last, after the browser section.
    g.Ports.setPath(1, PortMap::defaultPath(1));
    g.Ports.setPath(4, QStringLiteral("/dev/ttyACM0"));
    const QByteArray bytes = Preferences_Profile(g, 2).toBytes();
    QVERIFY(bytes.endsWith("Tutorials=https://www.qmx-motion.example/tutorials.html\r\n\r\n"
                           "[Port Map]\r\nCOM4=/dev/ttyACM0\r\n"));
}

void TestPreferences::lineEndsAlike_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR") << QByteArray("\r");
    QTest::newRow("CR LF") << QByteArray("\r\n");
}

void TestPreferences::lineEndsAlike()
{
    QFETCH(QByteArray, lineEnd);
    const QByteArray crlf = readFile(fixture(QStringLiteral("windows.ttm")));
    QByteArray text = crlf;
    text.replace("\r\n", lineEnd);
    // Checks that the replacement left no CRLF, except in the CRLF row itself.
    QVERIFY(!text.contains("\r\n") || lineEnd == "\r\n");
    GlobalRecords g;
    const QByteArray records = savedAfterLoading(text, &g);
    // Any line end gives the same records as the CRLF original.
    QCOMPARE(records, savedAfterLoading(crlf));
    // The records are the file's, not the defaults.
    QCOMPARE(g.DocCt, short(3));
    QCOMPARE(g.DocStyles[1].Font, QStringLiteral("Consolas"));
}

void TestPreferences::backupName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("backup");
    // Only the file name's last extension is replaced with .bak. A name without a dot gets .bak
    // appended, and a dot in a folder name does not count.
    QTest::newRow("extension") << "/p/tavoterm.ttm" << "/p/tavoterm.bak";
    QTest::newRow("two dots") << "/p/a.b.ini" << "/p/a.b.bak";
    QTest::newRow("no dot") << "/p/prefs" << "/p/prefs.bak";
    QTest::newRow("dot only in the folder") << "/p/v1.2/prefs" << "/p/v1.2/prefs.bak";
}

void TestPreferences::backupName()
{
    QFETCH(QString, path);
    QFETCH(QString, backup);
    QCOMPARE(strBackup_Name(path), backup);
}

void TestPreferences::saveKeepsBackupAndStartDir()
{
    QTemporaryDir start, elsewhere;
    GlobalRecords g;
    g.StartDir = start.path();
    // A relative name is resolved in StartDir, not in the current directory, which is set
    // elsewhere just before.
    g.PrefsFileName = QStringLiteral("tavoterm.ttm");   // resolved in StartDir
    const QString path = start.filePath(g.PrefsFileName);
    const QString bak = start.filePath(QStringLiteral("tavoterm.bak"));
    writeFile(path, "[Setup]\r\nDocCt=0\r\n");
    writeFile(bak, "stale backup");

    QVERIFY(QDir::setCurrent(elsewhere.path()));
    QString error;
    QVERIFY(Save_Preferences(g, 2, &error));
    // Saving leaves the current directory at StartDir, compared in canonical form.
    QCOMPARE(QDir::currentPath(), QDir(start.path()).canonicalPath());
    // The previous file replaces the stale backup. After the second save, the backup holds the
    // first save's output.
    QCOMPARE(readFile(bak), QByteArray("[Setup]\r\nDocCt=0\r\n"));
    const QByteArray first = readFile(path);
    QCOMPARE(first, Preferences_Profile(g, 2).toBytes());

    g.MainWidth = 9999;
    QVERIFY(Save_Preferences(g, 2, &error));
    QCOMPARE(readFile(bak), first);
    QVERIFY(readFile(path).contains("\r\nWidth=9999\r\n"));
    // Only the two files remain: no temporary file is left next to them.
    QCOMPARE(QDir(start.path()).entryList(QDir::Files), (QStringList{"tavoterm.bak", "tavoterm.ttm"}));
    // Moves out of the directory that is about to be removed.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

void TestPreferences::saveFailure_data()
{
    QTest::addColumn<QString>("how");
    // The cases: the target folder does not exist, a folder blocks the backup name, the sync step
    // fails, or writing hits the file size limit (Unix only).
    QTest::newRow("folder missing") << "folder";
    QTest::newRow("backup blocked") << "backup";
    QTest::newRow("fsync fails") << "sync";
#ifdef Q_OS_UNIX
    QTest::newRow("disk full") << "full";
#endif
}

void TestPreferences::saveFailure()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    GlobalRecords g;
    g.StartDir = dir.path();
    g.PrefsFileName = dir.filePath(how == QLatin1String("folder") ? QStringLiteral("gone/p.ttm")
                                                                   : QStringLiteral("p.ttm"));
    const QByteArray old("[Setup]\r\nState=0\r\n");
    if (how != QLatin1String("folder"))
        writeFile(g.PrefsFileName, old);
    if (how == QLatin1String("backup"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("p.bak")));

    QString error;
    bool saved = true;
#ifdef Q_OS_UNIX
    if (how == QLatin1String("full")) {
        // Files may not grow beyond 100 bytes: the write fails as on a full disk.
        auto *previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit tight = previous;
        tight.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &tight);
        saved = Save_Preferences(g, 2, &error);
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    } else
#endif
    if (how == QLatin1String("sync")) {
        // The hook fails only the Sync step with EIO. The error text must then be the system's
        // message for EIO.
        const WriteFaultHook previous = setWriteFaultHook([](WriteStep s, int) { return s == WriteStep::Sync ? EIO : 0; });
        saved = Save_Preferences(g, 2, &error);
        setWriteFaultHook(previous);
        QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EIO)));
    } else {
        saved = Save_Preferences(g, 2, &error);
    }

    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    // Even a failed save records the path it tried in IniFileName.
    QCOMPARE(g.IniFileName, g.PrefsFileName);
    if (how != QLatin1String("folder"))
        QCOMPARE(readFile(g.PrefsFileName), old);
    // Nothing but what was there before: no temporary file left behind.
    const QStringList expected = how == QLatin1String("folder") ? QStringList{}
                                 : how == QLatin1String("backup") ? QStringList{"p.bak", "p.ttm"}
                                                                  : QStringList{"p.ttm"};
    // Hidden entries are listed too, so a leftover dot-named temporary file would also fail the
    // check.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), expected);
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
