// Device programs of each family, coloured by the shipped keyword files as the
// program configures them at start-up.
#include "globals.h"
#include "processstate.h"
#include "keywords.h"
#include "msgbox.h"
#include "sourceview.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qmx;

namespace {

// Resolves a name under fixtures/ with QFETCHTESTDATA's search, which looks beside the test's
// source and binary and yields an empty string with a warning when nothing matches.
QString fixture(const QString &name)
{
    return QFINDTESTDATA(QStringLiteral("fixtures/") + name);
}

// An editor set up for a program of the kind the way the edit window does it:
// the look of set 0 for every family, the family's own lexer.
void openProgram(SourceView &v, int kind, const QString &path)
{
    v.setParams(G().SvParams(0));
    v.setTokenInfo(G().SvTokenInfo(0));
    v.setLexParams(G().SvLex(editorSetOfKind(DeviceKind(kind))));
    // QVERIFY returns only from this helper; the calling test function carries on, but the row is
    // already recorded as failed.
    QVERIFY(v.LoadFile(path));
    // SCI_COLOURISE from 0 to -1 styles the whole document at once, so the SCI_GETSTYLEAT queries
    // in classOfToken see final styles without the view ever being painted.
    v.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
}

// Token class of the token on the (0-based) line, or -1 when its characters
// differ, -2 when the line does not hold it.
int classOfToken(const SourceView &v, int line, const QString &token)
{
    // indexOf takes the first match only, so a token that appears twice on a line is always
    // checked at its first place.
    const qsizetype col = v.GetLine(line).indexOf(token);
    if (col < 0)
        return -2;
    // Scintilla positions count UTF-8 bytes while indexOf counts QChars, so the prefix before the
    // token is encoded to find the byte offset; on "VAR SPEED = 1500" the token "SPEED" starts 4
    // bytes past the line start.
    const long start = v.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line))
        + long(v.GetLine(line).left(col).toUtf8().size());
    // end is exclusive: for "2.5E3" it lies 5 bytes after start, and positions start+1 to start+4
    // are each compared with the first byte's style.
    const long end = start + long(token.toUtf8().size());
    auto styleAt = [&v](long pos) {
        return int(v.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(pos)));
    };
    const int cls = styleAt(start);
    for (long p = start + 1; p < end; ++p)
        if (styleAt(p) != cls)
            return -1;
    return cls;
}

// One expectation: a 0-based line, the exact token text as it stands in the fixture, and the class
// it must be styled with.
struct Probe {
    int line;
    const char *token;
    int cls;
};

// kind is the integer that openProgram turns into a DeviceKind to pick the lexer; probes are all
// checked against the one file.
struct Family {
    int kind;
    const char *file;
    QList<Probe> probes;
};

// With the shipped keyword files. Each program also holds a header word of
// another family that must stay plain.
const QList<Family> &families()
{
    static const QList<Family> list{
        {1, "demo.tvx",
         {{0, "'[VARIABLES]", TokComment}, {1, "VAR", TokName}, {1, "SPEED", TokName}, {1, "=", TokOperator},
          {1, "1500", TokNumber}, {2, "2.5E3", TokNumber}, {4, "FLG", TokName}, {4, "DONE", TokName},
          {6, "PGM", TokName}, {6, "100", TokName}, {7, "LBL", TokName}, {7, "HOME", TokName},
          {8, "PRINT", TokKeyword}, {8, "\"Homing at \"", TokString}, {8, "' tell the operator", TokComment},
          {9, "X", TokDefault}, {9, "*", TokOperator}, {9, "2", TokNumber}, {9, "0x1F", TokHexNumber},
          {10, "print", TokKeyword}, {10, "vars", TokKeyword}, {11, "PG", TokDefault}, {11, "5", TokNumber},
          {12, "PGM", TokName}}},
        {4, "demo.kvx",
         {{1, "VA", TokName}, {1, "SPEED", TokName}, {2, "12.5", TokNumber}, {3, "'[PROGRAMS]", TokComment},
          {4, "PG", TokName}, {4, "100", TokName}, {5, "LB", TokName}, {5, "START", TokName},
          {6, "pr", TokKeyword}, {6, "al", TokKeyword}, {6, "' every variable", TokComment},
          {7, "bd", TokKeyword}, {7, "\" \"", TokString}, {7, "by", TokKeyword}, {7, "vr", TokKeyword},
          {8, "SPEED", TokDefault}, {8, "-", TokOperator}, {8, "0FFh", TokHexNumber}, {9, "l", TokKeyword},
          {10, "PGM", TokDefault}, {10, "7", TokNumber}}},
        {5, "demo.fdx",
         {{1, "VA", TokName}, {1, "LIMIT", TokName}, {1, "-", TokOperator}, {1, "20", TokNumber},
          {3, "PG", TokName}, {3, "200", TokName}, {4, "LB12", TokName}, {5, "UG", TokKeyword},
          {5, "7305148", TokNumber}, {5, "' upgrade mode", TokComment}, {6, "/", TokOperator},
          {6, ">", TokOperator}, {7, "PRINT", TokDefault}, {7, "\"done\"", TokString}, {8, "l", TokKeyword}}},
        {6, "demo.mvt",
         {{1, "VA", TokName}, {1, "SPEED", TokName}, {2, ".75", TokNumber}, {4, "pr", TokKeyword},
          {4, "em", TokKeyword}, {4, "' probe", TokComment}, {5, "+", TokOperator}, {5, "&", TokOperator},
          {5, "GAIN", TokDefault}, {6, "PG", TokDefault}, {6, "5", TokNumber}, {7, "l", TokKeyword},
          {8, "'[END]", TokComment}}},
    };
    return list;
}

} // namespace

class TestHighlight : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void familyPrograms_data();
    void familyPrograms();
    void withoutKeywordFiles_data();
    void withoutKeywordFiles();

private:
    // Every message box raised during a test, kept in order so a test can assert that none or
    // exactly one appeared.
    QList<MsgBoxRequest> m_boxes;
};

void TestHighlight::init()
{
    test::resetProcessState();
    // The program's own layout in the build tree: bin/ and share/qmxterm/.
    G().AppPath = QStringLiteral(QMX_TEST_BIN_DIR);
    // AppPath is set first, so the editor support and every later keyword lookup work from the
    // build tree's bin/ and share/qmxterm/.
    G().createEditorSupport();
    m_boxes.clear();
    // Each request is recorded and answered with OK instead of being shown, which lets the tests
    // check for unexpected messages.
    setMsgBoxResponder([this](const MsgBoxRequest &r) {
        m_boxes << r;
        return mb::OK;
    });
}

void TestHighlight::cleanup()
{
    // Resets again after each row, so changes such as the bold comment flag set in familyPrograms
    // do not carry into the next row.
    test::resetProcessState();
}

void TestHighlight::familyPrograms_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("cls");
    // One row per probe across all families, named by file, 1-based line and token, such as
    // "demo.tvx:1 '[VARIABLES]".
    for (const Family &f : families())
        for (const Probe &p : f.probes)
            QTest::addRow("%s:%d %s", f.file, p.line + 1, p.token)
                << f.kind << QString::fromLatin1(f.file) << p.line << QString::fromLatin1(p.token) << p.cls;
}

void TestHighlight::familyPrograms()
{
    QFETCH(int, kind);
    QFETCH(QString, file);
    QFETCH(int, line);
    QFETCH(QString, token);
    QFETCH(int, cls);

    // Must come before Configure_Editor_Kinds, which builds the token information from these
    // records; wantBold below relies on comments being bold.
    G().DocStyles[2].Bold[2] = vbTrue;   // "Comment" bold ("SymBold")
    // A false result together with an empty m_boxes means configuration reported nothing.
    QVERIFY(!Configure_Editor_Kinds());
    QVERIFY(m_boxes.isEmpty());
    SourceView v;
    openProgram(v, kind, fixture(file));
    QCOMPARE(classOfToken(v, line, token), cls);

    // The token is drawn with its class's look from the token information.
    const SourceTokenInfo *info = G().SvTokenInfo(0);
    auto style = [&v, cls](unsigned msg) { return v.SendScintilla(msg, static_cast<unsigned long>(cls)); };
    // Colours are compared only for classes other than TokDefault; the weight and italic checks
    // below cover every class.
    if (cls != TokDefault) {
        QCOMPARE(style(QsciScintillaBase::SCI_STYLEGETFORE), long(info->ForeColor(cls)));
        QCOMPARE(style(QsciScintillaBase::SCI_STYLEGETBACK), long(info->BackColor(cls)));
    }
    // QScintilla hands Qt's font weight over negated.
    const bool bold = style(QsciScintillaBase::SCI_STYLEGETWEIGHT) == -QFont::Bold;
    const bool italic = style(QsciScintillaBase::SCI_STYLEGETITALIC) != 0;
    // Only comments, made bold above, and operators come out bold, and only operators come out
    // italic; every other class must be neither.
    const bool wantBold = cls == TokComment || cls == TokOperator;
    QCOMPARE(bold, wantBold);
    QCOMPARE(italic, cls == TokOperator);
}

void TestHighlight::withoutKeywordFiles_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("cls");
    // Same demo.kvx lines as in families(), where PG and pr are TokName and TokKeyword; with no
    // word lists they fall back to TokDefault, while numbers, strings, comments and operators keep
    // their classes.
    QTest::newRow("header word") << 4 << "PG" << int(TokDefault);
    QTest::newRow("its number") << 4 << "100" << int(TokNumber);
    QTest::newRow("command word") << 6 << "pr" << int(TokDefault);
    QTest::newRow("comment") << 6 << "' every variable" << int(TokComment);
    QTest::newRow("string") << 7 << "\" \"" << int(TokString);
    QTest::newRow("hex number") << 8 << "0FFh" << int(TokHexNumber);
    QTest::newRow("operator") << 8 << "*" << int(TokOperator);
}

void TestHighlight::withoutKeywordFiles()
{
    QFETCH(int, line);
    QFETCH(QString, token);
    QFETCH(int, cls);

    QTemporaryDir empty;
    // The bin/ folder is never created, so neither bin/ nor ../share/qmxterm holds a keyword file.
    G().AppPath = empty.filePath(QStringLiteral("bin"));
    // Missing keyword files are not an error: nothing is reported and the kinds are configured
    // without words.
    QVERIFY(!Configure_Editor_Kinds());
    QVERIFY(m_boxes.isEmpty());
    SourceView v;
    openProgram(v, 4, fixture(QStringLiteral("demo.kvx")));
    QCOMPARE(classOfToken(v, line, token), cls);
}

QTEST_MAIN(TestHighlight)
#include "tst_highlight.moc"
