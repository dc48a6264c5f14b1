/*
 * Exercises SourceView, a QScintilla editor, and SourceLex, which loads keyword files into word
 * classes that the editor's styling uses. Files are written into one temporary folder through
 * writeFile and loaded byte-exact. They are then edited through Insert, keys, the clipboard and
 * undo, while QSignalSpy watches modifiedChanged, caretMoved and overwriteModeChanged. Styling
 * tests attach a SourceLex, and in places a SourceTokenInfo or SourceViewParams, by pointer. They
 * force colouring with styleRest and read classes back byte by byte with classOf. Those shared
 * objects are declared before the views that use them, so they outlive them.
 */
#include "cp1252.h"
#include "sourceview.h"

#include <QAccessible>
#include <QClipboard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace qmx;

namespace {

// One expected token: the UTF-8 text to look for and the style class that every one of its bytes
// must carry.
struct Expect {
    QByteArray needle;   // UTF-8, found after the previous needle
    int cls;
};
using Expects = QList<Expect>;

// Looks the name up under fixtures/ beside the test with QFINDTESTDATA.
QString fixture(const char *name)
{
    return QFINDTESTDATA(QStringLiteral("fixtures/") + QLatin1String(name));
}

// Styles whatever is not styled yet, as painting would.
void styleRest(SourceView &v)
{
    // SCI_COLOURISE with -1 as end styles up to the document end, so the styles read next do not
    // depend on whether the widget has been painted.
    const long len = v.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    v.SendScintilla(QsciScintillaBase::SCI_COLOURISE, static_cast<unsigned long>(len), -1L);
}

int styleAt(const SourceView &v, long pos)
{
    // Reads the style at a byte position of the document, not at a character index.
    return int(v.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(pos)));
}

// Class of every byte of the needle, or -1 when they differ.
int classOf(SourceView &v, const QByteArray &needle, qsizetype &from)
{
    // UTF-8 offsets of the text match the document's byte positions; the caret test shows the
    // degree sign taking two bytes.
    const QByteArray text = v.text().toUtf8();
    const qsizetype at = text.indexOf(needle, from);
    // Returns -2 for a missing needle and -1 for mixed styles. No expectation uses either value,
    // so both fail the check.
    if (at < 0)
        return -2;
    // from moves past this match, so the next expectation is searched after it and expectations
    // must come in program order.
    from = at + needle.size();
    const int cls = styleAt(v, at);
    for (qsizetype i = at; i < from; ++i)
        if (styleAt(v, i) != cls)
            return -1;
    return cls;
}

void setProgram(SourceView &v, const QString &text)
{
    v.Initialize();
    v.Insert(text, 0, 0);
}

// The base setup for styling tests: keyword list 0 from demo.rw, ' starting comments, " delimiting
// strings, and options 113. The lexing test then replaces the options per row.
void configureDeviceLex(SourceLex &lex)
{
    QCOMPARE(lex.LoadKeywordFile(0, fixture("demo.rw")), SourceLex::LoadResult::Loaded);
    lex.SetCommentDelimiter(QStringLiteral("'"));
    lex.SetStringDelimiter(QStringLiteral("\""));
    lex.SetOptions(113);
}

} // namespace

// Lets Expects serve as a QTest data column.
Q_DECLARE_METATYPE(Expects)

class TestSourceView : public QObject {
    Q_OBJECT
private slots:
    // m_dir is created once with the test object, so every file written during the run lands in
    // one folder, removed when the object is destroyed. init stops each test early if that folder
    // could not be made.
    void init();

    void loadFile_data();
    void loadFile();
    void loadFailureKeepsText();
    void loadIsNotAnEdit();
    void modifiedFollowsEditsAndUndo();
    void insert_data();
    void insert();
    void charactersOutsideCodePageBecomeQuestionMarks();
    void caretCountsCharactersFromZero();
    void insertKeyTogglesOverwrite();
    void noScreenReaderPlainAccessibility();

    void keywordFile_data();
    void keywordFile();
    void missingKeywordFileEmptiesLists();
    void unreadableKeywordFileKeepsLists();

    void lexing_data();
    void lexing();
    void colouriseOffLeavesEverythingDefault();
    void refreshRecoloursAfterKeywordChange();
    void sharedSetsReachEveryEditor();
    void lookReachesStyles();

private:
    QTemporaryDir m_dir;
    QString writeFile(const QByteArray &bytes);
};

void TestSourceView::init()
{
    QVERIFY(m_dir.isValid());
}

QString TestSourceView::writeFile(const QByteArray &bytes)
{
    // The counter is shared by all tests and never reset, so each call names a new file and no
    // test sees an earlier test's bytes.
    static int n = 0;
    const QString path = m_dir.filePath(QStringLiteral("f%1.txt").arg(++n));
    QFile f(path);
    // qFatal ends the whole run, because no test can proceed without its input file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestSourceView::loadFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    // A trailing line break adds an empty last line, so two breaks mean three lines.
    QTest::newRow("CR LF, final break") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b", ""};
    QTest::newRow("CR LF, no final break") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("LF, final break") << QByteArray("a\nb\n") << QStringList{"a", "b", ""};
    QTest::newRow("CR only") << QByteArray("a\rb") << QStringList{"a", "b"};
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
    // An empty file still has one empty line.
    QTest::newRow("empty file") << QByteArray() << QStringList{""};
    QTest::newRow("one break") << QByteArray("\r\n") << QStringList{"", ""};
    // Bytes above 0x7F are read as code page 1252: 0x95 is the bullet U+2022 and 0xB0 the degree
    // sign.
    QTest::newRow("8-bit bytes") << QByteArray("\x95 Punkt\r\n90\xB0\r\n")
                                 << QStringList{QString(QChar(0x2022)) + " Punkt", QString("90") + QChar(0xB0), ""};
    // The NUL byte stays inside the line rather than ending it.
    QTest::newRow("NUL byte") << QByteArray("a\0b\r\n", 5) << QStringList{QString("a") + QChar(0) + "b", ""};
}

void TestSourceView::loadFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);

    SourceView v;
    QVERIFY(v.LoadFile(writeFile(bytes)));
    QCOMPARE(v.NumLines(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(v.GetLine(i), lines[i]);
    // Line numbers outside 0 to NumLines-1, on either side, give an empty string rather than
    // failing.
    QCOMPARE(v.GetLine(lines.size()), QString());
    QCOMPARE(v.GetLine(-1), QString());
    // Line ends as in the file, and every byte back as it was.
    QCOMPARE(v.FileBytes(), bytes);
}

void TestSourceView::loadFailureKeepsText()
{
    SourceView v;
    v.Insert(QStringLiteral("keep"), 0, 0);
    QString error;
    // Both a missing file and a folder fail, fill the error text and leave the editor's text as it
    // was.
    for (const QString &path : {m_dir.filePath(QStringLiteral("nope.kvx")), m_dir.path()}) {
        QVERIFY(!v.LoadFile(path, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(v.GetLine(0), QStringLiteral("keep"));
    }
}

void TestSourceView::loadIsNotAnEdit()
{
    SourceView v;
    QSignalSpy spy(&v, &SourceView::modifiedChanged);
    const QString path = writeFile("MOVE 10\r\n");

    QVERIFY(v.LoadFile(path));
    QCOMPARE(spy.count(), 0);   // a fresh editor never was modified

    // After an edit, loading clears modification and both undo and redo. The spy sees true from
    // the insert, then false from the load.
    v.Insert(QStringLiteral("X"), 0, 0);
    QVERIFY(v.LoadFile(path));
    QVERIFY(!v.Modified());
    QVERIFY(!v.CanUndo());
    QVERIFY(!v.CanRedo());
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
}

void TestSourceView::modifiedFollowsEditsAndUndo()
{
    SourceView v;
    QVERIFY(v.LoadFile(writeFile("MOVE 10\r\n")));
    QSignalSpy spy(&v, &SourceView::modifiedChanged);

    v.Insert(QStringLiteral("X"), 0, 0);
    QVERIFY(v.Modified());
    QVERIFY(v.CanUndo());
    QCOMPARE(spy.count(), 1);

    v.Undo();
    // Undoing the only edit returns to the loaded state, so the flag drops without any save.
    QVERIFY(!v.CanUndo());
    QVERIFY(v.CanRedo());
    QVERIFY(!v.Modified());
    QCOMPARE(spy.count(), 2);

    v.Redo();
    QVERIFY(v.Modified());
    v.setModified(false);
    QVERIFY(!v.Modified());
    QVERIFY(v.CanUndo());   // saving keeps the history

    // Set from outside, it holds until cleared, whatever undo does.
    v.setModified(true);
    QVERIFY(v.Modified());
    v.Undo();
    QVERIFY(v.Modified());
    v.setModified(false);
    QVERIFY(!v.Modified());
    // Signal count: insert 1, undo 2, redo 3, setModified(false) 4, setModified(true) 5. The undo
    // after that leaves the flag set and emits nothing, and the last setModified(false) makes 6.
    QCOMPARE(spy.count(), 6);

    v.ClearUndoStack();
    QVERIFY(!v.CanUndo());
    QVERIFY(!v.CanRedo());
}

void TestSourceView::insert_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("after");

    const QString ab = QStringLiteral("ab\r\ncd");
    QTest::newRow("inside a line") << ab << "X" << 0 << 1 << "aXb\r\ncd";
    // A column past the line end clamps to the end of that line, a line past the last clamps to
    // the end of the document, and negative values clamp to the start.
    QTest::newRow("column past the end") << ab << "X" << 0 << 99 << "abX\r\ncd";
    QTest::newRow("line past the end") << ab << "X" << 7 << 0 << "ab\r\ncdX";
    QTest::newRow("negative") << ab << "X" << -1 << -3 << "Xab\r\ncd";
    // Inserted text may hold line breaks; the rest of the target line follows the last inserted
    // line.
    QTest::newRow("several lines") << ab << "1\r\n2" << 1 << 0 << "ab\r\n1\r\n2cd";
    QTest::newRow("empty last line") << QStringLiteral("ab\r\n") << "X" << 1 << 0 << "ab\r\nX";
    // Columns count characters: the degree sign takes two bytes in the document yet is only column
    // 0, so column 1 falls before C.
    QTest::newRow("columns are characters") << QString(QChar(0xB0)) + "C" << "X" << 0 << 1
                                            << QString(QChar(0xB0)) + "XC";
}

void TestSourceView::insert()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, col);
    QFETCH(QString, after);

    SourceView v;
    // before is written as code-page-1252 bytes, so non-ASCII rows load as the characters they
    // name.
    QVERIFY(v.LoadFile(writeFile(cp1252::encode(before))));
    v.Insert(text, line, col);
    QCOMPARE(v.text(), after);
    QVERIFY(v.Modified());
}

void TestSourceView::charactersOutsideCodePageBecomeQuestionMarks()
{
    SourceView v;
    v.Insert(QString::fromUtf8("a\u2192\u20ACb"), 0, 0);   // arrow is not in 1252, euro is
    QCOMPARE(v.GetLine(0), QString::fromUtf8("a?\u20ACb"));

    v.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    // Each typed string is one key event. Omega is outside 1252 and becomes a question mark, é is
    // in the code page and stays, and the emoji, outside the basic plane, still yields a single
    // question mark.
    for (const char *typed : {"\u03A9", "\u00E9", "\U0001F600"}) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(typed));
        QCoreApplication::sendEvent(&v, &key);
    }
    QCOMPARE(v.GetLine(0), QString::fromUtf8("a?\u20ACb?\u00E9?"));

    // Pasting goes through the same conversion: the bullet exists in 1252, the arrow does not.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("\u2022\u2192"));
    v.SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
    v.paste();
    QCOMPARE(v.GetLine(0), QString::fromUtf8("\u2022?a?\u20ACb?\u00E9?"));
}

void TestSourceView::caretCountsCharactersFromZero()
{
    SourceView v;
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QSignalSpy moved(&v, &SourceView::caretMoved);
    v.Insert(QString::fromUtf8("a\tb\u00B0c\r\nxyz"), 0, 0);

    // Bytes: a, tab, b, two for the degree sign: 'c' is byte 5, character 4;
    // 'y' is byte 9.
    v.SendScintilla(QsciScintillaBase::SCI_SETSEL, 9UL, 5L);
    int line = -1, col = -1, aLine = -1, aCol = -1;
    v.GetCaretPos(line, col, aLine, aCol);
    QCOMPARE(line, 0);
    // The tab counts as one character, not as its display width.
    QCOMPARE(col, 4);
    QCOMPARE(aLine, 1);
    QCOMPARE(aCol, 1);

    QTRY_VERIFY(!moved.isEmpty());
    QCOMPARE(moved.last().at(0).toInt(), 0);
    QCOMPARE(moved.last().at(1).toInt(), 4);
}

void TestSourceView::insertKeyTogglesOverwrite()
{
    SourceView v;
    QSignalSpy spy(&v, &SourceView::overwriteModeChanged);
    // The Insert key toggles overwrite and reports the new state once; typing a letter in
    // overwrite mode does not emit again.
    QTest::keyClick(&v, Qt::Key_Insert);
    QVERIFY(v.overwriteMode());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QTest::keyClick(&v, Qt::Key_A);
    QCOMPARE(spy.count(), 1);
}

void TestSourceView::noScreenReaderPlainAccessibility()
{
    // QScintilla's interface counts characters from the document start on
    // every display update; without a screen reader the editor must not have it.
    // (With one, focusInEvent hands over to QScintilla's; the offscreen
    // platform cannot activate accessibility to show that.)
    SourceView v;
    v.show();
    QVERIFY(!QAccessible::isActive());
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&v);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    // The missing text interface is what tells the plain interface apart from QScintilla's.
    QVERIFY(!iface->textInterface());
}

void TestSourceView::keywordFile_data()
{
    QTest::addColumn<QByteArray>("content");   // empty: the fixture
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("words");        // word=class ..., or text the error must hold

    QTest::newRow("fixture") << QByteArray() << true
                             << "move=10 Goto=10 speed=10 accel=10 pgm=2 flg=2 and=5 mod=5 x=0";
    // Words before any header go to the keyword class 10, and the [labels] header moves the words
    // after it to class 2.
    QTest::newRow("LF, words before any header are keywords")
        << QByteArray("MOVE GOTO\n[labels]\nVAR\n") << true << "move=10 goto=10 var=2";
    // A # ends the words of its line, so GOTO after it is not loaded; CR alone also ends lines.
    QTest::newRow("comment after words") << QByteArray("[Keywords]\rMOVE # GOTO\r") << true << "move=10 goto=0";
    // A word listed twice takes the class of its last section.
    QTest::newRow("a later section wins") << QByteArray("[Keywords]\nAND\n[Operators]\nAND\n") << true << "and=5";
    // Tokens that are not words are skipped without error, leaving AND as the only word.
    QTest::newRow("symbols are skipped") << QByteArray("[Operators]\n<> ** 1X AND\n") << true << "and=5 #=1";
    QTest::newRow("empty file") << QByteArray("\r\n") << true << "move=0 #=0";
    // A NUL byte marks the file as binary, and the file is refused.
    QTest::newRow("binary") << QByteArray("MOVE\0GOTO\r\n", 11) << false << "binary";
    // The error names the line of the unknown header.
    QTest::newRow("unknown section") << QByteArray("[Keywords]\nMOVE\n[Macros]\nX\n") << false << "line 3: unknown section [Macros]";
    QTest::newRow("broken header") << QByteArray("[Keywords\nMOVE\n") << false << "line 1: malformed";
}

void TestSourceView::keywordFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, loads);
    QFETCH(QString, words);

    SourceLex lex;
    QString error;
    // An empty content column selects demo.rw, which is why the empty-file row uses a line break
    // as its content.
    const QString path = content.isEmpty() ? fixture("demo.rw") : writeFile(content);
    const auto result = lex.LoadKeywordFile(0, path, &error);
    if (!loads) {
        QCOMPARE(result, SourceLex::LoadResult::Corrupt);
        QVERIFY2(error.contains(words), qPrintable(error));
        // On failure, the error text also names the file.
        QVERIFY(error.contains(QFileInfo(path).fileName()));
        return;
    }
    QCOMPARE(result, SourceLex::LoadResult::Loaded);
    QVERIFY(error.isEmpty());
    for (const QString &pair : words.split(QLatin1Char(' '))) {
        const QString word = pair.section(QLatin1Char('='), 0, 0);
        const int cls = pair.section(QLatin1Char('='), 1).toInt();
        // A # entry checks the total word count instead of one word's class.
        if (word == QLatin1String("#"))
            QCOMPARE(lex.WordCount(), cls);
        else
            QVERIFY2(lex.ClassOfWord(word) == cls, qPrintable(word));
    }
}

// A missing file is no error. It returns Missing, clears the error text even when it held
// something, and leaves the lists empty.
void TestSourceView::missingKeywordFileEmptiesLists()
{
    SourceLex lex;
    QCOMPARE(lex.LoadKeywordFile(0, fixture("demo.rw")), SourceLex::LoadResult::Loaded);
    QString error = QStringLiteral("stale");
    QCOMPARE(lex.LoadKeywordFile(0, m_dir.filePath(QStringLiteral("KORVEX_ALL.rw")), &error),
             SourceLex::LoadResult::Missing);
    QVERIFY(error.isEmpty());
    QCOMPARE(lex.WordCount(), 0);
}

void TestSourceView::unreadableKeywordFileKeepsLists()
{
    SourceLex lex;
    QCOMPARE(lex.LoadKeywordFile(0, fixture("demo.rw")), SourceLex::LoadResult::Loaded);
    const int words = lex.WordCount();
    QString error;
    QCOMPARE(lex.LoadKeywordFile(0, m_dir.path(), &error), SourceLex::LoadResult::Corrupt);   // a folder
    QVERIFY(!error.isEmpty());
    // Each refusal leaves the lists loaded before: a folder, an unknown section, and demo.rw
    // itself when loaded as list 1 instead of 0.
    QCOMPARE(lex.LoadKeywordFile(0, writeFile("[Nonsense]\n"), &error), SourceLex::LoadResult::Corrupt);
    QCOMPARE(lex.LoadKeywordFile(1, fixture("demo.rw"), &error), SourceLex::LoadResult::Corrupt);
    QCOMPARE(lex.WordCount(), words);
    QCOMPARE(lex.ClassOfWord(QStringLiteral("MOVE")), int(TokKeyword));
}

void TestSourceView::lexing_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("options");
    QTest::addColumn<Expects>("expects");

    QTest::newRow("comment") << "MOVE 10 ' go home" << 113
                             << Expects{{"MOVE", TokKeyword}, {"10", TokNumber}, {"' go home", TokComment}};
    QTest::newRow("keywords ignore case") << "move Move MOVE moves" << 113
                                          << Expects{{"move", 10}, {"Move", 10}, {"MOVE", 10}, {"moves", 0}};
    // A comment mark inside a string does not start a comment, and the string's quotes share its
    // class.
    QTest::newRow("comment mark inside a string") << "PRINT \"A ' B\" ' c" << 113
                                                  << Expects{{"\"A ' B\"", TokString}, {"' c", TokComment}};
    // A quote inside a comment is comment text. The comment stops at the line end, so GOTO is a
    // keyword again.
    QTest::newRow("string mark inside a comment") << "' say \"hi\r\nGOTO" << 113
                                                  << Expects{{"' say \"hi", TokComment}, {"GOTO", TokKeyword}};
    // An unclosed string ends at the line end, and the break itself is whitespace.
    QTest::newRow("string ends at the line end") << "\"abc\r\nMOVE" << 113
                                                 << Expects{{"\"abc", TokString}, {"\r\n", TokWhitespace}, {"MOVE", 10}};
    // The - inside 1.5E-3 is part of the number, so the next - is the operator; a leading dot
    // still starts a number.
    QTest::newRow("decimal and real numbers") << "X = 12 + 1.5E-3 - .5" << 113
                                              << Expects{{"X", 0}, {"=", TokOperator}, {"12", TokNumber},
                                                         {"1.5E-3", TokNumber}, {"-", TokOperator}, {".5", TokNumber}};
    QTest::newRow("hex numbers") << "0x1F 0FFh 1fh" << 113
                                 << Expects{{"0x1F", TokHexNumber}, {"0FFh", TokHexNumber}, {"1fh", TokHexNumber}};
    // classOf demands one class over the whole needle, so these rows show that no part of 10ms,
    // X10, 1.2.3 or 0xG is styled as a number.
    QTest::newRow("not numbers") << "10ms X10 1.2.3 0xG" << 113
                                 << Expects{{"10ms", 0}, {"X10", 0}, {"1.2.3", 0}, {"0xG", 0}};
    // PGM, LBL and VAR style both themselves and the word after them as TokName, while later
    // tokens on the line return to their usual classes.
    QTest::newRow("label words and their names") << "PGM 10\r\nLBL start\r\nVAR SPEED = 5" << 113
                                                 << Expects{{"PGM", TokName}, {"10", TokName}, {"LBL", TokName},
                                                            {"start", TokName}, {"VAR", TokName}, {"SPEED", TokName},
                                                            {"=", TokOperator}, {"5", TokNumber}};
    // Name words with digits attached stay one name token, and GOTO after them is a keyword again.
    QTest::newRow("label word with its number") << "FLG3 LB12 GOTO" << 113
                                                << Expects{{"FLG3", TokName}, {"LB12", TokName}, {"GOTO", 10}};
    // A name word at a line end does not make the next line's first word a name.
    QTest::newRow("a name does not run into the next line") << "VAR\r\nMOVE" << 113
                                                            << Expects{{"VAR", TokName}, {"MOVE", TokKeyword}};
    // Word operators such as and and not share the operator class with symbols like <=.
    QTest::newRow("operators") << "A <= B and not C" << 113
                               << Expects{{"A", 0}, {" ", TokWhitespace}, {"<=", TokOperator},
                                          {"and", TokOperator}, {"not", TokOperator}};
    QTest::newRow("punctuation") << "IF (1, 2)" << 113 << Expects{{"(", 0}, {"1", TokNumber}, {",", 0}, {")", 0}};
    // A control character and the degree sign are bad characters outside a comment but plain text
    // inside one. The needle C2 B0 is the degree sign in UTF-8, as classOf searches.
    QTest::newRow("bad characters") << QString::fromUtf8("MOVE\x01 90\u00B0 ' 90\u00B0") << 113
                                    << Expects{{"\x01", TokBadChar}, {"90", TokNumber}, {"\xC2\xB0", TokBadChar},
                                               {"' 90\xC2\xB0", TokComment}};
    // With options 112, keywords and operators go unstyled, while numbers, strings and comments
    // are still styled.
    QTest::newRow("plain-text options") << "MOVE 10 + \"s\" ' c" << 112
                                        << Expects{{"MOVE", 0}, {"10", TokNumber}, {"+", 0},
                                                   {"\"s\"", TokString}, {"' c", TokComment}};
    // With options 0 nothing is styled, not even the comment mark.
    QTest::newRow("no options") << "MOVE 10 ' c" << 0 << Expects{{"MOVE", 0}, {"10", 0}, {"'", 0}, {"c", 0}};
}

void TestSourceView::lexing()
{
    QFETCH(QString, program);
    QFETCH(int, options);
    QFETCH(Expects, expects);

    SourceLex lex;
    configureDeviceLex(lex);
    // Setting options after configureDeviceLex lets each row's value replace its 113.
    lex.SetOptions(options);
    SourceView v;
    v.setLexParams(&lex);
    setProgram(v, program);
    styleRest(v);

    qsizetype from = 0;
    for (const Expect &e : expects)
        QVERIFY2(classOf(v, e.needle, from) == e.cls, e.needle.constData());
}

void TestSourceView::colouriseOffLeavesEverythingDefault()
{
    SourceLex lex;
    configureDeviceLex(lex);
    SourceView v;
    v.setLexParams(&lex);
    // Even with a configured lex attached, colouring off leaves every byte in the default class.
    v.setColourise(false);
    setProgram(v, QStringLiteral("MOVE 10 ' c\r\n\"s\""));
    styleRest(v);
    const long len = v.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    for (long i = 0; i < len; ++i)
        QCOMPARE(styleAt(v, i), int(TokDefault));
}

void TestSourceView::refreshRecoloursAfterKeywordChange()
{
    SourceLex lex;
    configureDeviceLex(lex);
    SourceView v;
    v.setLexParams(&lex);
    setProgram(v, QStringLiteral("MOVE HOME\r\nHOME"));
    styleRest(v);
    qsizetype from = 0;
    // HOME is not a keyword in demo.rw.
    QCOMPARE(classOf(v, "HOME", from), int(TokDefault));

    // Loading list 0 again replaces it, so MOVE loses its keyword class once HOME is the only
    // word.
    QCOMPARE(lex.LoadKeywordFile(0, writeFile("HOME\n")), SourceLex::LoadResult::Loaded);
    v.Refresh();
    styleRest(v);
    from = 0;
    QCOMPARE(classOf(v, "MOVE", from), int(TokDefault));
    QCOMPARE(classOf(v, "HOME", from), int(TokKeyword));
    QCOMPARE(classOf(v, "HOME", from), int(TokKeyword));
}

void TestSourceView::sharedSetsReachEveryEditor()
{
    SourceLex lex;
    configureDeviceLex(lex);
    SourceTokenInfo info;
    SourceView a, b;
    for (SourceView *v : {&a, &b}) {
        v->setLexParams(&lex);
        v->setTokenInfo(&info);
        setProgram(*v, QStringLiteral("HOME\r\n"));
        styleRest(*v);
    }

    // No Refresh: the editors follow the shared objects by themselves.
    QCOMPARE(lex.LoadKeywordFile(0, writeFile("HOME\n")), SourceLex::LoadResult::Loaded);
    info.SetForeColor(TokKeyword, 0x0000FF);
    for (SourceView *v : {&a, &b}) {
        // QTRY_COMPARE polls while processing events, so the new colour may reach each editor
        // after the change rather than at once.
        QTRY_COMPARE(v->SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, TokKeyword), 0x0000FFL);
        styleRest(*v);
        QCOMPARE(styleAt(*v, 0), int(TokKeyword));
    }
}

// Document-wide values come from SourceViewParams and per-class looks from SourceTokenInfo.
// Refresh applies both to the Scintilla styles read back below.
void TestSourceView::lookReachesStyles()
{
    SourceViewParams params;
    SourceTokenInfo info;
    SourceView v;
    v.setParams(&params);
    v.setTokenInfo(&info);

    params.SetTextColor(0x112233);
    params.SetBackColor(0x445566);
    params.SetFontBold(true);
    params.SetTabWidth(3);
    params.SetAutoIndent(true);
    params.SetTabOption(1);
    info.SetForeColor(TokComment, 0x008000);
    info.SetBackColor(TokComment, 0xF0F0F0);
    info.SetStyleFlags(TokComment, SourceTokenInfo::Italic);
    info.SetStyleFlags(TokOperator, SourceTokenInfo::Bold | SourceTokenInfo::Italic);
    info.SetForeColor(TokDefault, 0xFFFFFF);   // the program's white-on-white for classes 0 and 1
    info.SetBackColor(TokDefault, 0xFFFFFF);
    v.Refresh();

    auto style = [&v](unsigned msg, int cls) { return v.SendScintilla(msg, static_cast<unsigned long>(cls)); };
    // QScintilla hands Qt's font weight over negated.
    auto bold = [&style](int cls) { return style(QsciScintillaBase::SCI_STYLEGETWEIGHT, cls) == -QFont::Bold; };
    using B = QsciScintillaBase;
    QCOMPARE(style(B::SCI_STYLEGETFORE, TokComment), 0x008000L);
    QCOMPARE(style(B::SCI_STYLEGETBACK, TokComment), 0xF0F0F0L);
    QCOMPARE(style(B::SCI_STYLEGETITALIC, TokComment), 1L);
    QVERIFY(!bold(TokComment));
    QVERIFY(bold(TokOperator));
    QCOMPARE(style(B::SCI_STYLEGETITALIC, TokOperator), 1L);
    // Default text and blanks use the document's colours and font.
    for (int cls : {int(TokDefault), int(TokWhitespace), int(B::STYLE_DEFAULT)}) {
        QCOMPARE(style(B::SCI_STYLEGETFORE, cls), 0x112233L);
        QCOMPARE(style(B::SCI_STYLEGETBACK, cls), 0x445566L);
        // The white-on-white set for TokDefault does not show here: the document's colours and
        // bold font win for these classes.
        QVERIFY(bold(cls));
    }
    QCOMPARE(v.tabWidth(), 3);
    QVERIFY(v.autoIndent());
    // Tab option 1 makes indentation use spaces, as this check expects.
    QVERIFY(!v.indentationsUseTabs());
    // The lowest byte is red: 0x00FF8000 splits into red 00, green 80 and blue FF, so the colour
    // has red 00, green 80 and blue FF.
    QCOMPARE(colorFromWin(0x00FF8000), QColor(0x00, 0x80, 0xFF));
    // Preference files may hold Windows system colours (window background).
    QCOMPARE(colorFromWin(int(0x80000005)), QGuiApplication::palette().color(QPalette::Base));
}

// QTEST_MAIN creates a full application, which the widgets, key events and clipboard need.
QTEST_MAIN(TestSourceView)
#include "tst_sourceview.moc"
