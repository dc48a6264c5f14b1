/*
 * A web browser MDI child with a toolbar of six actions, an editable address box with its own
 * history, a web view, and a timer that shows "Working..." as the title while a page loads.
 * BrowserLogic holds the list, the busy flag and the timer flag without widgets. frmBrowser
 * forwards each widget signal to it and mirrors its answers into the combo box, the timer and the
 * title. One browser at a time is tracked; Show_Browser reuses it, Form_Load applies the stored
 * twips geometry and start address, and closeEvent writes them back to the globals.
 */
#include "browser.h"

#include "childframe.h"
#include "globals.h"
#include "helpers.h"
#include "themeicon.h"
#include "twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <cmath>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace qmx {

namespace {

// browserWindow hands out s_browser only while this is true. closeEvent clears it before the
// widget is actually deleted.
bool s_open = false;
QPointer<frmBrowser> s_browser;

constexpr int TimerIntervalMs = 100;
constexpr int MinAddressChars = 24;

// Our own toolbar pictures for when the icon theme has none.
void drawArrow(QPainter &p, const QRectF &r, bool left)
{
    // Each picture is drawn on a 16-unit grid scaled to the width of the icon rectangle, so it
    // suits any icon size.
    const qreal u = r.width() / 16;
    QPainterPath path;
    const qreal tip = left ? 2 * u : 14 * u;
    const qreal base = 8 * u;
    const qreal tail = left ? 14 * u : 2 * u;
    path.moveTo(tip, 8 * u);
    path.lineTo(base, 2 * u);
    path.lineTo(base, 5.5 * u);
    path.lineTo(tail, 5.5 * u);
    path.lineTo(tail, 10.5 * u);
    path.lineTo(base, 10.5 * u);
    path.lineTo(base, 14 * u);
    path.closeSubpath();
    p.setPen(QPen(QColor(30, 70, 140), u * 0.8));
    p.setBrush(QColor(70, 130, 210));
    p.drawPath(path);
}

void drawRefresh(QPainter &p, const QRectF &r)
{
    const qreal u = r.width() / 16;
    const QRectF ring(3 * u, 3 * u, 10 * u, 10 * u);
    p.setPen(QPen(QColor(40, 130, 60), 2 * u, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree. This draws 270 degrees counter-clockwise from
    // the top, leaving the upper right quarter open under the arrow head.
    p.drawArc(ring, 90 * 16, 270 * 16);
    QPainterPath head;
    head.moveTo(8 * u, 0.5 * u);
    head.lineTo(12 * u, 3 * u);
    head.lineTo(8 * u, 5.5 * u);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 130, 60));
    p.drawPath(head);
}

void drawHome(QPainter &p, const QRectF &r)
{
    const qreal u = r.width() / 16;
    QPainterPath house;
    house.moveTo(8 * u, 1.5 * u);
    house.lineTo(15 * u, 8 * u);
    house.lineTo(13 * u, 8 * u);
    house.lineTo(13 * u, 14.5 * u);
    house.lineTo(3 * u, 14.5 * u);
    house.lineTo(3 * u, 8 * u);
    house.lineTo(1 * u, 8 * u);
    house.closeSubpath();
    p.setPen(QPen(QColor(90, 60, 30), u * 0.8));
    p.setBrush(QColor(220, 180, 120));
    p.drawPath(house);
    p.setBrush(QColor(120, 80, 40));
    p.drawRect(QRectF(6.5 * u, 10 * u, 3 * u, 4.5 * u));
}

void drawSearch(QPainter &p, const QRectF &r)
{
    const qreal u = r.width() / 16;
    p.setPen(QPen(QColor(60, 60, 60), 2 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5 * u, 9.5 * u), QPointF(14.5 * u, 14.5 * u));
    p.setPen(QPen(QColor(60, 60, 60), 1.5 * u));
    p.setBrush(QColor(200, 225, 250));
    p.drawEllipse(QRectF(1.5 * u, 1.5 * u, 9 * u, 9 * u));
}

void drawStop(QPainter &p, const QRectF &r)
{
    const qreal u = r.width() / 16;
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        const qreal a = (22.5 + 45.0 * i) * M_PI / 180.0;
        octagon << QPointF(8 * u + 7 * u * std::cos(a), 8 * u + 7 * u * std::sin(a));
    }
    p.setPen(QPen(QColor(130, 20, 20), u * 0.8));
    p.setBrush(QColor(210, 40, 40));
    p.drawPolygon(octagon);
    p.setPen(QPen(Qt::white, 2 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.5 * u, 5.5 * u), QPointF(10.5 * u, 10.5 * u));
    p.drawLine(QPointF(10.5 * u, 5.5 * u), QPointF(5.5 * u, 10.5 * u));
}

// Chromium will not run its sandbox as root and ends the whole program instead
// of showing a page; root gets no sandbox. Read when the first page is made.
void prepareWebEngine()
{
#ifdef Q_OS_UNIX
    // An operator's own setting of the variable is left untouched.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
}

// Describes one toolbar button. key serves as both object name and action data; fallback paints
// the picture when themeName gives none.
struct ButtonDef {
    const char *key;
    const char *text;
    const char *themeName;
    IconPainter fallback;
};

} // namespace

QString BrowserSettings::tutorialsAddress() const
{
    // The built-in address comes from a default-constructed GlobalState, taken once; a blank
    // stored address falls back to it.
    static const QString builtIn = GlobalState{}.BrowserTutorials;
    const QString address = G().BrowserTutorials.trimmed();
    return address.isEmpty() ? builtIn : address;
}

QString BrowserSettings::searchAddress() const
{
    if (!SearchAddress.isEmpty())
        return SearchAddress;
    // Derives the search page from the tutorials address: scheme, host and port stay, the path
    // becomes /search.html, and query and fragment are dropped.
    QUrl url = QUrl::fromUserInput(tutorialsAddress());
    url.setPath(QStringLiteral("/search.html"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString();
}

// Only the search address is copied; tutorialsAddress reads the globals on each call.
BrowserSettings browserSettings() { return BrowserSettings{G().BrowserSearchAddress}; }

void setBrowserStartAddress(const QString &address) { G().BrowserStartAddress = address; }
QString browserStartAddress() { return G().BrowserStartAddress; }
bool browserOpen() { return s_open; }

// --- BrowserLogic ---------------------------------------------------------

void BrowserLogic::addStartAddress(const QString &address)
{
    m_list.append(address);
    m_selected = int(m_list.size()) - 1;
}

// Empty or blank text yields an invalid QUrl, which navigate ignores. Only a valid address raises
// the timer flag, which tells navigate to start the title timer.
QUrl BrowserLogic::navigateRequest(const QString &text)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return {};
    const QUrl url = QUrl::fromUserInput(address);
    if (url.isValid())
        m_timer = true;
    return url;
}

void BrowserLogic::navigationCompleted(const QString &address)
{
    if (address.isEmpty())
        return;
    // Moving rather than adding keeps each address once, most recent first: visiting B and then A
    // gives A, B, and visiting A again still gives A, B.
    const qsizetype found = m_list.indexOf(address);
    if (found >= 0)
        m_list.removeAt(found);
    m_list.prepend(address);
    m_selected = 0;
}

void BrowserLogic::loadStarted()
{
    m_busy = true;
    m_timer = true;
}

void BrowserLogic::loadFinished()
{
    m_busy = false;
}

// While busy, the title reads "Working..." and the timer flag stays set. The first tick after the
// load ends returns the page title and clears the flag, which timTimer_Timer takes as the cue to
// stop.
QString BrowserLogic::tick(const QString &title)
{
    if (m_busy)
        return QStringLiteral("Working...");
    m_timer = false;
    return title;
}

// Clears both flags together, so no later tick can show "Working...".
QString BrowserLogic::stop(const QString &title)
{
    m_timer = false;
    m_busy = false;
    return title;
}

// --- frmBrowser -----------------------------------------------------------

frmBrowser::frmBrowser(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmBrowser"));

    tbToolBar = new QToolBar(this);
    tbToolBar->setObjectName(QStringLiteral("tbToolBar"));
    tbToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The order here is the toolbar order; each action reports its key to tbToolBar_ButtonClick,
    // and button() finds it through the object name.
    const ButtonDef defs[] = {
        {"Back", "Back", "go-previous", [](QPainter &p, const QRectF &r) { drawArrow(p, r, true); }},
        {"Forward", "Forward", "go-next", [](QPainter &p, const QRectF &r) { drawArrow(p, r, false); }},
        {"Refresh", "Refresh", "view-refresh", drawRefresh},
        {"Home", "Home", "go-home", drawHome},
        {"Search", "Search", "edit-find", drawSearch},
        {"Stop", "Stop", "process-stop", drawStop},
    };
    for (const ButtonDef &d : defs) {
        const QString key = QString::fromLatin1(d.key);
        QAction *a = tbToolBar->addAction(themeIcon(QString::fromLatin1(d.themeName), d.fallback),
                                          QString::fromLatin1(d.text));
        a->setObjectName(key);
        a->setData(key);
        connect(a, &QAction::triggered, this, [this, key] { tbToolBar_ButtonClick(key); });
    }

    lblAddress = new QLabel(QStringLiteral("&Address:"), this);
    lblAddress->setObjectName(QStringLiteral("lblAddress"));
    cboAddress = new QComboBox(this);
    cboAddress->setObjectName(QStringLiteral("cboAddress"));
    cboAddress->setEditable(true);
    // The list follows our own rules, not the combo box's.
    cboAddress->setInsertPolicy(QComboBox::NoInsert);
    cboAddress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Room to read an address even in the smallest window.
    cboAddress->setMinimumContentsLength(MinAddressChars);
    lblAddress->setBuddy(cboAddress);
    // Choosing from the list and pressing Return in the edit both navigate to the current text.
    connect(cboAddress, &QComboBox::activated, this, [this] { cboAddress_Click(); });
    connect(cboAddress->lineEdit(), &QLineEdit::returnPressed, this, [this] { cboAddress_Click(); });

    // Has to run before the view below is constructed.
    prepareWebEngine();
    brwWebBrowser = new QWebEngineView(this);
    brwWebBrowser->setObjectName(QStringLiteral("brwWebBrowser"));
    connect(brwWebBrowser, &QWebEngineView::loadStarted, this, &frmBrowser::brwWebBrowser_LoadStarted);
    connect(brwWebBrowser, &QWebEngineView::loadFinished, this, &frmBrowser::brwWebBrowser_LoadFinished);

    timTimer = new QTimer(this);
    timTimer->setObjectName(QStringLiteral("timTimer"));
    timTimer->setTimerType(Qt::PreciseTimer);
    timTimer->setInterval(TimerIntervalMs);
    connect(timTimer, &QTimer::timeout, this, &frmBrowser::timTimer_Timer);

    auto *address = new QHBoxLayout;
    address->setContentsMargins(4, 2, 4, 2);
    address->addWidget(lblAddress);
    address->addWidget(cboAddress);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tbToolBar);
    layout->addLayout(address);
    layout->addWidget(brwWebBrowser, 1);
    // A toolbar narrower than its buttons folds some away behind an arrow:
    // the window is never made that small.
    tbToolBar->setMinimumWidth(tbToolBar->sizeHint().width());

    setWindowIcon(themeIcon(QStringLiteral("internet-web-browser"), drawSearch));
}

frmBrowser::~frmBrowser()
{
    // Only the registered browser, or a destroy after the tracking pointer has gone null, clears
    // the open flag; deleting any other frmBrowser leaves the registered one marked open.
    if (s_browser == this || s_browser.isNull())
        s_open = false;
}

QWidget *frmBrowser::frame()
{
    // Inside an MDI area, the sub-window is what moves, resizes, closes and carries the window
    // state; a top-level browser is its own frame.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        return sub;
    return this;
}

QAction *frmBrowser::button(const QString &key) const
{
    return tbToolBar->findChild<QAction *>(key, Qt::FindDirectChildrenOnly);
}

void frmBrowser::Form_Load()
{
    QWidget *f = frame();
    const GlobalState &g = G();
    // Stored geometry is in twips and is converted to pixels for this frame.
    const QRect r = Twips::forWidget(f).toPx(g.BrowserLeft, g.BrowserTop, g.BrowserWidth, g.BrowserHeight);
    // An MDI frame does not take its content's minimum by itself; stored sizes
    // from older or hand-edited files may be smaller still.
    f->setMinimumSize(f->minimumSizeHint());
    // Because the minimum is already set, resizing raises a stored size that is too small up to
    // that minimum.
    f->move(r.topLeft());
    f->resize(r.size());
    s_open = true;
    s_browser = this;

    const QString start = browserStartAddress();
    if (!start.isEmpty()) {
        // The start address is shown, added to the list and loaded. navigateRequest raises the
        // timer flag first, so navigate starts the timer.
        cboAddress->setEditText(start);
        m_logic.addStartAddress(start);
        showList();
        navigate(m_logic.navigateRequest(start));
    }
}

void frmBrowser::navigate(const QUrl &url)
{
    if (!url.isValid())
        return;
    // Starts the title timer only when the request raised its flag; loadStarted starts it in any
    // case.
    if (m_logic.timerRunning())
        timTimer->start();
    brwWebBrowser->setUrl(url);
}

void frmBrowser::showList()
{
    // The combo box sends no signals while it is refilled from the logic's list.
    const QSignalBlocker block(cboAddress);
    cboAddress->clear();
    cboAddress->addItems(m_logic.addresses());
    cboAddress->setCurrentIndex(m_logic.selected());
}

QString frmBrowser::pageTitle() const
{
    return brwWebBrowser->title();
}

void frmBrowser::cboAddress_Click()
{
    navigate(m_logic.navigateRequest(cboAddress->currentText()));
}

void frmBrowser::brwWebBrowser_LoadStarted()
{
    m_logic.loadStarted();
    // From now on, each tick sets the title to "Working..." until the load ends.
    timTimer->start();
}

void frmBrowser::brwWebBrowser_LoadFinished(bool)
{
    m_logic.loadFinished();
    // The result of the load is not checked, so a failed load still puts the view's address at the
    // head of the list.
    m_logic.navigationCompleted(brwWebBrowser->url().toString());
    showList();
}

void frmBrowser::timTimer_Timer()
{
    setWindowTitle(m_logic.tick(pageTitle()));
    // Stops once tick has cleared the flag, which happens on the first tick after the load ends.
    if (!m_logic.timerRunning())
        timTimer->stop();
}

void frmBrowser::tbToolBar_ButtonClick(const QString &key)
{
    // Stops the timer, then the load, and shows the page title at once.
    if (key == QLatin1String("Stop")) {
        timTimer->stop();
        brwWebBrowser->stop();
        setWindowTitle(m_logic.stop(pageTitle()));
        return;
    }
    // Every other button runs the timer, so even an action that starts no load gets the title
    // refreshed at the next tick.
    m_logic.startTimer();
    timTimer->start();
    if (key == QLatin1String("Back"))
        brwWebBrowser->back();
    else if (key == QLatin1String("Forward"))
        brwWebBrowser->forward();
    else if (key == QLatin1String("Refresh"))
        brwWebBrowser->reload();
    else if (key == QLatin1String("Home"))
        navigate(QUrl::fromUserInput(browserSettings().tutorialsAddress()));
    else if (key == QLatin1String("Search"))
        navigate(QUrl::fromUserInput(browserSettings().searchAddress()));
}

void frmBrowser::Unload_With_Main()
{
    // Marks this close as part of the main window shutting down, which closeEvent saves
    // differently.
    m_closingWithMain = true;
    frame()->close();
}

void frmBrowser::closeEvent(QCloseEvent *event)
{
    event->accept();
    // The event is always accepted, but a second close of the same window changes nothing more.
    if (m_unloaded)
        return;
    m_unloaded = true;
    timTimer->stop();
    m_logic.close();
    brwWebBrowser->stop();

    GlobalState &g = G();
    QWidget *f = frame();
    const short state = windowStateCode(f->windowState());
    if (m_closingWithMain) {
        // Closing with the main window records only the frame's window state and leaves the stored
        // geometry as it was.
        g.BrowserState = state;
    } else {
        // A minimised or maximised frame does not tell the size to reopen with.
        if (state == 0) {
            const Twips::Rect tw = Twips::forWidget(f).fromPx(QRect(f->pos(), f->size()));
            g.BrowserLeft = tw.left;
            g.BrowserTop = tw.top;
            g.BrowserWidth = tw.width;
            g.BrowserHeight = tw.height;
        }
        // A close by the user stores -1 in place of a window state, after saving the geometry only
        // if the frame was in its normal state.
        g.BrowserState = -1;
    }
    s_open = false;
}

// --- Help command ---------------------------------------------------------

frmBrowser *browserWindow()
{
    // Null whenever no browser is open, even if a closed one still exists.
    return s_open ? s_browser.data() : nullptr;
}

frmBrowser *Show_Browser(QMdiArea *area)
{
    // Only one browser exists at a time: an open one is raised instead of a second being made.
    if (frmBrowser *open = browserWindow()) {
        bringFrameToFront(open->frame(), area);
        return open;
    }
    auto *b = new frmBrowser;
    // Closing deletes the window; closeEvent has already cleared s_open by then.
    b->setAttribute(Qt::WA_DeleteOnClose);
    if (area)
        area->addSubWindow(b);
    // Form_Load runs after addSubWindow, so frame() finds the sub-window to place and size.
    // Without an area, the browser is a top-level window.
    b->Form_Load();
    b->frame()->show();
    return b;
}

frmBrowser *Show_Tutorials(QMdiArea *area)
{
    // When a browser is already open, only the stored start address changes; its page stays,
    // because Form_Load does not run again.
    setBrowserStartAddress(browserSettings().tutorialsAddress());
    return Show_Browser(area);
}

void Unload_Browser_With_Main()
{
    if (frmBrowser *b = browserWindow())
        b->Unload_With_Main();
}

} // namespace qmx
