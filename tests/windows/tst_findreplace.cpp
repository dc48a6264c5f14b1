/*
 * Tests FindReplace's find-next, replace and replace-all on a SourceView, and the frmFind dialog
 * that drives them. Each case builds a fresh editor and loads text with setText, which clears the
 * undo history and the modified flag and then places the selection. Results are read back as
 * selection ranges and text through Scintilla messages. Search options come from short
 * comma-separated flags. The dialog test relies on lastFind() carrying the search text and options
 * from Find mode to Replace mode, and init resets process state so that record starts fresh in
 * each test.
 */
#include "finddialog.h"
#include "processstate.h"
#include "formchild.h"
#include "sourceview.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace qmx;

// Needed so FindResult can be a QTest data column and compared with QCOMPARE.
Q_DECLARE_METATYPE(qmx::FindResult)

namespace {

// "mc" match case, "ww" whole word, "wrap", "up" backwards, joined by commas.
FindOptions options(const QString &flags)
{
    // SkipEmptyParts makes "" produce no flags, so every option is false; "up,wrap" sets backwards
    // and wrapAround.
    const QStringList f = flags.split(QLatin1Char(','), Qt::SkipEmptyParts);
    FindOptions o;
    o.matchCase = f.contains(QLatin1String("mc"));
    o.wholeWord = f.contains(QLatin1String("ww"));
    o.wrapAround = f.contains(QLatin1String("wrap"));
    o.backwards = f.contains(QLatin1String("up"));
    return o;
}

long send(SourceView &ed, unsigned int msg)
{
    return ed.SendScintilla(msg);
}

void setText(SourceView &ed, const QString &text, long selStart, long selEnd)
{
    ed.setText(text);
    // Clearing the undo stack and the modified flag lets tests show that a find changes nothing
    // and that one undo returns replaceAll to the unmodified state.
    ed.ClearUndoStack();
    ed.setModified(false);
    // SCI_SETSEL takes the anchor first and the caret second.
    ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(selStart), selEnd);
}

QPair<long, long> selection(SourceView &ed)
{
    return {send(ed, QsciScintillaBase::SCI_GETSELECTIONSTART), send(ed, QsciScintillaBase::SCI_GETSELECTIONEND)};
}

} // namespace

class TestFindReplace : public QObject {
    Q_OBJECT
private slots:
    void init() { test::resetProcessState(); }

    void findNext_data();
    void findNext();
    void replace_data();
    void replace();
    void replaceAll_data();
    void replaceAll();
    void dialog();
};

// Positions: "Alpha" 0, "alpha" 6, "ALPHA" 12, "alphabet" 18, CR LF 26,
// "alpha" 28, "?" 34.
static const QString Sample = QStringLiteral("Alpha alpha ALPHA alphabet\r\nalpha ?");

void TestFindReplace::findNext_data()
{
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<FindResult>("result");
    QTest::addColumn<int>("found");   // start of the selected match

    QTest::newRow("any case from the start") << 0 << 0 << "alpha" << "" << FindResult::Found << 0;
    // The search starts at the selection's end, so with "Alpha" selected at 0..5 the next match is
    // at 6.
    QTest::newRow("after the last match") << 0 << 5 << "alpha" << "" << FindResult::Found << 6;
    QTest::newRow("match case") << 0 << 0 << "alpha" << "mc" << FindResult::Found << 6;
    QTest::newRow("match case, capitals") << 0 << 0 << "ALPHA" << "mc" << FindResult::Found << 12;
    QTest::newRow("part of a word") << 17 << 17 << "alpha" << "" << FindResult::Found << 18;
    // With whole word set, "alphabet" at 18 is skipped and the next match is at 28.
    QTest::newRow("whole word skips it") << 17 << 17 << "alpha" << "ww" << FindResult::Found << 28;
    // After 29 no match remains, so the search wraps to 0 and reports Wrapped.
    QTest::newRow("wrap around") << 29 << 29 << "alpha" << "wrap" << FindResult::Wrapped << 0;
    QTest::newRow("no wrap: not found") << 29 << 29 << "alpha" << "" << FindResult::NotFound << 29;
    // Going backwards searches before the selection's start of 12, finding 6.
    QTest::newRow("backwards") << 12 << 17 << "alpha" << "up" << FindResult::Found << 6;
    QTest::newRow("backwards wraps to the end") << 0 << 5 << "alpha" << "up,wrap" << FindResult::Wrapped << 28;
    // The caret at 0 finds ALPHA at 12 normally; the second search, done in findNext, must wrap
    // back to that same match.
    QTest::newRow("only match is the selection") << 0 << 0 << "ALPHA" << "mc,wrap" << FindResult::Found << 12;
    QTest::newRow("not found") << 3 << 3 << "beta" << "wrap" << FindResult::NotFound << 3;
    QTest::newRow("empty search") << 3 << 3 << "" << "wrap" << FindResult::NotFound << 3;
    // The document can't hold it, so it must not find the '?' it would become.
    QTest::newRow("outside the code page") << 0 << 0 << QStringLiteral("\u4e2d") << "wrap" << FindResult::NotFound << 0;
}

void TestFindReplace::findNext()
{
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(QString, what);
    QFETCH(QString, flags);
    QFETCH(FindResult, result);
    QFETCH(int, found);
    SourceView ed;
    setText(ed, Sample, selStart, selEnd);
    FindReplace fr(&ed);
    QCOMPARE(fr.findNext(what, options(flags)), result);
    // A failed search leaves the selection where it was.
    if (result == FindResult::NotFound)
        QCOMPARE(selection(ed), qMakePair(long(selStart), long(selEnd)));
    else
        QCOMPARE(selection(ed), qMakePair(long(found), long(found + what.toUtf8().size())));
    // The same match again from there: "only match" finds itself by wrapping.
    if (QByteArray(QTest::currentDataTag()) == "only match is the selection")
        QCOMPARE(fr.findNext(what, options(flags)), FindResult::Wrapped);
    // Finding never marks the document as modified.
    QVERIFY(!ed.Modified());
}

void TestFindReplace::replace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("nextStart");   // -1: none found
    // The selected a1 becomes b22, which is one character longer, so the second a1 moves from 3 to
    // 4.
    QTest::newRow("selected match replaced, next found") << "a1 a1 a1" << 0 << 2 << "" << "b22 a1 a1" << 4;
    // With an empty selection, nothing matches it, so replace only finds the first a1.
    QTest::newRow("no selection: only found") << "a1 a1" << 0 << 0 << "" << "a1 a1" << 0;
    QTest::newRow("any case") << "A1 a1" << 0 << 2 << "" << "b22 a1" << 4;
    // With match case set, the selected A1 is not a match, so it is left alone and the next a1 at
    // 3 is found.
    QTest::newRow("match case: not a match") << "A1 a1" << 0 << 2 << "mc" << "A1 a1" << 3;
    QTest::newRow("last one, no wrap") << "x a1" << 2 << 4 << "" << "x b22" << -1;
    // Backwards, the selection at 3..5 is replaced and the search goes on before it, finding 0.
    QTest::newRow("backwards goes on before it") << "a1 a1" << 3 << 5 << "up" << "a1 b22" << 0;
}

void TestFindReplace::replace()
{
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(QString, flags);
    QFETCH(QString, after);
    QFETCH(int, nextStart);
    SourceView ed;
    setText(ed, text, selStart, selEnd);
    const FindResult r = FindReplace(&ed).replace(QStringLiteral("a1"), QStringLiteral("b22"), options(flags));
    QCOMPARE(ed.text(), after);
    QCOMPARE(r, nextStart < 0 ? FindResult::NotFound : FindResult::Found);
    if (nextStart >= 0)
        QCOMPARE(selection(ed), qMakePair(long(nextStart), long(nextStart + 2)));
}

void TestFindReplace::replaceAll_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("with");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("after");
    QTest::newRow("every one") << "cat concat\r\ncat" << "cat" << "dog" << "" << 3 << "dog condog\r\ndog";
    QTest::newRow("whole words") << "cat concat\r\ncat" << "cat" << "dog" << "ww" << 2 << "dog concat\r\ndog";
    QTest::newRow("match case") << "Cat cat" << "cat" << "x" << "mc" << 1 << "Cat x";
    // Searching goes on after each inserted replacement, so "aa" does not match again and the
    // count stays 2.
    QTest::newRow("replacement holds the search") << "a a" << "a" << "aa" << "" << 2 << "aa aa";
    QTest::newRow("to nothing") << "a-b-c" << "-" << "" << "" << 2 << "abc";
    QTest::newRow("none") << "abc" << "x" << "y" << "wrap" << 0 << "abc";
    QTest::newRow("outside the code page becomes ?") << "a b" << "b" << QStringLiteral("\u4e2d") << "" << 1 << "a ?";
}

void TestFindReplace::replaceAll()
{
    QFETCH(QString, text);
    QFETCH(QString, what);
    QFETCH(QString, with);
    QFETCH(QString, flags);
    QFETCH(int, count);
    QFETCH(QString, after);
    SourceView ed;
    // The caret in the middle: the whole document is still replaced.
    setText(ed, text, 2, 2);
    QCOMPARE(FindReplace(&ed).replaceAll(what, with, options(flags)), count);
    QCOMPARE(ed.text(), after);
    // The document is marked modified only when something was replaced.
    QCOMPARE(ed.Modified(), count > 0);
    if (count > 0) {
        // One undo step takes back every replacement.
        ed.Undo();
        QCOMPARE(ed.text(), text);
        // setText emptied the undo stack, so no undo remains once the single replace-all step is
        // undone.
        QVERIFY(!ed.CanUndo());
        QVERIFY(!ed.Modified());
    }
}

void TestFindReplace::dialog()
{
    SourceView ed;
    setText(ed, QStringLiteral("one two one\r\ntwo"), 4, 7);   // "two" selected
    // The stored wrap option is what checks chkWrap when the dialog opens.
    lastFind().options.wrapAround = true;
    frmFind dlg(&ed);

    dlg.Open(false);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Find"));
    QVERIFY(dlg.isVisible());
    QVERIFY(!test::formChild<QLineEdit>(dlg, "txtReplace")->isVisible());
    QVERIFY(!test::formChild<QPushButton>(dlg, "cmdReplaceAll")->isVisible());
    QCOMPARE(test::formChild<QLineEdit>(dlg, "txtFind")->text(), QStringLiteral("two"));   // the selection
    QVERIFY(test::formChild<QCheckBox>(dlg, "chkWrap")->isChecked());
    QVERIFY(test::formChild<QRadioButton>(dlg, "optDown")->isChecked());

    QTest::mouseClick(test::formChild<QPushButton>(dlg, "cmdFindNext"), Qt::LeftButton);
    // The next "two" follows "one two one" (11 characters) and CR LF, so it runs from 13 to 16.
    QCOMPARE(selection(ed), qMakePair(13L, 16L));
    QCOMPARE(lastFind().what, QStringLiteral("two"));
    QTest::mouseClick(test::formChild<QPushButton>(dlg, "cmdFindNext"), Qt::LeftButton);   // wraps to the first
    QCOMPARE(selection(ed), qMakePair(4L, 7L));
    QVERIFY(test::formChild<QLabel>(dlg, "lblStatus")->text().startsWith(QStringLiteral("Passed the end")));

    test::formChild<QLineEdit>(dlg, "txtFind")->setText(QStringLiteral("three"));
    // Return presses the default button, Find Next.
    QTest::keyClick(test::formChild<QLineEdit>(dlg, "txtFind"), Qt::Key_Return);   // Find Next is the default
    QCOMPARE(test::formChild<QLabel>(dlg, "lblStatus")->text(), QStringLiteral("Cannot find \"three\"."));
    QCOMPARE(selection(ed), qMakePair(4L, 7L));

    test::formChild<QLineEdit>(dlg, "txtFind")->clear();
    QVERIFY(!test::formChild<QPushButton>(dlg, "cmdFindNext")->isEnabled());

    // Replace: the last search comes back, the options stay as set.
    dlg.reject();
    QVERIFY(!dlg.isVisible());
    // Clearing the selection means that reopening takes the search text from lastFind(), which
    // still holds "three" even though the box was cleared.
    ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, 0UL, 0L);
    dlg.Open(true);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Replace"));
    QVERIFY(test::formChild<QLineEdit>(dlg, "txtReplace")->isVisible());
    QCOMPARE(test::formChild<QLineEdit>(dlg, "txtFind")->text(), QStringLiteral("three"));
    test::formChild<QLineEdit>(dlg, "txtFind")->setText(QStringLiteral("ONE"));
    test::formChild<QLineEdit>(dlg, "txtReplace")->setText(QStringLiteral("1"));
    // Without match case, "ONE" matches both words "one", so two replacements are made.
    test::formChild<QCheckBox>(dlg, "chkWholeWord")->setChecked(true);
    QTest::mouseClick(test::formChild<QPushButton>(dlg, "cmdReplaceAll"), Qt::LeftButton);
    QCOMPARE(ed.text(), QStringLiteral("1 two 1\r\ntwo"));
    QCOMPARE(test::formChild<QLabel>(dlg, "lblStatus")->text(), QStringLiteral("2 replacements made."));
    QCOMPARE(lastFind().with, QStringLiteral("1"));
    QVERIFY(lastFind().options.wholeWord);

    test::formChild<QCheckBox>(dlg, "chkMatchCase")->setChecked(true);
    test::formChild<QLineEdit>(dlg, "txtFind")->setText(QStringLiteral("TWO"));
    // With match case on, "TWO" matches nothing, so Replace leaves the text unchanged.
    QTest::mouseClick(test::formChild<QPushButton>(dlg, "cmdReplace"), Qt::LeftButton);
    QCOMPARE(ed.text(), QStringLiteral("1 two 1\r\ntwo"));
    QCOMPARE(test::formChild<QLabel>(dlg, "lblStatus")->text(), QStringLiteral("Cannot find \"TWO\"."));
}

QTEST_MAIN(TestFindReplace)
#include "tst_findreplace.moc"
