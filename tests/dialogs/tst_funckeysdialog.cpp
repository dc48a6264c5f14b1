// The function-key setup dialog, driven through its widgets.
#include "filedialogs.h"
#include "processstate.h"
#include "formchild.h"
#include "funckeyrun.h"
#include "funckeysdialog.h"
#include "globals.h"
#include "stubcommwindow.h"
#include "cp1252.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace qmx;

namespace {
using Copy = frmFunc_Keys::TreeCopyCmd;
using Command = frmFunc_Keys::Command;

} // namespace

namespace {

QString fixture(const QString &name)
{
    return QString::fromLocal8Bit(qgetenv("QMX_SOURCE_DIR")) + QStringLiteral("/tests/models/fixtures/") + name;
}

// What Done asks of the terminal window.
class FakeCommWindow : public test::StubCommWindow {
public:
    // Counts how many times Fill_Func_Keys is called, so doneAndCancel can check that Done and
    // Enter ask the terminal window once and Cancel never.
    int fills = 0;
    void Fill_Func_Keys() override { ++fills; }
};

// `groups` groups; key k has caption "c<k>" and contents "d<k>" unless every
// group is to look the same.
CommRec keyedRecord(const QString &name, short groups, bool sameTexts = false)
{
    // Example: keyedRecord("Axis", 3) gives group names "Axis G1" to "Axis G3" and 30 keys
    // "c0"/"d0" to "c29"/"d29". With sameTexts every group is named "Same" and key k gets k % 10,
    // so key 29 reads "c9"/"d9".
    CommRec r;
    r.Name = name;
    r.FGroupCt = groups;
    for (int g = 0; g < groups; ++g)
        r.FGrpName << (sameTexts ? QStringLiteral("Same") : QStringLiteral("%1 G%2").arg(name).arg(g + 1));
    for (int k = 0; k < groups * 10; ++k) {
        const int n = sameTexts ? k % 10 : k;
        r.FuncKeys << FuncKeyRec{QStringLiteral("c%1").arg(n), QStringLiteral("d%1").arg(n)};
    }
    return r;
}

// Only FGroup, the group names and each key's Label and Command are compared. Any other field,
// such as Name, is checked separately where a test needs it.
bool sameKeys(const CommRec &a, const CommRec &b)
{
    if (a.FGroup != b.FGroup || a.FGrpName != b.FGrpName || a.FuncKeys.size() != b.FuncKeys.size())
        return false;
    for (qsizetype k = 0; k < a.FuncKeys.size(); ++k)
        if (a.FuncKeys[k].Label != b.FuncKeys[k].Label || a.FuncKeys[k].Command != b.FuncKeys[k].Command)
            return false;
    return true;
}

// A null widget fails the test and skips the click. Otherwise one click lands in the widget's
// centre with no modifiers.
void click(QWidget *w, Qt::MouseButton button = Qt::LeftButton)
{
    QVERIFY(w);
    QTest::mouseClick(w, button, {}, w->rect().center());
}

// The menu pops up through the event loop, so QTRY_VERIFY polls until it is visible before
// clicking the action's centre. It then polls until the menu has closed, so the caller checks
// state only after the menu is gone.
void choose(QMenu *menu, QAction *item)
{
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QTRY_VERIFY(!menu->isVisible());
}

// Walks every item, whether collapsed or not, and matches the key stored in column 0 under
// Qt::UserRole. Returns nullptr when no item carries that key.
QTreeWidgetItem *treeItem(QTreeWidget *tree, const QString &key)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == key)
            return *it;
    return nullptr;
}

// Scrolling to the item first places its rect inside the viewport, so the click lands on the item
// and not on whatever shows at that point.
void clickNode(QTreeWidget *tree, const QString &key, Qt::MouseButton button = Qt::LeftButton)
{
    QTreeWidgetItem *item = treeItem(tree, key);
    QVERIFY2(item, qPrintable(key));
    tree->scrollToItem(item);
    const QPoint pos = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), button, {}, pos);
    if (button == Qt::RightButton) {
        // What the platform sends after a right click; QTest does not.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, pos, tree->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(tree->viewport(), &menu);
    }
}

// Returns the column-0 text of each top-level item in tree order. Comparing the whole list checks
// both which terminals are present and their order.
QStringList topLevelTexts(QTreeWidget *tree)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(0);
    return texts;
}

// The shown fields as "name=", "c<i>=", "d<i>=" entries.
QStringList shownFields(const frmFunc_Keys &dlg)
{
    // There are 21 entries in this order: the group name, then c0, d0, c1, d1 and so on up to c9,
    // d9. The "group" row of copyFromTree_data lists them in the same order.
    QStringList f{QStringLiteral("name=") + test::formChild<QLineEdit>(dlg, "txtGroupName")->text()};
    for (int i = 0; i < 10; ++i)
        f << QStringLiteral("c%1=").arg(i) + test::formChild<QLineEdit>(dlg, "txtFunc_Lbl", i)->text()
          << QStringLiteral("d%1=").arg(i) + test::formChild<QLineEdit>(dlg, "txtFunc_Contents", i)->text();
    return f;
}

// `fields` with the entries of `changes` put in place of those they name.
QStringList withChanges(QStringList fields, const QStringList &changes)
{
    for (const QString &c : changes) {
        // The name keeps the "=", so "c4=Go" replaces only the entry starting with "c4=" and never
        // touches "name=". A change that names no entry is dropped.
        const QString name = c.left(c.indexOf(u'=') + 1);
        for (QString &f : fields)
            if (f.startsWith(name))
                f = c;
    }
    return fields;
}

// Show_Func_Key_Setup blocks in the dialog's own event loop, so the check is queued with a
// zero-delay timer to run inside that loop. Rejecting the dialog afterwards, when it is still
// visible, lets the blocking call return.
template <class Check>
void whenModal(Check check)
{
    QTimer::singleShot(0, qApp, [check] {
        auto *dlg = qobject_cast<frmFunc_Keys *>(QApplication::activeModalWidget());
        QVERIFY2(dlg, "no modal dialog");
        check(*dlg);
        if (dlg->isVisible())
            dlg->reject();
    });
}

} // namespace

class TstFuncKeysDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void modalAtTheKeyInCompactView();
    void stepping_data();
    void stepping();
    void doneAndCancel_data();
    void doneAndCancel();
    void codesMenu_data();
    void codesMenu();
    void codesAtTheFocusedCaret_data();
    void codesAtTheFocusedCaret();
    void tabSelectsTheField();
    void codesGoToTheArrowsField();
    void treeOfTerminalsAndBrowsedFiles();
    void copyFromTree_data();
    void copyFromTree();
    void removeTerminal();

private:
    // Index 0 of CommDocs and CommWindows is filled with an empty record and nullptr, so the
    // terminals start at index 1. m_windows owns the fake windows, and CommWindows holds raw
    // pointers to them.
    void setTerminals(const QList<CommRec> &recs);
    // Shown, active, in the expanded view with browse.ttm added as W3 and W5.
    void openExpandedWithBrowse(frmFunc_Keys &dlg);

    // Owns the fake terminal windows whose pointers sit in CommWindows. It is cleared before the
    // globals are reset and each time setTerminals replaces them.
    std::vector<std::unique_ptr<FakeCommWindow>> m_windows;
};

void TstFuncKeysDialog::init()
{
    test::resetProcessState();
    // Sets a known preferences path so treeOfTerminalsAndBrowsedFiles can check that browsing
    // another file only reads it and leaves this path unchanged.
    G().PrefsFileName = QStringLiteral("/tmp/own.ttm");
    setTerminals({keyedRecord(QStringLiteral("Axis"), 3), keyedRecord(QStringLiteral("Spindle"), 1)});
}

void TstFuncKeysDialog::cleanup()
{
    m_windows.clear();
    test::resetProcessState();
}

void TstFuncKeysDialog::setTerminals(const QList<CommRec> &recs)
{
    GlobalState &g = G();
    m_windows.clear();
    g.CommDocs = {CommRec{}};
    g.CommWindows = {nullptr};
    for (const CommRec &r : recs) {
        g.CommDocs << r;
        m_windows.push_back(std::make_unique<FakeCommWindow>());
        g.CommWindows << m_windows.back().get();
    }
    g.CommCt = short(recs.size());
    g.CurCommIdx = 1;
}

void TstFuncKeysDialog::openExpandedWithBrowse(frmFunc_Keys &dlg)
{
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    click(test::formChild<QToolButton>(dlg, "picMore"));
    // The runner returns the fixture path in place of a real file dialog, so Browse loads
    // browse.ttm without any user input.
    setFileDialogRunner([](const FileDialogRequest &, QWidget *) { return fixture(QStringLiteral("browse.ttm")); });
    click(test::formChild<QPushButton>(dlg, "cmdBrowse"));
}

void TstFuncKeysDialog::modalAtTheKeyInCompactView()
{
    // Record 2 is "Spindle", whose single group is named "Spindle G1". Key 4 should then focus the
    // fifth caption field and make key 4 current.
    G().CurCommIdx = 2;
    bool checked = false;
    whenModal([&](frmFunc_Keys &dlg) {
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("QMX Terminal Function Key Setup"));
        QCOMPARE(QApplication::focusWidget(), test::formChild<QLineEdit>(dlg, "txtFunc_Lbl", 4));
        QCOMPARE(dlg.model().currentKey(), 4);
        QCOMPARE(test::formChild<QLineEdit>(dlg, "txtGroupName")->text(), QStringLiteral("Spindle G1"));
        QVERIFY(!dlg.expanded());
        QVERIFY(test::formChild<QToolButton>(dlg, "picMore")->isVisible());
        QVERIFY(!test::formChild<QToolButton>(dlg, "picLess")->isVisible());
        QVERIFY(!dlg.model().modified());
        checked = true;
    });
    // The call returns only after whenModal's check has rejected the dialog. `checked` proves that
    // the check actually ran.
    Show_Func_Key_Setup(nullptr, 4);
    QVERIFY(checked);
}

void TstFuncKeysDialog::stepping_data()
{
    QTest::addColumn<short>("groups");
    QTest::addColumn<bool>("sameTexts");
    QTest::addColumn<QString>("clicks");   // L left (next), R right (previous)
    QTest::addColumn<int>("shownGroup");
    QTest::addColumn<bool>("modified");

    QTest::newRow("left is next") << short(3) << false << "L" << 2 << true;
    QTest::newRow("right wraps to last") << short(3) << false << "R" << 3 << true;
    QTest::newRow("left wraps to first") << short(3) << false << "LLL" << 1 << true;
    QTest::newRow("one group") << short(1) << false << "LR" << 1 << false;
    // Nothing shown changed, so nothing is modified.
    QTest::newRow("same texts") << short(3) << true << "L" << 2 << false;
}

// A left click on cmdSet shows the next group and a right click the previous one, wrapping at both
// ends. Stepping counts as a modification only when the shown texts change.
void TstFuncKeysDialog::stepping()
{
    QFETCH(short, groups);
    QFETCH(bool, sameTexts);
    QFETCH(QString, clicks);
    QFETCH(int, shownGroup);
    QFETCH(bool, modified);

    setTerminals({keyedRecord(QStringLiteral("Axis"), groups, sameTexts)});
    frmFunc_Keys dlg;
    dlg.show();
    for (const QChar c : clicks)
        click(test::formChild<QPushButton>(dlg, "cmdSet"), c == u'L' ? Qt::LeftButton : Qt::RightButton);
    QCOMPARE(test::formChild<QPushButton>(dlg, "cmdSet")->text(), QStringLiteral("Group %1").arg(shownGroup));
    // base() is the index of the first key of the shown group. Example: group 3 gives (3 - 1) * 10
    // = 20, so field 9 shows key 29, "c29".
    QCOMPARE(dlg.model().base(), (shownGroup - 1) * 10);
    // With sameTexts every group repeats c0 to c9, so field 9 reads "c9" in every group.
    const int key = sameTexts ? 9 : (shownGroup - 1) * 10 + 9;
    QCOMPARE(test::formChild<QLineEdit>(dlg, "txtFunc_Lbl", 9)->text(), QStringLiteral("c%1").arg(key));
    QCOMPARE(test::formChild<QLineEdit>(dlg, "txtFunc_Contents", 9)->text(), QStringLiteral("d%1").arg(key));
    QCOMPARE(dlg.model().modified(), modified);
    QCOMPARE(dlg.model().currentKey(), 0);   // showing a group chooses no key
}

void TstFuncKeysDialog::doneAndCancel_data()
{
    QTest::addColumn<bool>("sameTexts");
    QTest::addColumn<bool>("edit");        // types "New" into the caption of F2 of group 1
    QTest::addColumn<int>("steps");        // left clicks on cmdSet afterwards
    QTest::addColumn<QString>("close");    // "done", "cancel", "enter" (in a contents field)
    QTest::addColumn<bool>("written");
    QTest::addColumn<short>("fgroup");
    QTest::addColumn<int>("fills");

    // fgroup is the expected FGroup, which is the base of the group shown at close. One step gives
    // group 2 and FGroup 10, two steps give 20, and no step gives 0. Cancel writes nothing. Done
    // without any visible change also keeps 0, yet still refills the window once.
    QTest::newRow("cancel after edits") << false << true << 1 << "cancel" << false << short(0) << 0;
    QTest::newRow("done after edits") << false << true << 1 << "done" << true << short(10) << 1;
    QTest::newRow("done after stepping only") << false << false << 2 << "done" << true << short(20) << 1;
    QTest::newRow("done, same texts shown") << true << false << 1 << "done" << false << short(0) << 1;
    QTest::newRow("enter is done") << false << true << 0 << "enter" << true << short(0) << 1;
}

void TstFuncKeysDialog::doneAndCancel()
{
    QFETCH(bool, sameTexts);
    QFETCH(bool, edit);
    QFETCH(int, steps);
    QFETCH(QString, close);
    QFETCH(bool, written);
    QFETCH(short, fgroup);
    QFETCH(int, fills);

    setTerminals({keyedRecord(QStringLiteral("Axis"), 3, sameTexts)});
    const CommRec before = G().CommDocs[1];
    frmFunc_Keys dlg;
    dlg.show();
    if (edit) {
        // Selecting all first makes the typed "New" replace "c1" instead of being inserted into
        // it.
        test::formChild<QLineEdit>(dlg, "txtFunc_Lbl", 1)->selectAll();
        QTest::keyClicks(test::formChild<QLineEdit>(dlg, "txtFunc_Lbl", 1), QStringLiteral("New"));
    }
    for (int i = 0; i < steps; ++i)
        click(test::formChild<QPushButton>(dlg, "cmdSet"));
    // Return in a contents field closes the dialog like Done. The mouse path picks the Done or
    // Cancel button of the cmdCmd array by the Command value.
    if (close == u"enter")
        QTest::keyClick(test::formChild<QLineEdit>(dlg, "txtFunc_Contents", 3), Qt::Key_Return);
    else
        click(test::formChild<QPushButton>(dlg, "cmdCmd", int(close == u"done" ? Command::Done : Command::Cancel)));

    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), close == u"cancel" ? int(QDialog::Rejected) : int(QDialog::Accepted));
    const CommRec &rec = G().CommDocs[1];
    QCOMPARE(rec.FGroup, fgroup);
    QCOMPARE(m_windows[0]->fills, fills);
    QCOMPARE(rec.FuncKeys[1].Label, edit && written ? QStringLiteral("New") : before.FuncKeys[1].Label);
    // When Done writes, only FGroup and F2's caption may differ from the record before. sameKeys
    // then proves that no other group name, caption or contents changed.
    CommRec expected = before;
    if (written) {
        expected.FGroup = fgroup;
        expected.FuncKeys[1].Label = rec.FuncKeys[1].Label;
    }
    QVERIFY(sameKeys(rec, expected));
}

void TstFuncKeysDialog::codesMenu_data()
{
    QTest::addColumn<QString>("contents");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");   // 0: caret at selStart
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Cr/Lf at the caret") << "AB" << 1 << 0 << 5 << "A^M^JB";
    QTest::newRow("replaces the selection") << "ABCD" << 1 << 2 << 6 << "A^[D";
    QTest::newRow("timer on at end") << "X" << 1 << 0 << 14 << "X^t1";
    // With nothing before the caret the sum is 0, so by the rule in the rows below the checksum
    // character is AnsiToUnicode(128).
    QTest::newRow("checksum at start") << "XYZ" << 0 << 0 << 16 << QString(QChar(AnsiToUnicode(128))) + "XYZ";
    // "^M" counts as 94 + 77 = 171: the checksum is 128 + 85.
    QTest::newRow("checksum after a code") << "^M" << 2 << 0 << 16 << "^M" + QString(QChar(AnsiToUnicode(213)));
}

// Clicking F4's arrow (Label1 index 3) makes key 3 current and opens the codes menu. The chosen
// code replaces the selection, or goes in at the caret, and lands in both the field and the
// model's Command.
void TstFuncKeysDialog::codesMenu()
{
    QFETCH(QString, contents);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(int, item);
    QFETCH(QString, expected);

    G().CommDocs[1].FuncKeys[3].Command = contents;
    frmFunc_Keys dlg;
    dlg.show();
    QLineEdit *box = test::formChild<QLineEdit>(dlg, "txtFunc_Contents", 3);
    if (selLength > 0)
        box->setSelection(selStart, selLength);
    else
        box->setCursorPosition(selStart);
    click(test::formChild<QToolButton>(dlg, "Label1", 3));
    QCOMPARE(dlg.model().currentKey(), 3);
    // Each menu action's caption must match the FuncKeyCodes entry at the same index.
    QCOMPARE(test::formChild<QAction>(dlg, "mnuCodes", item)->text(), QString::fromLatin1(FuncKeyCodes[size_t(item)].caption));
    choose(test::formChild<QMenu>(dlg, "mCodes"), test::formChild<QAction>(dlg, "mnuCodes", item));
    QCOMPARE(box->text(), expected);
    QCOMPARE(dlg.model().keys()[3].Command, expected);
    QVERIFY(dlg.model().modified());
}

void TstFuncKeysDialog::codesAtTheFocusedCaret_data()
{
    QTest::addColumn<QString>("contents");
    QTest::addColumn<QString>("keys");       // pressed in the field after clicking into it
    QTest::addColumn<QList<int>>("items");   // chosen one after the other from the arrow's menu
    QTest::addColumn<QString>("typed");      // typed afterwards
    QTest::addColumn<QString>("expected");

    const auto ansi = [](int code) { return QString(QChar(AnsiToUnicode(code))); };
    QTest::newRow("bell at the end") << "abc" << "End" << QList<int>{1} << "" << "abc^G";
    QTest::newRow("in the middle") << "abc" << "Home Right" << QList<int>{1} << "" << "a^Gbc";
    QTest::newRow("over the operator's selection")
        << "abcd" << "Home Right S+Right S+Right" << QList<int>{6} << "" << "a^[d";
    // The digits typed after the code go in at the caret the code left behind, directly after
    // "^d".
    QTest::newRow("digits follow the code") << "abc" << "End" << QList<int>{9} << "250" << "abc^d250";
    // "abc^G" sums to 459: 128 + (-459 mod 128) = 181.
    QTest::newRow("checksum after a code") << "abc" << "End" << QList<int>{1, 16} << "" << "abc^G" + ansi(181);
    // Only "ab" counts: 195, so 128 + 61.
    QTest::newRow("checksum of the text before the caret")
        << "abc" << "Home Right Right" << QList<int>{16} << "" << "ab" + ansi(189) + "c";
}

// The operator's way: click into the contents, move the caret with the keys,
// press the arrow beside the field and choose from its menu, go on typing.
void TstFuncKeysDialog::codesAtTheFocusedCaret()
{
    QFETCH(QString, contents);
    QFETCH(QString, keys);
    QFETCH(QList<int>, items);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    G().CommDocs[1].FuncKeys[3].Command = contents;
    frmFunc_Keys dlg;
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QLineEdit *box = test::formChild<QLineEdit>(dlg, "txtFunc_Contents", 3);
    click(box);
    QTRY_COMPARE(QApplication::focusWidget(), box);
    for (const QString &k : keys.split(u' ', Qt::SkipEmptyParts)) {
        const bool shift = k.startsWith(QLatin1String("S+"));
        const QString name = shift ? k.mid(2) : k;
        // Any name other than End or Home is treated as Right, so the data rows use only these
        // three names, each with an optional "S+" for Shift.
        const Qt::Key key = name == u"End" ? Qt::Key_End : name == u"Home" ? Qt::Key_Home : Qt::Key_Right;
        QTest::keyClick(box, key, shift ? Qt::ShiftModifier : Qt::NoModifier);
    }
    for (const int item : items) {
        click(test::formChild<QToolButton>(dlg, "Label1", 3));
        choose(test::formChild<QMenu>(dlg, "mCodes"), test::formChild<QAction>(dlg, "mnuCodes", item));
        // Back in the field with the caret after the code, nothing selected.
        QTRY_COMPARE(QApplication::focusWidget(), box);
        QVERIFY(!box->hasSelectedText());
    }
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), expected);
    QCOMPARE(dlg.model().keys()[3].Command, expected);
    QCOMPARE(dlg.model().currentKey(), 3);
}

void TstFuncKeysDialog::tabSelectsTheField()
{
    G().CommDocs[1].FuncKeys[3].Command = QStringLiteral("abc");
    frmFunc_Keys dlg;
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // Opening selects the caption of the key the terminal asked for.
    QCOMPARE(QApplication::focusWidget(), test::formChild<QLineEdit>(dlg, "txtFunc_Lbl", 0));
    QCOMPARE(test::formChild<QLineEdit>(dlg, "txtFunc_Lbl", 0)->selectedText(), QStringLiteral("c0"));
    // Tab moves from F4's caption to its contents and selects all of "abc". Code item 1 then
    // replaces the whole text, leaving just "^G".
    click(test::formChild<QLineEdit>(dlg, "txtFunc_Lbl", 3));
    QTest::keyClick(test::formChild<QLineEdit>(dlg, "txtFunc_Lbl", 3), Qt::Key_Tab);
    QLineEdit *box = test::formChild<QLineEdit>(dlg, "txtFunc_Contents", 3);
    QTRY_COMPARE(QApplication::focusWidget(), box);
    QCOMPARE(box->selectedText(), QStringLiteral("abc"));
    click(test::formChild<QToolButton>(dlg, "Label1", 3));
    choose(test::formChild<QMenu>(dlg, "mCodes"), test::formChild<QAction>(dlg, "mnuCodes", 1));
    QCOMPARE(box->text(), QStringLiteral("^G"));
}

void TstFuncKeysDialog::codesGoToTheArrowsField()
{
    frmFunc_Keys dlg;
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // Typing in F2's contents, then the arrow of F4: the code is F4's.
    click(test::formChild<QLineEdit>(dlg, "txtFunc_Contents", 1));
    QTRY_COMPARE(QApplication::focusWidget(), test::formChild<QLineEdit>(dlg, "txtFunc_Contents", 1));
    click(test::formChild<QToolButton>(dlg, "Label1", 3));
    choose(test::formChild<QMenu>(dlg, "mCodes"), test::formChild<QAction>(dlg, "mnuCodes", 1));
    // F2's contents keep their text even though F2 had focus. F4's field, never clicked, gets the
    // code after its "d3", and then takes the focus.
    QCOMPARE(test::formChild<QLineEdit>(dlg, "txtFunc_Contents", 1)->text(), QStringLiteral("d1"));
    QCOMPARE(test::formChild<QLineEdit>(dlg, "txtFunc_Contents", 3)->text(), QStringLiteral("d3^G"));
    QTRY_COMPARE(QApplication::focusWidget(), test::formChild<QLineEdit>(dlg, "txtFunc_Contents", 3));
    QCOMPARE(dlg.model().currentKey(), 3);
}

void TstFuncKeysDialog::treeOfTerminalsAndBrowsedFiles()
{
    // State -1 marks record 2, and "Spindle" must still appear in the tree.
    G().CommDocs[2].State = -1;   // closed terminals are listed too
    frmFunc_Keys dlg;
    dlg.show();
    const int compact = dlg.width();
    QVERIFY(!test::formChild<QTreeWidget>(dlg, "tvwFunctionGroups")->isVisible());
    click(test::formChild<QToolButton>(dlg, "picMore"));
    QVERIFY(test::formChild<QTreeWidget>(dlg, "tvwFunctionGroups")->isVisible());
    QVERIFY(test::formChild<QToolButton>(dlg, "picLess")->isVisible() && !test::formChild<QToolButton>(dlg, "picMore")->isVisible());
    QVERIFY(dlg.width() > compact);
    QTreeWidget *tree = test::formChild<QTreeWidget>(dlg, "tvwFunctionGroups");
    QCOMPARE(topLevelTexts(tree), (QStringList{"Axis (Active Window)", "Spindle"}));
    // Nodes are keyed W<terminal>G<group>F<key><C|D>, with F counted from 1 and C or D marking
    // caption or contents. Example: W1G3F10C is Axis key (3 - 1) * 10 + 9 = 29, whose caption is
    // "c29".
    QCOMPARE(tree->currentItem(), treeItem(tree, "W1"));
    QCOMPARE(treeItem(tree, "W1G3")->text(0), QStringLiteral("Axis G3"));
    QCOMPARE(treeItem(tree, "W1G3F10C")->text(0), QStringLiteral("c29"));
    QCOMPARE(treeItem(tree, "W2G1F1D")->text(0), QStringLiteral("d0"));

    tree->expandAll();
    QStringList asked;
    setFileDialogRunner([&asked](const FileDialogRequest &req, QWidget *) {
        asked << req.params.title;
        return fixture(QStringLiteral("browse.ttm"));
    });
    click(test::formChild<QPushButton>(dlg, "cmdBrowse"));
    QCOMPARE(asked, QStringList{"Select QMXTerm Preferences File"});
    // Browsing reads the chosen file into the tree but leaves PrefsFileName as it was.
    QCOMPARE(G().PrefsFileName, QStringLiteral("/tmp/own.ttm"));   // only read
    QCOMPARE(topLevelTexts(tree), (QStringList{"Axis (Active Window)", "Spindle", "Bench A", "Terminal3"}));
    QVERIFY(treeItem(tree, "W3") && treeItem(tree, "W5") && !treeItem(tree, "W4"));
    // Loading the file collapses the terminals that expandAll had opened before.
    QVERIFY(!treeItem(tree, "W1")->isExpanded() && !treeItem(tree, "W2")->isExpanded());
    QCOMPARE(treeItem(tree, "W3G1F1D")->text(0), QStringLiteral("HM^M"));
    // terminalEntries() reports 5 even though the tree shows 4 top-level items, with no W4 among
    // them.
    QCOMPARE(dlg.tree().terminalEntries(), 5);

    // No terminals in the file, or no file picked: nothing added.
    setFileDialogRunner([](const FileDialogRequest &, QWidget *) { return fixture(QStringLiteral("nocomm.ttm")); });
    click(test::formChild<QPushButton>(dlg, "cmdBrowse"));
    setFileDialogRunner([](const FileDialogRequest &, QWidget *) { return QString(); });
    click(test::formChild<QPushButton>(dlg, "cmdBrowse"));
    // A file with no terminals and an empty path from the runner both leave the tree and the entry
    // count as they were.
    QCOMPARE(tree->topLevelItemCount(), 4);
    QCOMPARE(dlg.tree().terminalEntries(), 5);
    QCOMPARE(G().PrefsFileName, QStringLiteral("/tmp/own.ttm"));

    // Collapsing hides the tree and restores the compact width. Opening it again keeps the four
    // entries rather than loading the tree a second time.
    click(test::formChild<QToolButton>(dlg, "picLess"));
    QVERIFY(!test::formChild<QTreeWidget>(dlg, "tvwFunctionGroups")->isVisible());
    QCOMPARE(dlg.width(), compact);
    click(test::formChild<QToolButton>(dlg, "picMore"));
    QCOMPARE(tree->topLevelItemCount(), 4);   // filled once per dialog
}

void TstFuncKeysDialog::copyFromTree_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<Copy>("item");
    QTest::addColumn<int>("currentKey");   // caption field clicked first
    QTest::addColumn<QStringList>("changes");

    // Group copies the whole group holding the clicked node, here from a contents node. That
    // includes its name, and empty keys in the source clear the shown fields.
    QTest::newRow("group") << "W3G1F2D" << Copy::Group << 0
                           << QStringList{"name=Moves", "c0=Home", "d0=HM^M", "c1=Go", "d1=GO1^M", "c2=", "d2=",
                                          "c3=", "d3=", "c4=", "d4=", "c5=", "d5=", "c6=", "d6=", "c7=", "d7=",
                                          "c8=", "d8=", "c9=Stop", "d9=\"ST\""};
    // A top-level terminal node has no group to copy, so nothing changes and the model stays
    // unmodified.
    QTest::newRow("group needs a group node") << "W3" << Copy::Group << 0 << QStringList{};
    QTest::newRow("function key") << "W3G1F2" << Copy::FunctionKey << 4 << QStringList{"c4=Go", "d4=GO1^M"};
    QTest::newRow("function key from its contents")
        << "W3G2F1D" << Copy::FunctionKey << 4 << QStringList{"c4=Jog", "d4=JG100^M"};
    QTest::newRow("function key needs a key node") << "W3G1" << Copy::FunctionKey << 4 << QStringList{};
    // Caption and Content copy one field of the clicked node's key into the current key, whichever
    // of that key's nodes is clicked. Example: W3G1F2D gives caption "Go" to field c6.
    QTest::newRow("caption") << "W3G1F2D" << Copy::Caption << 6 << QStringList{"c6=Go"};
    // W2G1F1C is Spindle's first key, whose contents "d0" go into field d7.
    QTest::newRow("content") << "W2G1F1C" << Copy::Content << 7 << QStringList{"d7=d0"};
}

void TstFuncKeysDialog::copyFromTree()
{
    QFETCH(QString, node);
    QFETCH(Copy, item);
    QFETCH(int, currentKey);
    QFETCH(QStringList, changes);

    frmFunc_Keys dlg;
    openExpandedWithBrowse(dlg);
    // Clicking a caption field makes that key current, and each copy goes into the current key.
    click(test::formChild<QLineEdit>(dlg, "txtFunc_Lbl", currentKey));
    QCOMPARE(dlg.model().currentKey(), currentKey);
    const QStringList before = shownFields(dlg);

    // The left click makes the node the tree's current key. The right click then opens mTreeCopy
    // for that same node.
    clickNode(test::formChild<QTreeWidget>(dlg, "tvwFunctionGroups"), node);
    QCOMPARE(dlg.treeKey(), node);
    clickNode(test::formChild<QTreeWidget>(dlg, "tvwFunctionGroups"), node, Qt::RightButton);
    choose(test::formChild<QMenu>(dlg, "mTreeCopy"), test::formChild<QAction>(dlg, "mnuTreeCopy", int(item)));

    QCOMPARE(shownFields(dlg), withChanges(before, changes));
    // An empty change list means the copy was refused, and the model must then stay unmodified.
    QCOMPARE(dlg.model().modified(), !changes.isEmpty());
    // Into the working copy like typing.
    QCOMPARE(dlg.model().keys()[currentKey].Label, test::formChild<QLineEdit>(dlg, "txtFunc_Lbl", currentKey)->text());
    QCOMPARE(dlg.model().keys()[currentKey].Command, test::formChild<QLineEdit>(dlg, "txtFunc_Contents", currentKey)->text());
    QCOMPARE(dlg.model().groupNames()[0], test::formChild<QLineEdit>(dlg, "txtGroupName")->text());
    QCOMPARE(dlg.model().currentKey(), currentKey);
}

void TstFuncKeysDialog::removeTerminal()
{
    const CommRec before = G().CommDocs[2];
    frmFunc_Keys dlg;
    openExpandedWithBrowse(dlg);
    QTreeWidget *tree = test::formChild<QTreeWidget>(dlg, "tvwFunctionGroups");

    clickNode(tree, "W3G2F1C");
    // The Remove action's text follows the terminal of the current node, whether a key node under
    // W3 or a group node under W2.
    QCOMPARE(test::formChild<QAction>(dlg, "mnuTreeCopy", int(Copy::Remove))->text(), QStringLiteral("Remove \"Bench A\""));
    clickNode(tree, "W2G1");
    QCOMPARE(test::formChild<QAction>(dlg, "mnuTreeCopy", int(Copy::Remove))->text(), QStringLiteral("Remove \"Spindle\""));
    clickNode(tree, "W2G1", Qt::RightButton);
    choose(test::formChild<QMenu>(dlg, "mTreeCopy"), test::formChild<QAction>(dlg, "mnuTreeCopy", int(Copy::Remove)));

    // Removing drops the W2 entry and all its nodes from the tree only. CommDocs[2] keeps its keys
    // and name, and the model is not marked modified.
    QCOMPARE(topLevelTexts(tree), (QStringList{"Axis (Active Window)", "Bench A", "Terminal3"}));
    QVERIFY(!dlg.tree().find(u"W2G1F1C"));
    QVERIFY(sameKeys(G().CommDocs[2], before));
    QCOMPARE(G().CommDocs[2].Name, before.Name);
    QVERIFY(!dlg.model().modified());
}

QTEST_MAIN(TstFuncKeysDialog)
#include "tst_funckeysdialog.moc"
