#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class QAction;
class QCloseEvent;
class QComboBox;
class QLabel;
class QMdiArea;
class QTimer;
class QToolBar;
class QWebEngineView;

namespace qmx {

// Where Home and Search lead. The tutorials page is the preferences'
// BrowserTutorials (the built-in page when that is blank); the search page
// lives on the same server.
struct BrowserSettings {
    QString SearchAddress;   // empty: the tutorials server's search page

    QString tutorialsAddress() const;
    QString searchAddress() const;
};

// The settings as the global state holds them (G().BrowserSearchAddress).
BrowserSettings browserSettings();

// The address the browser opens with, set by the Help command.
void setBrowserStartAddress(const QString &address);
QString browserStartAddress();

// True while the browser window is loaded; the main window reads it.
bool browserOpen();

// Address list and caption rules of the browser window, kept apart from the
// web view so they can be checked without loading pages.
class BrowserLogic {
public:
    const QStringList &addresses() const { return m_list; }
    int selected() const { return m_selected; }
    bool timerRunning() const { return m_timer; }
    bool busy() const { return m_busy; }

    // The start address goes into the list as it is.
    void addStartAddress(const QString &address);
    // Choosing from the list or Enter in the box: the address to go to, or an
    // invalid URL when the text names nothing. Starts the timer.
    QUrl navigateRequest(const QString &text);
    // A navigation completed: its address moves to the top and is selected.
    void navigationCompleted(const QString &address);

    void loadStarted();
    void loadFinished();
    void startTimer() { m_timer = true; }
    // One timer tick: the caption to show ("Working..." while busy, else the
    // title, and the timer stops).
    QString tick(const QString &title);
    // Stop: the timer stops and the caption is the title.
    QString stop(const QString &title);
    void close() { m_timer = false; }

private:
    QStringList m_list;
    int m_selected = -1;
    bool m_timer = false;
    bool m_busy = false;
};

// Tutorials browser: a small web browser window. Its controls are private;
// tests find them by object name, toolbar buttons through button(key).
class frmBrowser : public QWidget {
    Q_OBJECT
public:
    explicit frmBrowser(QWidget *parent = nullptr);
    ~frmBrowser() override;

    // The window that carries the geometry: the MDI frame when it has one.
    QWidget *frame();
    const BrowserLogic &logic() const { return m_logic; }
    QAction *button(const QString &key) const;

    // Geometry from the stored values, open flag, start address.
    void Form_Load();
    // The main window is closing: keep only the window state, then unload.
    void Unload_With_Main();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void cboAddress_Click();
    void brwWebBrowser_LoadStarted();
    void brwWebBrowser_LoadFinished(bool ok);
    void timTimer_Timer();
    void tbToolBar_ButtonClick(const QString &key);
    void navigate(const QUrl &url);
    void showList();
    QString pageTitle() const;

    QToolBar *tbToolBar = nullptr;
    QLabel *lblAddress = nullptr;
    QComboBox *cboAddress = nullptr;
    QWebEngineView *brwWebBrowser = nullptr;
    QTimer *timTimer = nullptr;

    BrowserLogic m_logic;
    bool m_closingWithMain = false;
    bool m_unloaded = false;
};

// Shows the browser (in the MDI area when one is given) on the start address;
// an open browser is only brought to the front.
frmBrowser *Show_Browser(QMdiArea *area = nullptr);
// The Help command: the start address becomes the tutorials page.
frmBrowser *Show_Tutorials(QMdiArea *area = nullptr);
// The open browser, if any.
frmBrowser *browserWindow();
// Called by the main window when it closes.
void Unload_Browser_With_Main();

} // namespace qmx
