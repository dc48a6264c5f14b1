/*
 * Checks how each device kind's editor settings are built from the style records in G().DocStyles
 * and from .rw keyword files: colours and lexer options per kind, which style flags follow which
 * record keys, the plain-text kind, and how keyword files are found, reported when unreadable and
 * dropped when removed. Every test starts from a reset process state with AppPath on a bin/ folder
 * inside a temporary directory, so keyword files exist only when a test writes them. Ferdane's
 * settings are read back at index 2, Korvex's at 1 and Text's at 4, and message boxes are captured
 * in m_boxes and answered OK.
 */
#include "testfiles.h"
#include "processstate.h"
#include "globals.h"
#include "keywords.h"
#include "msgbox.h"
#include "sourcelex.h"
#include "sourceparams.h"
#include "tokeninfo.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qmx;

class TestKeywords : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deviceKindColours_data();
    void deviceKindColours();
    void styleFlagsFollowTheCrossedKeys();
    void plainText();
    void keywordFiles();

private:
    void writeKeywords(const QString &name, const QByteArray &bytes);
    // One directory for the whole test object; cleanup deletes it with its contents and the next
    // init's mkpath recreates it together with bin/.
    QTemporaryDir m_dir;
    QList<MsgBoxRequest> m_boxes;
};

void TestKeywords::init()
{
    test::resetProcessState();
    G().AppPath = m_dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(G().AppPath);
    G().createEditorSupport();
    m_boxes.clear();
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_boxes << r;
        return mb::OK;
    });
}

void TestKeywords::cleanup()
{
    // Deletes every keyword file a test wrote, so the next test starts with none.
    QDir(m_dir.path()).removeRecursively();
    test::resetProcessState();
}

void TestKeywords::writeKeywords(const QString &name, const QByteArray &bytes)
{
    // Writes into bin/, the place searched after share/qmxterm, as keywordFiles shows.
    test::writeFile(QDir(G().AppPath).filePath(name), bytes);
}

void TestKeywords::deviceKindColours_data()
{
    QTest::addColumn<int>("tokenClass");
    QTest::addColumn<int>("fore");
    QTest::addColumn<int>("back");
    // The default "TVX Document" colours.
    QTest::newRow("comment") << 6 << 32768 << 16777215;
    QTest::newRow("string") << 7 << 128 << 16777215;
    QTest::newRow("keyword") << 10 << 8388608 << 16777215;
    QTest::newRow("number") << 3 << 32896 << 16777215;
    QTest::newRow("hex number") << 4 << 32896 << 16777215;
    QTest::newRow("label/var/flag") << 2 << 255 << 16777215;
    QTest::newRow("math/logic") << 5 << 16711680 << 16777215;
    // 16777215 equals 0xFFFFFF, so every row expects the same back colour; classes 0 and 1 also
    // expect it as their fore colour.
    QTest::newRow("class 9") << 9 << 0xFFFF00 << 0xFFFFFF;
    QTest::newRow("class 1") << 1 << 0xFFFFFF << 0xFFFFFF;
    QTest::newRow("class 0") << 0 << 0xFFFFFF << 0xFFFFFF;
}

void TestKeywords::deviceKindColours()
{
    QFETCH(int, tokenClass);
    QFETCH(int, fore);
    QFETCH(int, back);
    // A false result means nothing was reported for the kind.
    QVERIFY(!bConfig_Editor_Kind(DeviceKind::Ferdane));
    const SourceTokenInfo *info = G().SvTokenInfo(2);
    QCOMPARE(info->ForeColor(tokenClass), fore);
    QCOMPARE(info->BackColor(tokenClass), back);
    const SourceLex *lex = G().SvLex(2);
    QCOMPARE(lex->Options(), 113);
    QCOMPARE(lex->CommentDelimiter(), QStringLiteral("'"));
    QCOMPARE(lex->StringDelimiter(), QStringLiteral("\""));
    QCOMPARE(G().SvParams(2)->Option(0), 3);
    QCOMPARE(G().SvParams(2)->Option(3), 33);
}

void TestKeywords::styleFlagsFollowTheCrossedKeys()
{
    // DocStyles[2] feeds the Korvex token information read at index 1. The flags come out as 1 for
    // bold, 2 for italic and 3 for both: class 6 gets 1 from SymBold, class 7 gets 2 from
    // CmtItalic, and class 5 gets 3 although both of its keys are false.
    DocStyleRec &r = G().DocStyles[2];
    r.Bold[2] = vbTrue;     // "SymBold": comments
    r.Italic[3] = vbTrue;   // "CmtItalic": strings
    r.Bold[6] = vbTrue;     // "StrBold": labels, variables, flags
    r.Bold[7] = vbFalse;    // math/logic is bold and italic whatever its keys say
    r.Italic[7] = vbFalse;
    // Tab reaches the parameters as TabWidth 4; the font name is set but not checked.
    r.Tab = 4;
    r.Font = QStringLiteral("Monospace");
    QVERIFY(!bConfig_Editor_Kind(DeviceKind::Korvex));
    const SourceTokenInfo *info = G().SvTokenInfo(1);
    QCOMPARE(info->StyleFlags(6), 1);
    QCOMPARE(info->StyleFlags(7), 2);
    QCOMPARE(info->StyleFlags(2), 1);
    QCOMPARE(info->StyleFlags(10), 0);
    QCOMPARE(info->StyleFlags(5), 3);
    QCOMPARE(G().SvParams(1)->TabWidth(), 4);
}

void TestKeywords::plainText()
{
    // DocStyles[1] colours every listed class of the Text kind alike, while class 0 keeps 0xFFFFFF
    // and class 6 comes out italic without any flag being set here.
    DocStyleRec &r = G().DocStyles[1];
    r.Forecolor = 0x123456;
    r.Backcolor = 0xABCDEF;
    QVERIFY(!bConfig_Editor_Kind(DeviceKind::Text));
    const SourceTokenInfo *info = G().SvTokenInfo(4);
    for (int c : {6, 7, 10, 3, 4, 2, 5, 9}) {
        QCOMPARE(info->ForeColor(c), 0x123456);
        QCOMPARE(info->BackColor(c), 0xABCDEF);
    }
    QCOMPARE(info->ForeColor(0), 0xFFFFFF);
    QCOMPARE(info->StyleFlags(6), 2);
    QCOMPARE(G().SvLex(4)->Options(), 112);
    QCOMPARE(G().SvLex(4)->WordCount(), 0);
    QCOMPARE(G().SvParams(4)->Option(0), 0);
}

void TestKeywords::keywordFiles()
{
    // No keyword files at all: no message, no keywords.
    QVERIFY(!Configure_Editor_Kinds());
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(G().SvLex(1)->WordCount(), 0);

    writeKeywords(QStringLiteral("KORVEX_ALL.rw"), "[Keywords]\nPRINT GOTO\n");
    // The length 9 is given because the literal starts with a NUL: 3 control bytes plus the 6
    // letters of "binary".
    writeKeywords(QStringLiteral("MV_ALL.rw"), QByteArray("\0\1\2binary", 9));
    QVERIFY(Configure_Editor_Kinds());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("Corrupted or missing .INI or .RW File"));
    QCOMPARE(m_boxes[0].title, QStringLiteral("Preference Setup"));
    QCOMPARE(m_boxes[0].style, mb::OKOnly | mb::Critical);
    // Every kind is still configured.
    QCOMPARE(G().SvLex(1)->ClassOfWord(QStringLiteral("print")), int(TokKeyword));
    QCOMPARE(G().SvLex(4)->Options(), 112);

    // The data directory beside the program comes first.
    const QString share = QDir::cleanPath(G().AppPath + QStringLiteral("/../share/qmxterm"));
    QDir().mkpath(share);
    test::writeFile(share + QStringLiteral("/KORVEX_ALL.rw"), "[Keywords]\nMOVE\n");
    // The share/qmxterm folder beside bin/ wins over bin/, so only MOVE is a keyword now and PRINT
    // from the bin/ file is ignored.
    QCOMPARE(keywordFilePath(QStringLiteral("KORVEX_ALL.rw")), share + QStringLiteral("/KORVEX_ALL.rw"));
    QVERIFY(!bConfig_Editor_Kind(DeviceKind::Korvex));
    QCOMPARE(G().SvLex(1)->ClassOfWord(QStringLiteral("MOVE")), int(TokKeyword));
    QCOMPARE(G().SvLex(1)->ClassOfWord(QStringLiteral("PRINT")), int(TokDefault));

    // A file removed since the last run takes its words with it, silently.
    QVERIFY(QFile::remove(share + QStringLiteral("/KORVEX_ALL.rw")));
    QVERIFY(QFile::remove(QDir(G().AppPath).filePath(QStringLiteral("KORVEX_ALL.rw"))));
    QVERIFY(!bConfig_Editor_Kind(DeviceKind::Korvex));
    QCOMPARE(G().SvLex(1)->WordCount(), 0);
    // Still the single box from the corrupted file; the missing files raised nothing new.
    QCOMPARE(m_boxes.size(), 1);
}

QTEST_MAIN(TestKeywords)
#include "tst_keywords.moc"
