// The control-lines, translation and baud-change dialogs, driven through their widgets.
#include "commdialogs.h"
#include "formchild.h"
#include "processstate.h"
#include "globals.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest>

using namespace qmx;
using qmx::test::formChild;

namespace {

// Clicks the widget's centre; a failing QVERIFY here records the failure and returns from this
// helper only.
void click(QWidget *w)
{
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// On the box itself: a check box stretched by its layout only reacts there.
void click(QCheckBox *box)
{
    QVERIFY(box);
    QStyleOptionButton opt;
    opt.initFrom(box);
    opt.text = box->text();
    // The style's click rectangle is computed from the box's own state, font and text.
    const QRect hit = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &opt, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, hit.center());
}

// A name with no matching box makes findChild return null, which fails the check inside click.
void clickBoxes(QDialog &dlg, const QStringList &names)
{
    for (const QString &name : names)
        click(dlg.findChild<QCheckBox *>(name));
}

// Runs check on the modal dialog once its event loop is running.
template <class Check>
void whenModal(Check check)
{
    // A zero-delay timer runs once control reaches an event loop, here the dialog's exec loop, so
    // this must be called before the call that opens the dialog. The lambda holds its own copy of
    // check.
    QTimer::singleShot(0, qApp, [check] {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY2(dlg, "no modal dialog");
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        check(*dlg);
        if (dlg->isVisible())   // a failed check must not leave the test hanging
            dlg->reject();
    });
}

// The five translation fields of CommRec, in the order the data rows list them. Q_DECLARE_METATYPE
// below lets it serve as a test column.
struct Translation {
    short TranslateCR, CRTranslate, ControlHEX, NotCRLF, DisplayHEX;
};

CommRec withTranslation(const Translation &t)
{
    // Fields other than these five keep CommRec's defaults.
    CommRec r;
    r.TranslateCR = t.TranslateCR;
    r.CRTranslate = t.CRTranslate;
    r.ControlHEX = t.ControlHEX;
    r.NotCRLF = t.NotCRLF;
    r.DisplayHEX = t.DisplayHEX;
    return r;
}

Translation translationOf(const CommRec &r)
{
    return {r.TranslateCR, r.CRTranslate, r.ControlHEX, r.NotCRLF, r.DisplayHEX};
}

} // namespace

Q_DECLARE_METATYPE(Translation)

class TstCommDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { test::resetProcessState(); }

    void controlLines_data();
    void controlLines();
    void controlLinesCancelWritesNothing();

    void translate_data();
    void translate();
    void translateOkWithoutChangesLeavesPreferences();
    void translateTexts();

    void showControlLinesModal();
    void baudChangeNotice();
    void baudChangeUntickShowsAgain();
};

void TstCommDialogs::controlLines_data()
{
    QTest::addColumn<bool>("rts");
    QTest::addColumn<bool>("dtr");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("okEnabled");
    // rtsAfter and dtrAfter are read only in rows where OK ends up enabled.
    QTest::addColumn<short>("rtsAfter");
    QTest::addColumn<short>("dtrAfter");

    const QString r = QStringLiteral("chkRTS"), d = QStringLiteral("chkDTR");
    QTest::newRow("none") << false << false << QStringList{} << false << vbFalse << vbFalse;
    QTest::newRow("rts on") << false << false << QStringList{r} << true << vbTrue << vbFalse;
    QTest::newRow("dtr off") << true << true << QStringList{d} << true << vbTrue << vbFalse;
    QTest::newRow("both flip") << true << false << QStringList{r, d} << true << vbFalse << vbTrue;
    // Clicking back to the loaded value clears that box's changed bit.
    QTest::newRow("back") << false << true << QStringList{r, r} << false << vbFalse << vbTrue;
    // The clicks r, d, r put RTS back but leave DTR flipped, so OK stays enabled.
    QTest::newRow("one back") << false << false << QStringList{r, d, r} << true << vbFalse << vbTrue;
}

void TstCommDialogs::controlLines()
{
    QFETCH(bool, rts);
    QFETCH(bool, dtr);
    QFETCH(QStringList, clicks);
    QFETCH(bool, okEnabled);

    CommRec rec;
    rec.RTSActive = rts ? vbTrue : vbFalse;
    rec.DTRActive = dtr ? vbTrue : vbFalse;
    int told = 0;
    // The callback counts how often the dialog reports a write.
    frmControlLines dlg(rec, [&told] { ++told; });
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    QCOMPARE(dlg.windowTitle(), QStringLiteral("RS 232 Control Lines"));
    QCOMPARE(formChild<QCheckBox>(dlg, QStringLiteral("chkRTS"))->isChecked(), rts);
    QCOMPARE(formChild<QCheckBox>(dlg, QStringLiteral("chkDTR"))->isChecked(), dtr);
    QCOMPARE(formChild<QPushButton>(dlg, QStringLiteral("cmdCtrlLines_1"))->text(), QStringLiteral("Cancel"));
    // OK starts disabled because nothing has changed yet.
    QVERIFY(!formChild<QPushButton>(dlg, QStringLiteral("cmdCtrlLines_0"))->isEnabled());

    clickBoxes(dlg, clicks);
    QCOMPARE(formChild<QPushButton>(dlg, QStringLiteral("cmdCtrlLines_0"))->isEnabled(), okEnabled);
    QCOMPARE(rec.RTSActive, rts ? vbTrue : vbFalse);   // nothing written before OK

    // Clicking a disabled OK is part of the test: it must neither close the dialog nor write.
    click(formChild<QPushButton>(dlg, QStringLiteral("cmdCtrlLines_0")));
    if (okEnabled) {
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QFETCH(short, rtsAfter);
        QFETCH(short, dtrAfter);
        QCOMPARE(rec.RTSActive, rtsAfter);
        QCOMPARE(rec.DTRActive, dtrAfter);
        QCOMPARE(told, 1);
        QVERIFY(dlg.written());
    } else {
        QVERIFY(dlg.isVisible());   // a disabled OK does nothing
        QCOMPARE(told, 0);
    }
}

void TstCommDialogs::controlLinesCancelWritesNothing()
{
    CommRec rec;
    rec.RTSActive = vbTrue;
    int told = 0;
    frmControlLines dlg(rec, [&told] { ++told; });
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    clickBoxes(dlg, {QStringLiteral("chkRTS"), QStringLiteral("chkDTR")});
    click(formChild<QPushButton>(dlg, QStringLiteral("cmdCtrlLines_1")));
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(rec.RTSActive, vbTrue);
    // DTR keeps CommRec's default of vbFalse.
    QCOMPARE(rec.DTRActive, vbFalse);
    QCOMPARE(told, 0);
}

void TstCommDialogs::translate_data()
{
    QTest::addColumn<Translation>("before");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<Translation>("after");

    // Receive and transmit boxes write different fields.
    QTest::newRow("receive") << Translation{0, 0, 0, 0, 0} << QStringList{"chkCR_Translate"}
                             << Translation{0, 1, 0, 0, 0};
    // The transmit box chkTranslate_CR writes TranslateCR, while the receive box chkCR_Translate
    // writes CRTranslate.
    QTest::newRow("transmit") << Translation{0, 0, 0, 0, 0} << QStringList{"chkTranslate_CR"}
                              << Translation{1, 0, 0, 0, 0};
    // DisplayHEX is a bit set: box _0 is bit 0 and box _1 is bit 1, so ticking both from 0 gives
    // 3.
    QTest::newRow("both hex") << Translation{0, 0, 0, 0, 0}
                              << QStringList{"chkDisplay_to_Hex_0", "chkDisplay_to_Hex_1"}
                              << Translation{0, 0, 0, 0, 3};
    // Unticking box _1 clears bit 1, so 3 becomes 1; the other fields are untouched.
    QTest::newRow("hex 80-FF off") << Translation{1, 0, 1, 0, 3} << QStringList{"chkDisplay_to_Hex_1"}
                                   << Translation{1, 0, 1, 0, 1};
    QTest::newRow("control") << Translation{0, 1, 0, 0, 2}
                             << QStringList{"chkControl_to_Hex", "chkNot_CRLF"}
                             << Translation{0, 1, 1, 1, 2};
    QTest::newRow("all off") << Translation{1, 1, 1, 1, 3}
                             << QStringList{"chkCR_Translate", "chkTranslate_CR", "chkControl_to_Hex",
                                            "chkNot_CRLF", "chkDisplay_to_Hex_0", "chkDisplay_to_Hex_1"}
                             << Translation{0, 0, 0, 0, 0};
}

void TstCommDialogs::translate()
{
    QFETCH(Translation, before);
    QFETCH(QStringList, clicks);
    QFETCH(Translation, after);

    CommRec rec = withTranslation(before);
    int told = 0;
    frmTranslate dlg(rec, [&told] { ++told; });
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    QCOMPARE(dlg.windowTitle(), QStringLiteral("Comm. Character Translation"));
    QCOMPARE(formChild<QCheckBox>(dlg, QStringLiteral("chkTranslate_CR"))->isChecked(), before.TranslateCR != 0);
    QCOMPARE(formChild<QCheckBox>(dlg, QStringLiteral("chkCR_Translate"))->isChecked(), before.CRTranslate != 0);
    QCOMPARE(formChild<QCheckBox>(dlg, QStringLiteral("chkControl_to_Hex"))->isChecked(), before.ControlHEX != 0);
    QCOMPARE(formChild<QCheckBox>(dlg, QStringLiteral("chkNot_CRLF"))->isChecked(), before.NotCRLF != 0);
    QCOMPARE(formChild<QCheckBox>(dlg, QStringLiteral("chkDisplay_to_Hex_0"))->isChecked(), (before.DisplayHEX & 1) != 0);
    QCOMPARE(formChild<QCheckBox>(dlg, QStringLiteral("chkDisplay_to_Hex_1"))->isChecked(), (before.DisplayHEX & 2) != 0);
    QVERIFY(!formChild<QPushButton>(dlg, QStringLiteral("cmdTranslate_0"))->isEnabled());

    clickBoxes(dlg, clicks);
    // Every row changes something, so OK must be enabled before it is clicked.
    QVERIFY(formChild<QPushButton>(dlg, QStringLiteral("cmdTranslate_0"))->isEnabled());
    click(formChild<QPushButton>(dlg, QStringLiteral("cmdTranslate_0")));

    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(told, 1);
    const Translation got = translationOf(rec);
    QCOMPARE(got.TranslateCR, after.TranslateCR);
    QCOMPARE(got.CRTranslate, after.CRTranslate);
    QCOMPARE(got.ControlHEX, after.ControlHEX);
    QCOMPARE(got.NotCRLF, after.NotCRLF);
    QCOMPARE(got.DisplayHEX, after.DisplayHEX);
}

void TstCommDialogs::translateOkWithoutChangesLeavesPreferences()
{
    // Bits the dialog has no box for survive when nothing was changed.
    CommRec rec = withTranslation({1, 0, 1, 1, 6});
    int told = 0;
    whenModal([](QDialog &dlg) {
        auto *dialog = qobject_cast<frmTranslate *>(&dlg);
        QVERIFY(dialog);
        // Ticking Not_CRLF twice returns it to the loaded value, so OK goes back to disabled.
        clickBoxes(dlg, {"chkNot_CRLF", "chkNot_CRLF"});
        QVERIFY(!formChild<QPushButton>(dlg, "cmdTranslate", 0)->isEnabled());
        QTest::keyClick(&dlg, Qt::Key_Return);   // OK is the default button, but disabled
        QVERIFY(dlg.isVisible());
        click(formChild<QPushButton>(dlg, "cmdTranslate", 1));
    });
    // Cancel makes Show_Translate return false without calling the callback.
    QVERIFY(!Show_Translate(rec, nullptr, [&told] { ++told; }));
    QCOMPARE(told, 0);
    // 6 is bits 1 and 2; only bit 1 has a box.
    QCOMPARE(rec.DisplayHEX, short(6));
    QCOMPARE(rec.NotCRLF, short(1));
}

void TstCommDialogs::translateTexts()
{
    CommRec rec;
    frmTranslate dlg(rec);
    QStringList texts;
    for (const QGroupBox *g : dlg.findChildren<QGroupBox *>())
        texts << g->title();
    for (const QLabel *l : dlg.findChildren<QLabel *>())
        texts << l->text();
    for (const QAbstractButton *b : dlg.findChildren<QAbstractButton *>())
        texts << b->text();
    // Both lists are sorted, so order does not matter but every text must appear as often as
    // expected.
    texts.sort();
    QStringList expected{"Receive", "Transmit:", "Display:", "CR => CRLF:", "CR => CRLF:",
                         "Control Char. ==> <HEX>:", "Display Char. ==> <HEX>:", "(00-1F)",
                         "(00-1F, except CR/LF)", "(20-7F)", "(80-FF)",
                         "Translate incoming CRs to CR/LF", "Translate outgoing CRs to CR/LF",
                         "Display Control Characters as HEX equivalent", "(except CR/LF)",
                         "Display All Characters as HEX equivalent",
                         "Display All Characters as HEX equivalent", "OK", "Cancel"};
    expected.sort();
    QCOMPARE(texts, expected);
    // Each box sits in its own frame.
    QCOMPARE(formChild<QCheckBox>(dlg, QStringLiteral("chkCR_Translate"))->parent()->objectName(), QStringLiteral("fraReceive"));
    QCOMPARE(formChild<QCheckBox>(dlg, QStringLiteral("chkTranslate_CR"))->parent()->objectName(), QStringLiteral("fraTransmit"));
    QCOMPARE(formChild<QCheckBox>(dlg, QStringLiteral("chkDisplay_to_Hex_1"))->parent()->objectName(), QStringLiteral("fraDisplay"));
}

void TstCommDialogs::showControlLinesModal()
{
    CommRec rec;
    int told = 0;
    whenModal([](QDialog &dlg) {
        QCOMPARE(dlg.objectName(), QStringLiteral("frmControlLines"));
        clickBoxes(dlg, {"chkDTR"});
        click(dlg.findChild<QPushButton *>(QStringLiteral("cmdCtrlLines_0")));
    });
    // OK makes Show_Control_Lines return true and write DTR; RTS keeps its default.
    QVERIFY(Show_Control_Lines(rec, nullptr, [&told] { ++told; }));
    QCOMPARE(told, 1);
    QCOMPARE(rec.DTRActive, vbTrue);
    QCOMPARE(rec.RTSActive, vbFalse);

    // Esc is Cancel.
    whenModal([](QDialog &dlg) {
        clickBoxes(dlg, {"chkRTS"});
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    // Called without a callback.
    QVERIFY(!Show_Control_Lines(rec, nullptr));
    QCOMPARE(rec.RTSActive, vbFalse);
}

void TstCommDialogs::baudChangeNotice()
{
    // After the reset the notice is switched on.
    QCOMPARE(G().ShowBaudChange, vbTrue);
    whenModal([](QDialog &dlg) {
        auto *notice = qobject_cast<frmBaudChange *>(&dlg);
        QVERIFY(notice);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("UPGRADE"));
        QCOMPARE(formChild<QLabel>(dlg, "lblBaudChange")->text(),
                 QStringLiteral("During UPGRADE, the BaudRate is changed to 19200"));
        QCOMPARE(formChild<QCheckBox>(dlg, "chkNoShowAgain")->text(), QStringLiteral("Don't Show Again."));
        QVERIFY(!formChild<QCheckBox>(dlg, "chkNoShowAgain")->isChecked());
        click(formChild<QCheckBox>(dlg, "chkNoShowAgain"));
        QCOMPARE(G().ShowBaudChange, vbFalse);   // written at once, not on closing
        click(formChild<QPushButton>(dlg, "cmdClose"));
    });
    // Returns true when the notice was shown.
    QVERIFY(Show_Baud_Change(nullptr));
    QCOMPARE(G().ShowBaudChange, vbFalse);

    // Turned off: the upgrade goes ahead without the notice.
    QVERIFY(!Show_Baud_Change(nullptr));
}

void TstCommDialogs::baudChangeUntickShowsAgain()
{
    G().ShowBaudChange = vbFalse;
    {
        // The notice edits the flag it is given directly, so ticking the box changes
        // G().ShowBaudChange at once.
        frmBaudChange notice(G().ShowBaudChange);
        notice.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notice));
        // The box starts ticked because the flag is off.
        QVERIFY(formChild<QCheckBox>(notice, QStringLiteral("chkNoShowAgain"))->isChecked());
        click(formChild<QCheckBox>(notice, QStringLiteral("chkNoShowAgain")));
        QCOMPARE(G().ShowBaudChange, vbTrue);
        notice.close();   // the window's own close keeps the choice too
    }
    QCOMPARE(G().ShowBaudChange, vbTrue);

    bool shown = false;
    // The dialog is only recorded and accepted; Show_Baud_Change must still report it as shown.
    whenModal([&shown](QDialog &dlg) {
        shown = dlg.objectName() == QStringLiteral("frmBaudChange");
        dlg.accept();
    });
    QVERIFY(Show_Baud_Change(nullptr));
    QVERIFY(shown);
}

QTEST_MAIN(TstCommDialogs)
#include "tst_commdialogs.moc"
