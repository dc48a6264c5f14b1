/*
 * Runs the baud-rate search dialog against a terminal's serial port. The constructor borrows the
 * port from the terminal's session, or makes its own PDQComm when there is no session or no port
 * is lent, then builds a FindCommSearch over that port and a RichTextLog that writes the search's
 * coloured lines into the text box. Form_Load prepares and opens the port, Find runs the search
 * and moves the caret to the answer, and Accept hands the rate to the session or the record. Every
 * close passes through done(), which closes the port and returns it to the session at most once.
 */
#include "findcommdlg.h"

#include "globals.h"
#include "messages.h"
#include "pdqcomm.h"
#include "terminalsession.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace qmx {

namespace {

// The coloured log in the dialog's rich-text box.
class RichTextLog final : public FindCommLog {
public:
    explicit RichTextLog(QTextEdit *box) : m_box(box) {}
    void clear() override { m_box->clear(); }
    qint64 endPosition() const override
    {
        QTextCursor c(m_box->document());
        c.movePosition(QTextCursor::End);
        return c.position();
    }
    void append(const QString &text, qint32 colour) override
    {
        QTextCharFormat format;
        // A negative colour keeps the default; otherwise the low byte is red, the next green and
        // the third blue, so 0x0000FF is pure red and 0xFF0000 pure blue.
        if (colour >= 0)
            format.setForeground(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
        QTextCursor c(m_box->document());
        c.movePosition(QTextCursor::End);
        QString lines = text;
        // CR/LF pairs become single newlines so each logged line breaks once in the document.
        lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        c.insertText(lines, format);
    }
    void scrollToEnd() override
    {
        m_box->moveCursor(QTextCursor::End);
        m_box->ensureCursorVisible();
    }

private:
    QTextEdit *m_box;
};

// The hourglass for as long as a search runs, however it ends.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

frmFindCommSetting::frmFindCommSetting(QWidget *parent, TerminalSession *session, PaceClock *clock)
    : QDialog(parent), m_session(session), m_commIdx(G().CurCommIdx)
{
    setObjectName(QStringLiteral("frmFindCommSetting"));
    setWindowTitle(QStringLiteral("Find Comm. Settings"));
    lblCtlC_Delay = new QLabel(QStringLiteral("Ctl+C Delay:"), this);
    cboCtlC_Delay = new QComboBox(this);
    cboCtlC_Delay->setObjectName(QStringLiteral("cboCtlC_Delay"));
    lblCtlC_Delay->setBuddy(cboCtlC_Delay);
    rtfFindCommSetting = new QTextEdit(this);
    rtfFindCommSetting->setObjectName(QStringLiteral("rtfFindCommSetting"));
    rtfFindCommSetting->setReadOnly(true);
    rtfFindCommSetting->setLineWrapMode(QTextEdit::NoWrap);
    cmdFind = new QPushButton(QStringLiteral("Find"), this);
    cmdFind->setObjectName(QStringLiteral("cmdFind"));
    cmdAccept = new QPushButton(QStringLiteral("Accept"), this);
    cmdAccept->setObjectName(QStringLiteral("cmdAccept"));
    cmdDone = new QPushButton(QStringLiteral("Done"), this);
    cmdDone->setObjectName(QStringLiteral("cmdDone"));
    for (QPushButton *b : {cmdFind, cmdAccept, cmdDone})
        b->setAutoDefault(false);

    auto *top = new QHBoxLayout;
    top->addWidget(lblCtlC_Delay);
    top->addWidget(cboCtlC_Delay);
    top->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdFind);
    buttons->addWidget(cmdAccept);
    buttons->addWidget(cmdDone);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(rtfFindCommSetting, 1);
    layout->addLayout(buttons);
    resize(520, 380);

    connect(cmdFind, &QPushButton::clicked, this, &frmFindCommSetting::cmdFind_Click);
    connect(cmdAccept, &QPushButton::clicked, this, &frmFindCommSetting::cmdAccept_Click);
    connect(cmdDone, &QPushButton::clicked, this, &frmFindCommSetting::cmdDone_Click);

    // The terminal lets go of its port for the search.
    if (m_session)
        m_port = m_session->takePort();
    // Without a lent port the dialog works alone: m_session is dropped so givePortBack does
    // nothing, and the port it opens is owned by m_ownPort.
    if (!m_port) {
        m_session = nullptr;
        m_ownPort = std::make_unique<PDQComm>();
        m_port = m_ownPort.get();
    }
    m_log = std::make_unique<RichTextLog>(rtfFindCommSetting);
    m_search = std::make_unique<FindCommSearch>(m_port, m_log.get(), clock);
    // A refusal of settings reported by the search is shown as a message carrying its code and
    // reason.
    connect(m_search.get(), &FindCommSearch::settingsRefused, this, [this](int code, const QString &why) {
        showMessage(Message::CommSettingsRefused, {QString::number(code), why}, this);
    });
    Form_Load();
}

frmFindCommSetting::~frmFindCommSetting()
{
    // The same steps as done(), for a dialog destroyed without being closed; givePortBack returns
    // at once if done() already ran.
    m_search->Close();
    if (m_port && m_port->PortOpen())
        m_port->SetPortOpen(false);
    givePortBack();
}

CommRec *frmFindCommSetting::record() const
{
    if (m_session)
        return m_session->record();
    // Index 0 and indexes past the list give no record; Form_Load then falls back to a default
    // device kind and port 1.
    return m_commIdx > 0 && m_commIdx < G().CommDocs.size() ? &G().CommDocs[m_commIdx] : nullptr;
}

void frmFindCommSetting::givePortBack(const QString &settings)
{
    if (!m_session)
        return;
    // The port is the terminal's again; nothing here touches it any more.
    m_search->Close();
    // Close comes first so the search drops any pending wait before the port pointer is cleared;
    // clearing m_session last makes every later call return at once.
    m_port = nullptr;
    if (m_session->lent())
        m_session->givePort(settings);
    m_session = nullptr;
}

void frmFindCommSetting::Form_Load()
{
    CommRec *rec = record();
    const DeviceKind device = rec ? deviceKind(rec->Device) : DeviceKind::Korvex;
    cboCtlC_Delay->addItems(CtlCDelayItems());
    cboCtlC_Delay->setCurrentIndex(CtlCDelayStartIndex(device));
    cmdAccept->setEnabled(false);
    m_search->setDevice(device);

    auto *pdq = qobject_cast<PDQComm *>(m_port.data());
    // Only a closed PDQComm is configured; a port taken from the session and already open keeps
    // its settings.
    if (pdq && !pdq->PortOpen()) {
        pdq->SetReceiveThreshold(1);
        pdq->SetInputLength(0);
        pdq->setPortMap(&G().Ports);
        pdq->SetPortNumber(rec ? rec->Port : 1);
    }
    // When opening fails, Find stays disabled for the dialog's life and the reason is logged in
    // the error colour.
    if (!m_port->PortOpen() && !m_port->SetPortOpen(true)) {
        cmdFind->setEnabled(false);
        m_log->append(QStringLiteral("Could not establish Communications - ") + m_port->ErrorDescription(),
                      findlog::kLogError);
        return;
    }
    // Nothing from before the search belongs to it.
    if (pdq)
        pdq->SetInBufferCount(0);
}

void frmFindCommSetting::cmdFind_Click()
{
    // A click while Find() is still running arrives here and acts as Stop; a further click while
    // that stop is pending does nothing.
    if (m_search->searching()) {
        // Stop: the probe under way finishes, the rest are skipped.
        if (!m_search->stopRequested()) {
            cmdFind->setText(QStringLiteral("Find"));
            m_search->Stop();
        }
        return;
    }
    // Find() returns only when the search ends, and the dialog may be destroyed meanwhile; self
    // tells whether members can still be touched, and BusyCursor restores the cursor on either
    // return.
    QPointer<frmFindCommSetting> self(this);
    BusyCursor busy;
    cmdAccept->setEnabled(false);
    cmdFind->setText(QStringLiteral("Stop"));
    m_search->setCtlCDelayMs(CtlCDelayMs(cboCtlC_Delay->currentIndex()));
    const bool found = m_search->Find();
    if (!self)
        return;
    if (found) {
        QTextCursor c(rtfFindCommSetting->document());
        c.setPosition(int(m_search->answerPosition()));
        rtfFindCommSetting->setTextCursor(c);
        rtfFindCommSetting->ensureCursorVisible();
        cmdAccept->setEnabled(true);
    }
    cmdFind->setText(QStringLiteral("Find"));
}

void frmFindCommSetting::cmdAccept_Click()
{
    if (m_search->searching())
        return;
    if (m_port)
        m_port->SetPortOpen(false);
    // Zero means no rate was found: Accept closes without touching the session's or the record's
    // settings.
    const qint32 baud = m_search->foundBaud();
    if (baud != 0) {
        // The framing after the rate is fixed, so 9600 gives "9600,N,8,1".
        const QString settings = QString::number(baud) + QStringLiteral(",N,8,1");
        // The terminal reconnects at the rate found; its window shows it.
        if (m_session)
            givePortBack(settings);
        else if (CommRec *rec = record())
            rec->Settings = settings;
    }
    accept();
}

void frmFindCommSetting::cmdDone_Click()
{
    reject();
}

void frmFindCommSetting::done(int result)
{
    // Done, Accept, Esc and the title bar all end here; after Accept the port is already back and
    // givePortBack returns at once.
    m_search->Close();
    if (m_port && m_port->PortOpen())
        m_port->SetPortOpen(false);
    givePortBack();
    QDialog::done(result);
}

void Show_Find_Comm_Settings(QWidget *parent)
{
    // Index 0 is excluded as in record(), so a terminal record always exists here.
    const short idx = G().CurCommIdx;
    if (idx <= 0 || idx >= G().CommDocs.size())
        return;
    // The main window checks its menu item itself; anyone else gets it done here.
    QPointer<QAction> item = parent ? parent->findChild<QAction *>(QStringLiteral("mnuView_7")) : nullptr;
    // The earlier state is kept so the item is unticked afterwards only when this call ticked it;
    // the QPointer covers the action being deleted while the dialog runs.
    const bool checkedBefore = item && item->isChecked();
    if (item)
        item->setChecked(true);
    // On the heap: a parent that goes away during exec() takes the dialog with it.
    CommWindowApi *terminal = G().commWindow(idx);
    QPointer<frmFindCommSetting> dialog = new frmFindCommSetting(parent, terminal ? terminal->session() : nullptr);
    dialog->exec();
    // When the parent has already deleted the dialog, the QPointer is null and delete does
    // nothing.
    delete dialog;
    if (item && !checkedBefore)
        item->setChecked(false);
}

} // namespace qmx
