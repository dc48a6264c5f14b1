/*
 * Tests the browser window. BrowserLogic's address list and caption timer, and BrowserSettings'
 * addresses, are checked without any window. The real frmBrowser is then exercised against a local
 * HTTP server: navigating, saving geometry on close, keeping the state when closed with the main
 * window, staying usable when very small, and opening the tutorials and an unreachable address
 * from the main window. init and cleanup reset the process state and close any open browser, so
 * each test starts fresh.
 */
#include "browser.h"
#include "processstate.h"
#include "formchild.h"
#include "globals.h"
#include "mainwindow.h"
#include "preferences.h"
#include "twips.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolBar>
#include <QToolButton>
#include <QWebEngineView>
#include <QtTest>

using namespace qmx;

namespace {

// Generous because the web engine's first page load can take a while.
constexpr int LoadTimeoutMs = 30000;

// Serves a few fixed pages on the loopback interface.
class PageServer : public QObject {
public:
    PageServer()
    {
        m_pages.insert("/a.html", "<html><head><title>Page A</title></head><body>A</body></html>");
        m_pages.insert("/b.html", "<html><head><title>Page B</title></head><body>B</body></html>");
        m_pages.insert("/tutorials.html",
                       "<html><head><title>Tutorials</title></head><body>T</body></html>");
        connect(&m_server, &QTcpServer::newConnection, this, &PageServer::accept);
        // With no port given, listen picks a free one; url() reads it back.
        m_server.listen(QHostAddress::LocalHost);
    }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }
    bool listening() const { return m_server.isListening(); }

private:
    void accept()
    {
        // Drains every pending connection, since one signal can cover several.
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
            // Each socket is deleted once the client or the server closes it.
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }
    void answer(QTcpSocket *s)
    {
        // Bytes accumulate per socket until the blank line that ends the headers has arrived.
        QByteArray &buf = m_requests[s];
        buf += s->readAll();
        if (!buf.contains("\r\n\r\n"))
            return;
        // The request line's second field is the path; "GET /a.html HTTP/1.1" gives "/a.html". A
        // path with a query string matches no page and gets a 404.
        const QList<QByteArray> line = buf.left(buf.indexOf("\r\n")).split(' ');
        // The buffer is dropped before replying, so no entry outlives its socket.
        m_requests.remove(s);
        const QByteArray path = line.size() > 1 ? line.at(1) : QByteArray();
        const bool found = m_pages.contains(path);
        const QByteArray body = found ? m_pages.value(path) : QByteArray("not found");
        // An HTTP/1.0 reply with Content-Length and Connection: close, after which the server
        // disconnects.
        s->write((found ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n")
                 + QByteArray("Content-Type: text/html\r\nContent-Length: ")
                 + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        s->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_pages;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

} // namespace

class TestBrowser : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void addressList_data();
    void addressList();
    void caption();
    void settings();

    void visitsPagesAndKeepsList();
    void closedByUserStoresGeometry_data();
    void closedByUserStoresGeometry();
    void closedWithMainKeepsState_data();
    void closedWithMainKeepsState();
    void smallestWindowKeepsToolbarAndAddress_data();
    void smallestWindowKeepsToolbarAndAddress();
    void tutorialsAndOffline();

private:
    frmBrowser *open(const QString &address);
    bool waitLoaded(frmBrowser *b, QSignalSpy &spy);
    // One server, on one port, serves every test.
    PageServer m_server;
};

void TestBrowser::init()
{
    test::resetProcessState();
}

void TestBrowser::cleanup()
{
    if (frmBrowser *b = browserWindow())
        b->close();
    // QTRY_VERIFY polls, because the window may finish closing only after events are processed.
    QTRY_VERIFY(!browserOpen());
    test::resetProcessState();
}

// Each row: the start address ("" for none), then the completed navigations,
// and the list with its selected entry afterwards.
void TestBrowser::addressList_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("completed");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("selected");

    QTest::newRow("start address only") << "a" << QStringList{} << QStringList{"a"} << 0;
    QTest::newRow("start then its own completion") << "a" << QStringList{"a"} << QStringList{"a"} << 0;
    // The start address "a" and the loaded "a/" differ, so both stay, newest first.
    QTest::newRow("start differs from loaded address")
        << "a" << QStringList{"a/"} << QStringList{"a/", "a"} << 0;
    QTest::newRow("newest first") << "" << QStringList{"a", "b", "c"} << QStringList{"c", "b", "a"} << 0;
    QTest::newRow("revisit moves to top")
        << "" << QStringList{"a", "b", "c", "a"} << QStringList{"a", "c", "b"} << 0;
    QTest::newRow("middle entry moves") << "" << QStringList{"a", "b", "c", "b"} << QStringList{"b", "c", "a"} << 0;
    QTest::newRow("same page again") << "" << QStringList{"a", "a", "a"} << QStringList{"a"} << 0;
    // Addresses are compared exactly, so these two differing only in case are separate entries.
    QTest::newRow("exact comparison") << "" << QStringList{"http://x/A", "http://x/a"}
                                      << QStringList{"http://x/a", "http://x/A"} << 0;
    QTest::newRow("empty address ignored") << "" << QStringList{"a", ""} << QStringList{"a"} << 0;
    // An empty list has no selection, reported as -1.
    QTest::newRow("nothing") << "" << QStringList{} << QStringList{} << -1;
}

void TestBrowser::addressList()
{
    QFETCH(QString, start);
    QFETCH(QStringList, completed);
    BrowserLogic logic;
    if (!start.isEmpty())
        logic.addStartAddress(start);
    for (const QString &a : completed)
        logic.navigationCompleted(a);
    QTEST(logic.addresses(), "list");
    QTEST(logic.selected(), "selected");
}

void TestBrowser::caption()
{
    BrowserLogic logic;
    // A blank address yields an invalid URL and does not start the caption timer.
    QVERIFY(!logic.navigateRequest("  ").isValid());
    QVERIFY(!logic.timerRunning());
    QCOMPARE(logic.navigateRequest("127.0.0.1:8080/a.html"), QUrl("http://127.0.0.1:8080/a.html"));
    QVERIFY(logic.timerRunning());

    logic.loadStarted();
    // While a load is busy, the tick shows "Working..." whatever title it is given.
    QCOMPARE(logic.tick("old"), QStringLiteral("Working..."));
    QVERIFY(logic.timerRunning());
    logic.loadFinished();
    // After the load finishes, the next tick shows the page title and stops the timer.
    QCOMPARE(logic.tick("Page"), QStringLiteral("Page"));
    QVERIFY(!logic.timerRunning());

    logic.loadStarted();
    // Stop ends the load at once and keeps the title it is given.
    QCOMPARE(logic.stop("Half"), QStringLiteral("Half"));
    QVERIFY(!logic.timerRunning());
    QVERIFY(!logic.busy());
}

void TestBrowser::settings()
{
    BrowserSettings s;
    QCOMPARE(s.tutorialsAddress(), QStringLiteral("https://www.qmx-motion.example/tutorials.html"));
    QCOMPARE(s.searchAddress(), QStringLiteral("https://www.qmx-motion.example/search.html"));
    // The preferences' address, its server's search page; a blank one is the built-in page.
    G().BrowserTutorials = "http://127.0.0.1:81/help/tutorials.html?lang=en";
    QCOMPARE(s.tutorialsAddress(), QStringLiteral("http://127.0.0.1:81/help/tutorials.html?lang=en"));
    // The search page is built from the tutorials address's scheme, host and port plus
    // /search.html, without its path or query.
    QCOMPARE(s.searchAddress(), QStringLiteral("http://127.0.0.1:81/search.html"));
    // An explicit search address takes precedence over the derived one.
    s.SearchAddress = "http://127.0.0.1:81/find";
    QCOMPARE(s.searchAddress(), QStringLiteral("http://127.0.0.1:81/find"));
    // A blank preferences address falls back to the built-in tutorials page.
    G().BrowserTutorials = "  ";
    QCOMPARE(s.tutorialsAddress(), QStringLiteral("https://www.qmx-motion.example/tutorials.html"));
}

frmBrowser *TestBrowser::open(const QString &address)
{
    setBrowserStartAddress(address);
    frmBrowser *b = Show_Browser();
    return b;
}

bool TestBrowser::waitLoaded(frmBrowser *b, QSignalSpy &spy)
{
    // A load that already finished is not waited for again; clearing the spy makes the next call
    // wait for a new one.
    if (spy.isEmpty() && !spy.wait(LoadTimeoutMs))
        return false;
    spy.clear();
    // The caption follows on the next timer tick.
    return QTest::qWaitFor([b] { return !b->logic().timerRunning(); }, LoadTimeoutMs);
}

void TestBrowser::visitsPagesAndKeepsList()
{
    QVERIFY(m_server.listening());
    const QString a = m_server.url("/a.html"), b = m_server.url("/b.html");
    frmBrowser *w = open(a);
    QVERIFY(browserOpen());
    QCOMPARE(browserWindow(), w);
    auto *view = w->findChild<QWebEngineView *>("brwWebBrowser");
    auto *box = w->findChild<QComboBox *>("cboAddress");
    QVERIFY(view && box && w->findChild<QTimer *>("timTimer"));
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    QCOMPARE(box->currentText(), a);

    QVERIFY(waitLoaded(w, loaded));
    QCOMPARE(w->windowTitle(), QStringLiteral("Page A"));
    QCOMPARE(w->logic().addresses(), QStringList{a});

    // Enter in the address box.
    box->lineEdit()->selectAll();
    // The typed address replaces the selected text.
    QTest::keyClicks(box->lineEdit(), b);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QVERIFY(waitLoaded(w, loaded));
    QCOMPARE(w->windowTitle(), QStringLiteral("Page B"));
    QCOMPARE(w->logic().addresses(), (QStringList{b, a}));
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->currentIndex(), 0);

    // Choosing the older entry from the list.
    QTest::keyClick(box, Qt::Key_Down);
    QVERIFY(waitLoaded(w, loaded));
    QCOMPARE(w->windowTitle(), QStringLiteral("Page A"));
    QCOMPARE(w->logic().addresses(), (QStringList{a, b}));
    QCOMPARE(box->itemText(0), a);
    QCOMPARE(box->currentIndex(), 0);

    // Back leads to B again, which then heads the list.
    w->button("Back")->trigger();
    QVERIFY(waitLoaded(w, loaded));
    QCOMPARE(w->windowTitle(), QStringLiteral("Page B"));
    QCOMPARE(w->logic().addresses(), (QStringList{b, a}));

    // Stop after a finished load leaves the caption as it was.
    w->button("Stop")->trigger();
    QVERIFY(!w->logic().timerRunning());
    QCOMPARE(w->windowTitle(), QStringLiteral("Page B"));
}

void TestBrowser::closedByUserStoresGeometry_data()
{
    QTest::addColumn<bool>("mdi");
    QTest::newRow("own window") << false;
    QTest::newRow("MDI child") << true;
}

void TestBrowser::closedByUserStoresGeometry()
{
    QFETCH(bool, mdi);
    QMdiArea area;
    area.resize(1000, 800);
    area.show();
    // Stored geometry is in twips, converted with the frame's Twips below.
    G().BrowserLeft = 1440;
    G().BrowserTop = 720;
    G().BrowserWidth = 7200;
    G().BrowserHeight = 5760;
    G().BrowserState = 2;
    setBrowserStartAddress(QString());
    frmBrowser *w = Show_Browser(mdi ? &area : nullptr);
    QWidget *frame = w->frame();
    // The frame is the browser itself as its own window, or the QMdiSubWindow around it in the MDI
    // area.
    QCOMPARE(frame != w, mdi);
    QCOMPARE(qobject_cast<QMdiSubWindow *>(frame) != nullptr, mdi);
    const Twips t = Twips::forWidget(frame);
    QCOMPARE(frame->pos(), QPoint(t.toPxX(1440), t.toPxY(720)));
    QCOMPARE(frame->size(), QSize(t.toPxX(7200), t.toPxY(5760)));
    QVERIFY(w->logic().addresses().isEmpty());

    frame->move(t.toPxX(2880), t.toPxY(1440));
    frame->resize(t.toPxX(8640), t.toPxY(4320));
    QVERIFY(frame->close());
    QVERIFY(!browserOpen());
    // Closing by the user stores state -1 and the frame's final geometry back in twips.
    QCOMPARE(G().BrowserState, short(-1));
    QCOMPARE(G().BrowserLeft, 2880);
    QCOMPARE(G().BrowserTop, 1440);
    QCOMPARE(G().BrowserWidth, 8640);
    QCOMPARE(G().BrowserHeight, 4320);
}

void TestBrowser::closedWithMainKeepsState_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("normal") << 0;
    QTest::newRow("maximised") << 2;
}

void TestBrowser::closedWithMainKeepsState()
{
    QFETCH(int, state);
    frmBrowser *w = open(QString());
    if (state == 2)
        w->showMaximized();
    // The QPointer shows when the window has actually been deleted.
    const QPointer<frmBrowser> guard(w);
    Unload_Browser_With_Main();
    QVERIFY(!browserOpen());
    QCOMPARE(int(G().BrowserState), state);
    // Only the state is kept: the stored geometry stays as it was.
    QCOMPARE(G().BrowserLeft, GlobalState{}.BrowserLeft);
    QCOMPARE(G().BrowserWidth, GlobalState{}.BrowserWidth);
    // Polled, since the deletion happens later through the event loop.
    QTRY_VERIFY(guard.isNull());
}

void TestBrowser::smallestWindowKeepsToolbarAndAddress_data()
{
    // Uses the same two rows: its own window and MDI child.
    closedByUserStoresGeometry_data();
}

void TestBrowser::smallestWindowKeepsToolbarAndAddress()
{
    QFETCH(bool, mdi);
    QMdiArea area;
    area.resize(1000, 800);
    area.show();
    // A stored size far too small, then the operator shrinks it further.
    G().BrowserWidth = 300;
    G().BrowserHeight = 300;
    frmBrowser *w = Show_Browser(mdi ? &area : nullptr);
    QWidget *frame = w->frame();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    const QToolBar *toolBar = test::formChild<QToolBar>(*w, "tbToolBar");
    const QComboBox *address = test::formChild<QComboBox>(*w, "cboAddress");
    // First the size the window opened at, then a frame shrunk to 40 by 40.
    for (const QSize asked : {frame->size(), QSize(40, 40)}) {
        frame->resize(asked);
        // Lets the layouts respond to the resize before anything is measured.
        QCoreApplication::processEvents();
        // Every button in sight, none folded behind the toolbar's arrow.
        for (QAction *a : toolBar->actions()) {
            const QWidget *b = toolBar->widgetForAction(a);
            QVERIFY2(b && b->isVisible(), qPrintable(a->text()));
            QVERIFY2(toolBar->rect().contains(b->geometry()), qPrintable(a->text()));
        }
        // Qt's toolbar extension button, visible only when some actions do not fit.
        const auto *more = toolBar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(!more || !more->isVisible());
        QVERIFY(w->rect().contains(toolBar->geometry()));
        // The address box whole inside the window, wide enough to read an address.
        QVERIFY(w->rect().contains(address->geometry()));
        // At least 20 average characters wide.
        QVERIFY(address->width() >= 20 * address->fontMetrics().averageCharWidth());
        QVERIFY(test::formChild<QLabel>(*w, "lblAddress")->isVisible());
        // As its own window, the frame is the browser itself.
        QVERIFY(frame->rect().contains(w->geometry()) || frame == w);
    }
    frame->close();
}

void TestBrowser::tutorialsAndOffline()
{
    // The address comes from the preferences; Help in the main window opens it.
    const QByteArray prefs = "[BROWSER Settings]\r\nTutorials=" + m_server.url("/tutorials.html").toLatin1() + "\r\n";
    // The preferences text uses CR LF line ends, as a stored profile does.
    Load_Preferences_From(Profile::parse(prefs), G());
    // The browser linked into this test stands in for the module qmxterm
    // loads (tst_browsermodule takes that path).
    mainWindowHooks().showTutorials = [](QMdiArea *area) { Show_Tutorials(area); };
    mainWindowHooks().unloadBrowser = Unload_Browser_With_Main;
    mdiTavo_Term main;
    main.show();
    main.action(HelpCmd::Tutorials)->trigger();
    frmBrowser *w = browserWindow();
    QVERIFY(w);
    // The browser opens as an MDI child, so its frame sits in the main window's MDI viewport.
    QCOMPARE(w->frame()->parentWidget(), main.mdiArea()->viewport());
    QCOMPARE(browserStartAddress(), m_server.url("/tutorials.html"));
    auto *view = w->findChild<QWebEngineView *>("brwWebBrowser");
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    QVERIFY(waitLoaded(w, loaded));
    QCOMPARE(w->windowTitle(), QStringLiteral("Tutorials"));
    // Help again only brings the open window forward.
    QCOMPARE(Show_Tutorials(), w);

    // A port nobody listens on: the browser shows its own error page.
    QTcpServer closed;
    // Listening only reserves a free port, which is released again at once.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString dead = QStringLiteral("http://127.0.0.1:%1/a.html").arg(closed.serverPort());
    closed.close();
    G().BrowserSearchAddress = dead;
    w->button("Search")->trigger();
    QVERIFY(loaded.wait(LoadTimeoutMs));
    // The failed load reports false first.
    QCOMPARE(loaded.first().first().toBool(), false);
    // The spy already holds that failed load, so waitLoaded only clears it and waits for the
    // caption timer to stop.
    QVERIFY(waitLoaded(w, loaded));
    QVERIFY(browserOpen());
    // The unreachable address still heads the list.
    QCOMPARE(w->logic().addresses().value(0), dead);
    QVERIFY(!w->windowTitle().isEmpty());
    QVERIFY(w->windowTitle() != QStringLiteral("Working..."));

    // Home returns to the tutorials address.
    w->button("Home")->trigger();
    QVERIFY(waitLoaded(w, loaded));
    QCOMPARE(w->windowTitle(), QStringLiteral("Tutorials"));
}

int main(int argc, char **argv)
{
    // No GPU offscreen. Running as root, the browser turns Chromium's sandbox
    // off by itself (it would end the program otherwise).
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // A widget QApplication is needed for the browser and main windows; it is created after the
    // flags are set so the web engine reads them at startup.
    QApplication app(argc, argv);
    TestBrowser t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_browser.moc"
