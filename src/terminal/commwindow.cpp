/*
 * A terminal child window tied to one CommRec in the global CommDocs list, chosen by the loading
 * index current when the window was built. The constructor builds the screen, function keys and
 * status panels; Form_Load runs once on the first show and calls Set_Terminal to apply the
 * record's font, colours and port settings, opening the port when the record says connected.
 * Received characters reach the screen through pdqComm_CommEvent, Form_Resize stacks status bar,
 * keys and screen from the bottom up, and closing stores the window state in the record, closes
 * the port and clears this window from the global lists.
 */
#include "commwindow.h"

#include "msgbox.h"
#include "pdqcomm.h"
#include "termpalette.h"
#include "termscreen.h"
#include "twips.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

namespace qmx {

namespace {

// Laid out by Form_Resize in two rows of five.
constexpr int FuncKeyCount = 10;
// The receive mode in which incoming characters go to the screen; Set_Terminal always selects it
// when it sets up the port.
constexpr int ReceiveTerminal = 3;

// Names of the device kinds as the operator picks them.
QString deviceName(short device)
{
    switch (device) {
    case 1: return QStringLiteral("uTavo");
    case 2: return QStringLiteral("Other");
    case 3: return QStringLiteral("HMI");
    case 4: return QStringLiteral("KVI");
    case 5: return QStringLiteral("MVI");
    case 6: return QStringLiteral("MV");
    default: return QString();
    }
}

// Object names of the status bar labels, left to right, and their keys in m_panels; only "msg"
// stretches.
const QString PanelKeys[] = {
    QStringLiteral("connect"), QStringLiteral("comm"), QStringLiteral("device"), QStringLiteral("can"),
    QStringLiteral("group"), QStringLiteral("capture"), QStringLiteral("msg"),
};

} // namespace

frmCommWindow::frmCommWindow(QWidget *parent)
    : ChildFrame(parent)
    , m_idx(G().LoadingIdx)
{
    setObjectName(QStringLiteral("frmCommWindow"));
    setWindowTitle(QStringLiteral("Terminal"));

    picComm = new QFrame(this);
    picComm->setObjectName(QStringLiteral("picComm"));
    picComm->setAutoFillBackground(true);
    pdqComm = new TermScreen(picComm);
    pdqComm->setObjectName(QStringLiteral("pdqComm"));
    // Focus given to the window goes on to the terminal screen.
    setFocusProxy(pdqComm);

    sspTerminal = new QFrame(this);
    sspTerminal->setObjectName(QStringLiteral("sspTerminal"));
    sspTerminal->setFrameShape(QFrame::StyledPanel);
    for (int i = 0; i < FuncKeyCount; ++i) {
        auto *button = new QPushButton(QStringLiteral("F%1").arg(i + 1), sspTerminal);
        button->setObjectName(QStringLiteral("cmdFunc_%1").arg(i));
        // Keys take no focus, so clicking one leaves typing on the screen.
        button->setFocusPolicy(Qt::NoFocus);
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(8);
        button->setFont(font);
        cmdFunc.append(button);
    }

    sbrTerminal = new QStatusBar(this);
    sbrTerminal->setObjectName(QStringLiteral("sbrTerminal"));
    sbrTerminal->setSizeGripEnabled(false);
    for (const QString &key : PanelKeys) {
        auto *label = new QLabel(sbrTerminal);
        label->setObjectName(key);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        sbrTerminal->addWidget(label, key == QLatin1String("msg") ? 1 : 0);
        m_panels.insert(key, label);
    }
    m_panels.value(QStringLiteral("connect"))->setText(QStringLiteral("Disconnected "));
    m_panels.value(QStringLiteral("msg"))->setToolTip(QStringLiteral("Messages"));

    m_port = new PDQComm(this);
    connect(m_port, &PDQComm::CommEvent, this, &frmCommWindow::pdqComm_CommEvent);
}

frmCommWindow::~frmCommWindow() = default;

CommRec *frmCommWindow::record() const
{
    GlobalState &g = G();
    // Index 0 and anything past the list count as no record, so every caller of record() has to
    // handle null.
    if (m_idx < 1 || m_idx >= g.CommDocs.size())
        return nullptr;
    return &g.CommDocs[m_idx];
}

QString frmCommWindow::panelText(const QString &key) const
{
    const QLabel *label = m_panels.value(key);
    return label ? label->text() : QString();
}

void frmCommWindow::setStatusPanel(const QString &key, const QString &text)
{
    if (QLabel *label = m_panels.value(key))
        label->setText(text);
}

QString frmCommWindow::captionText() const
{
    const CommRec *rec = record();
    if (!rec)
        return windowTitle();
    // A nonzero AutoName shows "Terminal" and the index, e.g. "Terminal 3", in place of the stored
    // name.
    return rec->AutoName != 0 ? QStringLiteral("Terminal %1").arg(m_idx) : rec->Name;
}

void frmCommWindow::Form_Load()
{
    // Runs once: a loaded or unloaded window ignores further calls, which lets showEvent call it
    // on every show.
    if (loaded() || unloaded())
        return;
    GlobalState &g = G();
    CommRec *rec = record();
    if (!rec)
        return;
    m_panels.value(QStringLiteral("group"))->setVisible(true);
    setCaption(captionText());
    openFrame(*rec);
    // 3 sets both flag bits: screen and font refresh (1) and port set-up (2).
    Set_Terminal(3);
    // A State of 1 leaves the current terminal index unchanged.
    if (rec->State != 1)
        g.CurCommIdx = m_idx;
    setLoaded();
    // setLoaded comes first because Form_Resize does nothing before the window is loaded.
    Form_Resize();
    applyWindowState(rec->State);
    announceActive(2);
}

void frmCommWindow::Set_Terminal(int flags)
{
    CommRec *rec = record();
    // A minimized window skips every change, the port set-up too.
    if (!rec || frame()->isMinimized())
        return;

    // Cursor and text are saved before Clear_Comm_Window wipes them and put back after the new
    // font is set.
    if (flags & 1) {
        const int row = pdqComm->CursorRow();
        const int col = pdqComm->CursorColumn();
        const QString screen = pdqComm->ScreenText();
        const QString scrollBack = pdqComm->ScrollBackText();
        pdqComm->SetDisplayFont(rec->Font, rec->Size);
        pdqComm->SetFontBold(rec->Bold != 0);
        pdqComm->SetFontItalic(rec->Italic != 0);
        pdqComm->SetForeColorIndex(rec->Forecolor);
        pdqComm->SetBackColorIndex(rec->Backcolor);
        Clear_Comm_Window();
        // Blank rows at the bottom would scroll real lines away when the
        // screen got fewer rows; the cursor is put back anyway.
        QString text = scrollBack + screen;
        // e.g. text ending "abc\r\n\r\n" becomes "abc".
        while (text.endsWith(QLatin1String("\r\n")))
            text.chop(2);
        if (!text.isEmpty())
            pdqComm->SetScreenText(text);
        pdqComm->SetCursorRow(row);
        pdqComm->SetCursorColumn(col);
    }

    if (flags & 2) {
        // The port is closed before its settings change and opened again below only when the
        // record says connected.
        if (m_port->PortOpen())
            m_port->SetPortOpen(false);
        m_receiveMode = ReceiveTerminal;
        m_port->SetReceiveThreshold(1);
        m_port->SetInputLength(0);
        m_port->SetPortNumber(rec->Port);
        m_port->SetSettings(rec->Settings);
        pdqComm->SetRows(rec->Rows);
        pdqComm->SetColumns(rec->Columns);
        pdqComm->SetScrollRows(rec->ScrollRows);
        pdqComm->SetBlockCursor(rec->BlockCursor);
        setStatusPanel(QStringLiteral("connect"), QStringLiteral("Disconnected "));
        if (rec->Connected != 0)
            openPort();
        // RTS and DTR follow the record whether or not the port opened.
        m_port->SetRtsLine(rec->RTSActive != 0);
        m_port->SetDtrLine(rec->DTRActive != 0);
        // A chosen function-key group beyond the record's group count falls back to 0.
        if (rec->FGroup > rec->FGroupCt)
            rec->FGroup = 0;
    }

    setCaption(captionText());
    QPalette pal = picComm->palette();
    pal.setColor(QPalette::Window, PaletteColor(rec->Backcolor));
    picComm->setPalette(pal);
    setStatusPanel(QStringLiteral("comm"),
                   QStringLiteral("%1 : %2").arg(rec->Port).arg(rec->Settings.section(u',', 0, 0)));
    setStatusPanel(QStringLiteral("device"), QStringLiteral(" ") + deviceName(rec->Device));
    m_panels.value(QStringLiteral("can"))->setEnabled(rec->CANInterface != 0);
    // Rows, columns and scroll rows are applied for every flags value, 0 included.
    pdqComm->SetRows(rec->Rows);
    pdqComm->SetColumns(rec->Columns);
    pdqComm->SetScrollRows(rec->ScrollRows);
    Form_Resize();
}

void frmCommWindow::Clear_Comm_Window()
{
    const CommRec *rec = record();
    pdqComm->SetScreenText(QString());
    pdqComm->SetScrollRows(0);
    if (rec) {
        pdqComm->SetRows(rec->Rows);
        pdqComm->SetColumns(rec->Columns);
        pdqComm->SetScrollRows(rec->ScrollRows);
    }
    // Cursor goes to the bottom row, column 1.
    pdqComm->SetCursorRow(pdqComm->Rows());
    pdqComm->SetCursorColumn(1);
}

bool frmCommWindow::openPort()
{
    CommRec *rec = record();
    // The map lives in the global state, which tests may replace.
    m_port->setPortMap(&G().Ports);
    // A port that is already open counts as a success.
    if (!m_port->PortOpen() && !m_port->SetPortOpen(true)) {
        // Failure clears Connected so later Set_Terminal calls do not try again, and the port's
        // error is shown to the operator.
        if (rec)
            rec->Connected = vbFalse;
        setStatusPanel(QStringLiteral("connect"), QStringLiteral("Disconnected "));
        MsgBox(m_port->ErrorDescription(), mb::Information, QString(), this);
        return false;
    }
    setStatusPanel(QStringLiteral("connect"), QStringLiteral("Connected "));
    return true;
}

bool frmCommWindow::portOpen() const { return m_port->PortOpen(); }

void frmCommWindow::Connect_Comm(bool connect)
{
    CommRec *rec = record();
    if (!rec)
        return;
    if (!connect) {
        // Disconnecting acts only when the record says connected; a port open while Connected is 0
        // stays open.
        if (rec->Connected != 0) {
            rec->Connected = vbFalse;
            if (m_port->PortOpen())
                m_port->SetPortOpen(false);
            setStatusPanel(QStringLiteral("connect"), QStringLiteral("Disconnected "));
        }
        return;
    }
    // Connecting opens the port only from the disconnected state; openPort clears the flag again
    // if the open fails.
    if (rec->Connected == 0) {
        rec->Connected = vbTrue;
        openPort();
    }
}

void frmCommWindow::pdqComm_CommEvent()
{
    switch (m_port->LastEvent()) {
    case comEvReceive:
        // Input is taken from the port only in terminal mode; otherwise it stays in the port.
        if (m_receiveMode == ReceiveTerminal)
            pdqComm->WriteText(m_port->Input());
        break;
    case comEventPortLost:
        // The record's Connected flag is left unchanged.
        setStatusPanel(QStringLiteral("connect"), QStringLiteral("Disconnected "));
        break;
    default:
        break;
    }
}

CommWindowMetrics frmCommWindow::commMetrics() const
{
    const Twips tw = Twips::forWidget(this);
    const CommRec *rec = record();
    CommWindowMetrics m;
    const QSize screen = pdqComm->sizeHint();
    m.displayWidth = tw.fromPxX(screen.width());
    m.displayHeight = tw.fromPxY(screen.height());
    m.statusBarHeight = tw.fromPxY(sbrTerminal->sizeHint().height());
    m.windowHeight = tw.fromPxY(frame()->height());
    m.innerHeight = tw.fromPxY(height());
    // Two rows of buttons plus 60 twips of padding, the same height Form_Resize gives the key
    // panel.
    m.funcKeyBarHeight = tw.fromPxY(2 * cmdFunc.first()->sizeHint().height() + tw.toPxY(60));
    m.panelLeft = tw.fromPxX(picComm->x());
    m.funcKeysShown = rec && rec->FKeyEn != 0;
    return m;
}

void frmCommWindow::applyCommLayout(const CommWindowLayout &layout)
{
    const Twips tw = Twips::forWidget(this);
    frame()->resize(tw.toPxX(layout.windowWidth), tw.toPxY(layout.windowHeight));
    Form_Resize();
}

void frmCommWindow::Form_Resize()
{
    // Resize events that come before Form_Load do nothing.
    if (!loaded() || frame()->isMinimized())
        return;
    const Twips tw = Twips::forWidget(this);
    const CommRec *rec = record();
    const int sbH = sbrTerminal->sizeHint().height();
    sbrTerminal->setGeometry(0, height() - sbH, width(), sbH);
    // bottom is where layout works upward from: status bar first, then the keys, then the screen.
    int bottom = height() - sbH;

    const bool keys = rec && rec->FKeyEn != 0;
    sspTerminal->setVisible(keys);
    if (keys) {
        const int buttonH = cmdFunc.first()->sizeHint().height();
        const int panelH = 2 * buttonH + tw.toPxY(60);
        const int panelW = qMax(0, width() - tw.toPxX(60));
        sspTerminal->setGeometry(tw.toPxX(30), bottom - panelH, panelW, panelH);
        // Five columns inside a 30-twip margin on each side; e.g. a 600 px panel with 60 twips as
        // 4 px gives (600 - 4) / 5 = 119 px per button.
        const int buttonW = qMax(0, (panelW - tw.toPxX(60)) / 5);
        for (int i = 0; i < FuncKeyCount; ++i) {
            const int col = i % 5;
            const int row = i / 5;
            cmdFunc[i]->setGeometry(tw.toPxX(30) + col * buttonW, tw.toPxY(30) + row * buttonH, buttonW, buttonH);
        }
        bottom -= panelH;
    }

    const QSize screen = pdqComm->sizeHint();
    const int frameH = screen.height() + tw.toPxY(60);
    const int frameW = screen.width() + tw.toPxX(120);
    // The screen frame sits 30 twips above bottom, with 60 twips spare on each side and below the
    // screen placed next.
    picComm->setGeometry(0, bottom - tw.toPxY(30) - frameH, frameW, frameH);
    pdqComm->setGeometry(tw.toPxX(60), 0, screen.width(), screen.height());
    if (isActiveChild())
        pdqComm->setFocus();
}

void frmCommWindow::showEvent(QShowEvent *e)
{
    ChildFrame::showEvent(e);
    // Loading waits for the first show, when the frame and its sizes exist.
    if (!loaded())
        Form_Load();
}

void frmCommWindow::resizeEvent(QResizeEvent *e)
{
    ChildFrame::resizeEvent(e);
    Form_Resize();
}

void frmCommWindow::frameActivated()
{
    // A minimized window does not become the current terminal but still announces itself.
    if (!frame()->isMinimized())
        G().CurCommIdx = m_idx;
    announceActive(2);
}

void frmCommWindow::frameGeometryChanged()
{
    keepPlacement(record());
}

void frmCommWindow::closeEvent(QCloseEvent *e)
{
    if (unloaded()) {
        e->accept();
        return;
    }
    if (CommRec *rec = record())
        rec->State = closingForExit() ? windowStateCode() : short(-1);
    if (m_port->PortOpen())
        m_port->SetPortOpen(false);
    // The record is updated before Unload, which stores the placement too.
    Unload();
    e->accept();
}

void frmCommWindow::Unload()
{
    GlobalState &g = G();
    frameGeometryChanged();
    setUnloaded();
    // The slot is cleared only if it still holds this window, so a slot taken by another window is
    // kept.
    if (m_idx < g.CommWindows.size() && g.CommWindows.at(m_idx) == this)
        g.CommWindows[m_idx] = nullptr;
    if (g.CurCommIdx == m_idx)
        g.CurCommIdx = 0;
}

} // namespace qmx
