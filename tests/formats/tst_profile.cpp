/*
 * Checks the Profile reader and writer for sectioned key=value text, and the profileNumber helper.
 * Each slot either feeds bytes to Profile::parse or builds a Profile with addSection and setValue.
 * It then reads values back or compares the toBytes output byte for byte.
 */
#include "profile.h"

#include <QtTest>

using namespace qmx;

class TestProfile : public QObject {
    Q_OBJECT
private slots:
    void namesIgnoreCase();
    void valuesAsTheyStand();
    void numbers_data();
    void numbers();
    void lineEndsAndEncoding();
    void writesInOrderWithCrLf();
    void longStringsAreCut();
    void lineBreaksStayInTheirLine();
};

void TestProfile::namesIgnoreCase()
{
    // The lowercase header reopens PGM_1. name=second is dropped because NAME already exists
    // there, while State=2 is new and joins the same section.
    const Profile p = Profile::parse("[PGM_1]\r\nNAME=a.kvx\r\n[pgm_1]\r\nname=second\r\nState=2\r\n");
    QCOMPARE(p.getString(u"Pgm_1", u"Name"), QStringLiteral("a.kvx"));
    // A repeated section adds to the first; a repeated key does not replace it.
    QCOMPARE(p.getNumber(u"Pgm_1", u"state", 0), qint64(2));
    QCOMPARE(p.sectionNames(), QStringList{QStringLiteral("PGM_1")});
    QVERIFY(!p.value(u"Pgm_2", u"Name"));
    QCOMPARE(p.getString(u"Pgm_2", u"Name", QStringLiteral("def")), QStringLiteral("def"));
}

void TestProfile::valuesAsTheyStand()
{
    // Only the first '=' splits a line. The blank before it is dropped from the key, while blanks
    // after it stay in the value.
    const Profile p = Profile::parse("[Comm_1]\nFGrpName0= \nName =  Term A \nEq=a=b\nEmpty=\nnoequals\n");
    QCOMPARE(p.getString(u"Comm_1", u"FGrpName0"), QStringLiteral(" "));
    QCOMPARE(p.getString(u"Comm_1", u"Name"), QStringLiteral("  Term A "));
    QCOMPARE(p.getString(u"Comm_1", u"Eq"), QStringLiteral("a=b"));
    QCOMPARE(p.value(u"Comm_1", u"Empty"), std::optional<QString>(QString()));
    // The line without '=' adds no key, which leaves four, and keys() finds the section whatever
    // its case.
    QCOMPARE(p.keys(u"comm_1").size(), 4);
}

void TestProfile::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("inRange");
    QTest::newRow("plain") << "32" << qint64(32) << true;
    QTest::newRow("negative") << "-1" << qint64(-1) << true;
    // Reading takes leading blanks, a sign and digits, and stops at the first other character.
    // Text with no digits at all gives 0 and still counts as in range.
    QTest::newRow("leading digits") << "12abc" << qint64(12) << true;
    QTest::newRow("no digits") << "abc" << qint64(0) << true;
    QTest::newRow("empty") << "" << qint64(0) << true;
    QTest::newRow("leading blanks") << "  7" << qint64(7) << true;
    QTest::newRow("decimal point stops") << "9.75" << qint64(9) << true;
    // A number that is too large gives no value, not a wrapped or clipped one.
    QTest::newRow("beyond 32 bits") << "99999999999999999999" << qint64(0) << false;
}

void TestProfile::numbers()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QFETCH(bool, inRange);
    const auto n = profileNumber(text);
    QCOMPARE(n.has_value(), inRange);
    if (inRange)
        QCOMPARE(*n, value);
}

void TestProfile::lineEndsAndEncoding()
{
    // CRLF and bare LF both end lines and the empty line is skipped. The byte 0x95 reads as
    // U+2022, so each byte becomes one character.
    const Profile p = Profile::parse("[Comm_0]\r\nF1=Go\x95pr al^m\r\n\r\n[Setup]\nState=0\n");
    QCOMPARE(p.getString(u"Comm_0", u"F1"), QStringLiteral("Go\u2022pr al^m"));
    QCOMPARE(p.getNumber(u"setup", u"STATE", 2), qint64(0));
}

void TestProfile::writesInOrderWithCrLf()
{
    Profile p;
    p.addSection(QStringLiteral("uTavo TERMINAL VERSION"));
    p.addSection(QStringLiteral("Setup"));
    p.setValue(QStringLiteral("Setup"), QStringLiteral("State"), QStringLiteral("2"));
    // Sections keep the order in which they were first added, so Setup stays second even though
    // Ver is set after it.
    p.setValue(QStringLiteral("uTavo TERMINAL VERSION"), QStringLiteral("Ver"), QStringLiteral("3.001.005"));
    // Unlike parse, setValue replaces: SETUP/state finds the existing Setup/State entry and keeps
    // its spelling.
    p.setValue(QStringLiteral("SETUP"), QStringLiteral("state"), QStringLiteral("0"));
    p.setValue(QStringLiteral("Comm_1"), QStringLiteral("F1"), QStringLiteral("A\u2022B"));
    const QByteArray bytes = p.toBytes();
    // Every line ends in CRLF, an empty line follows each section but the last, and U+2022 is
    // written out as the byte 0x95.
    QCOMPARE(bytes, QByteArray("[uTavo TERMINAL VERSION]\r\nVer=3.001.005\r\n\r\n[Setup]\r\nState=0\r\n\r\n"
                               "[Comm_1]\r\nF1=A\x95" "B\r\n"));
    QCOMPARE(Profile::parse(bytes).toBytes(), bytes);
}

void TestProfile::longStringsAreCut()
{
    const QByteArray longValue(5000, 'x');
    const Profile p = Profile::parse("[S]\nK=" + longValue + "\n");
    QCOMPARE(p.getString(u"S", u"K").size(), Profile::MaxString);
}

void TestProfile::lineBreaksStayInTheirLine()
{
    // A path holding a line break must not forge a section or key.
    Profile p;
    p.setValue(QStringLiteral("LastOpened"), QStringLiteral("FILE0"), QStringLiteral("/a\n[Setup]\r\nDocCt=9"));
    const QByteArray bytes = p.toBytes();
    // Each break character becomes one space, so \n gives one space and \r\n gives two, and the
    // whole value stays on the FILE0 line.
    QCOMPARE(bytes, QByteArray("[LastOpened]\r\nFILE0=/a [Setup]  DocCt=9\r\n"));
    QCOMPARE(Profile::parse(bytes).sectionNames(), QStringList{QStringLiteral("LastOpened")});
}

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
