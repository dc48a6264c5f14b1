/*
 * Checks the About dialog's title, labels, icon and modality. It also checks that the OK button
 * ends a modal run with Accepted and hides the dialog. The version label must use the three
 * version numbers as plain integers.
 */
#include "about.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace qmx;

class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void texts();
    void okCloses();
};

void TestAbout::texts()
{
    frmAbout box;
    QCOMPARE(box.windowTitle(), QStringLiteral("About QMX Terminal"));
    QCOMPARE(box.findChild<QLabel *>("lblTitle")->text(), QStringLiteral("QMX Terminal"));
    // Plain numbers, not the zero-padded form of the stored version text.
    QCOMPARE(box.findChild<QLabel *>("lblVersion")->text(),
             QStringLiteral("Version %1.%2.%3").arg(QMX_VERSION_MAJOR).arg(QMX_VERSION_MINOR).arg(QMX_VERSION_PATCH));
    QCOMPARE(box.findChild<QLabel *>("lblDescription")->text(),
             QStringLiteral("A communications, programming, and upgrade utility for the QMX Motion "
                            "Control Product Family."));
    QCOMPARE(box.findChild<QLabel *>("lblDisclaimer")->text(), aboutNotice());
    // This guards against both sides being empty, which would let the comparison above pass with
    // no notice text at all.
    QVERIFY(!aboutNotice().isEmpty());
    const QLabel *icon = box.findChild<QLabel *>("picIcon");
    QVERIFY(!icon->pixmap().isNull());
    QVERIFY(box.isModal());
}

void TestAbout::okCloses()
{
    QWidget main;
    main.show();
    frmAbout box(&main);
    bool clicked = false;
    // The zero-delay timer fires only once exec has started its event loop, so the click lands on
    // the shown modal dialog; clicked proves the timer ran.
    QTimer::singleShot(0, &box, [&] {
        QVERIFY(box.isVisible());
        QTest::mouseClick(box.findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
        clicked = true;
    });
    QCOMPARE(box.exec(), int(QDialog::Accepted));
    QVERIFY(clicked);
    QVERIFY(!box.isVisible());
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
