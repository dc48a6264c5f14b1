// The program loads the tutorials browser as a module when Help opens it.
// This test program, like qmxterm, exports its symbols to the module and has
// no browser linked in.
#include "globals.h"
#include "mainwindow.h"
#include "msgboxrecorder.h"
#include "processstate.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QtTest>

using namespace qmx;

class TestBrowserModule : public QObject {
    Q_OBJECT
private slots:
    void init() { test::resetProcessState(); }
    void cleanup() { test::resetProcessState(); }
    void helpLoadsTheBrowserAndCloseUnloadsIt();
};

namespace {

QWidget *browserIn(QMdiArea *area)
{
    for (QMdiSubWindow *sub : area->subWindowList()) {
        if (sub->widget() && sub->widget()->inherits("qmx::frmBrowser"))
            return sub->widget();
    }
    return nullptr;
}

} // namespace

void TestBrowserModule::helpLoadsTheBrowserAndCloseUnloadsIt()
{
    test::MsgBoxRecorder boxes;
    G().BrowserTutorials = QStringLiteral("about:blank");
    auto *main = new mdiTavo_Term;
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->show();
    QVERIFY(!browserIn(main->mdiArea()));

    main->action(HelpCmd::Tutorials)->trigger();
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    const QPointer<QWidget> browser = browserIn(main->mdiArea());
    QVERIFY(browser);
    QVERIFY(browser->isVisible());
    QCOMPARE(G().BrowserStartAddress, QStringLiteral("about:blank"));

    // Help again only brings the open browser forward.
    const int windows = int(main->mdiArea()->subWindowList().size());
    main->action(HelpCmd::Tutorials)->trigger();
    QCOMPARE(int(main->mdiArea()->subWindowList().size()), windows);
    QCOMPARE(browserIn(main->mdiArea()), browser.data());

    // Closing the main window closes the browser through the module.
    const QPointer<mdiTavo_Term> guard(main);
    QVERIFY(main->close());
    QTRY_VERIFY(guard.isNull());
    QTRY_VERIFY(browser.isNull());
    QVERIFY(boxes.boxes.isEmpty());
}

QTEST_MAIN(TestBrowserModule)
#include "tst_browsermodule.moc"
