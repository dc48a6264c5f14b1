/*
 * Builds and runs the SPI communications child window. The port box, the hex output field, the
 * count and rate boxes and four buttons drive an SpiSender over an SpiTransport, and the sender's
 * frameDone and finished signals come back to fill the display and the capture file and to reset
 * the Send button. Form_Load must follow construction: it loads the stored settings into the
 * controls with their signals blocked, selects the port, shows the frame and only then records the
 * window, so spiWindow finds it. Each change the operator makes goes straight into the global
 * state, and closing aborts the sender, closes the transport and stores the placement.
 */
#include "spiwindow.h"

#include "named.h"
#include "capture.h"
#include "documents.h"
#include "filedialogs.h"
#include "globals.h"
#include "messages.h"
#include "spiports.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace qmx {

namespace {

// Upper bound of the count box; Form_Load clamps a stored count into 0..kCountMax before showing
// it.
constexpr int kCountMax = 1000;
// Upper bound of the rate box; a stored rate is clamped into 0..kRateMax in the same way.
constexpr int kRateMax = 1000;

// A function-local static, so the opener set by setParallelOpener outlives any one window; it is
// read only when a window is constructed.
SpiTransport::ParallelOpener &parallelOpenerSeam()
{
    static SpiTransport::ParallelOpener opener;
    return opener;
}

// Starts at the real latency margin; setReplyMarginMs replaces it, and each constructor reads it
// once into its transport.
int &replyMarginSeam()
{
    static int margin = usbspi::LatencyMarginMs;
    return margin;
}

// The busy-wait lengths belong to the machine, not the window: measured once.
SpiDelays calibratedDelays()
{
    // Initialised on the first call only, so the calibration cost is paid at most once per
    // process, and only when sendOrStop sends on a parallel port.
    static const SpiDelays delays = Calibrate_SPI_Delays(true);
    return delays;
}

// Holds the window that finished Form_Load; a QPointer becomes null when that window is deleted,
// so spiWindow never sees a dangling pointer.
QPointer<frmSPI_Comm> &openWindow()
{
    static QPointer<frmSPI_Comm> window;
    return window;
}

// Digits only, as the count and rate boxes take them; the arrows step.
class DigitSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    // Rejects any non-digit outright, so signs and spaces cannot be typed. An empty box counts as
    // Intermediate, so the operator can clear it before typing. Anything else goes to QSpinBox to
    // be judged against the range; for example, "1200" in the count box is checked against its
    // maximum of 1000 there.
    QValidator::State validate(QString &input, int &pos) const override
    {
        for (const QChar c : std::as_const(input))
            if (!c.isDigit())
                return QValidator::Invalid;
        return input.isEmpty() ? QValidator::Intermediate : QSpinBox::validate(input, pos);
    }
};

// The label's buddy is the field, so the caption's & mnemonic moves focus to that field.
QLabel *labelFor(QWidget *field, const QString &objectName, const QString &caption, QWidget *parent)
{
    auto *label = named(new QLabel(caption, parent), objectName, caption);
    label->setBuddy(field);
    return label;
}

// Hex digits only, as the output box takes them (a hand-edited stored frame
// may hold others).
QString hexDigitsOf(QString text)
{
    // Static, so the pattern is built once. remove() strips every match; for example, "A5 0x1G"
    // becomes "A501".
    static const QRegularExpression nonHex(QStringLiteral("[^0-9A-Fa-f]"));
    return text.remove(nonHex);
}

} // namespace

void frmSPI_Comm::setParallelOpener(SpiTransport::ParallelOpener opener)
{
    // Takes effect for windows constructed after this call.
    parallelOpenerSeam() = std::move(opener);
}

void frmSPI_Comm::setReplyMarginMs(int marginMs)
{
    // Zero or a negative value falls back to the real margin, so setReplyMarginMs(0) restores it.
    replyMarginSeam() = marginMs > 0 ? marginMs : usbspi::LatencyMarginMs;
}

// The transport is built over Comm1 and the sender over the transport, so the class must keep
// Comm1 declared before m_transport and m_transport before m_sender. The serial opener points
// Comm1 at the current port map before each SetPortNumber.
frmSPI_Comm::frmSPI_Comm(QWidget *parent)
    : ChildFrame(parent)
    , m_transport(Comm1,
                  [this](int com) {
                      // The map may have been read again since the window opened.
                      Comm1.setPortMap(&G().Ports);
                      return Comm1.SetPortNumber(short(com));
                  },
                  parallelOpenerSeam())
    , m_sender(m_transport)
{
    setObjectName(QStringLiteral("frmSPI_Comm"));
    setCaption(QStringLiteral("SPI Communications"));
    // Read here, so a margin set after this window is built does not reach it.
    m_transport.setReplyMargin(replyMarginSeam());

    cboPORT = new QComboBox(this);
    named(cboPORT, QStringLiteral("cboPORT"), QStringLiteral("&Port:"));
    // Combo entry i stands for port i+1; Form_Load and cboPORT_Click both rely on that offset.
    cboPORT->addItems(spiPortEntryTexts());

    mskSPI_Output = named(new QLineEdit(this), QStringLiteral("mskSPI_Output"), QStringLiteral("&Output:"));
    mskSPI_Output->setToolTip(QStringLiteral("Enter Output in HEX format"));
    mskSPI_Output->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]*")), mskSPI_Output));

    txtSPI_Count = named(new DigitSpinBox(this), QStringLiteral("txtSPI_Count"), QStringLiteral("Coun&t:"));
    txtSPI_Count->setRange(0, kCountMax);
    txtSPI_Count->setToolTip(QStringLiteral("Enter Number of times to Send Output (0=continuous, 1 to 1000)"));
    txtSPI_Rate = named(new DigitSpinBox(this), QStringLiteral("txtSPI_Rate"), QStringLiteral("&Rate:"));
    txtSPI_Rate->setRange(0, kRateMax);
    txtSPI_Rate->setValue(100);
    txtSPI_Rate->setToolTip(QStringLiteral("Enter Rate to Send Output, 0=One char at a time."));

    txtSPI_Input = named(new QPlainTextEdit(this), QStringLiteral("txtSPI_Input"), QStringLiteral("Comm."));
    txtSPI_Input->setReadOnly(true);
    txtSPI_Input->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Once DisplayLines blocks are reached, the oldest lines drop off the top.
    txtSPI_Input->setMaximumBlockCount(DisplayLines);
    QFont font(QStringLiteral("Lucida Console"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // Falls back to the system fixed-width font when the preferred family is not installed, which
    // keeps columns of hex aligned.
    if (!QFontDatabase::hasFamily(font.family()))
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    txtSPI_Input->setFont(font);

    const QString captions[4] = {QStringLiteral("&Send"), QStringLiteral("&Capture..."), QStringLiteral("Clr Comm."),
                                 QStringLiteral("&Done")};
    // Index i is both the Command value and the cmdSPI slot, so button(Command) and the captions
    // line up.
    for (int i = 0; i < 4; ++i) {
        cmdSPI[i] = named(new QPushButton(captions[i], this), QStringLiteral("cmdSPI_%1").arg(i), captions[i]);
        cmdSPI[i]->setAutoDefault(false);
        // Queued: a command may open a modal dialog, and the window may close
        // under it; nothing of the click is on the stack then.
        connect(cmdSPI[i], &QPushButton::clicked, this, [this, i] { cmdSPI_Click(Command(i)); },
                Qt::QueuedConnection);
    }

    auto *grid = new QGridLayout;
    grid->addWidget(labelFor(cboPORT, QStringLiteral("lblPORT"), QStringLiteral("&Port:"), this), 0, 0);
    grid->addWidget(cboPORT, 0, 1);
    grid->addWidget(labelFor(mskSPI_Output, QStringLiteral("lblSPI_Output"), QStringLiteral("&Output:"), this), 0, 2);
    grid->addWidget(mskSPI_Output, 0, 3);
    grid->addWidget(labelFor(txtSPI_Count, QStringLiteral("lblSPI_Count"), QStringLiteral("Coun&t:"), this), 1, 0);
    grid->addWidget(txtSPI_Count, 1, 1);
    grid->addWidget(labelFor(txtSPI_Rate, QStringLiteral("lblSPI_Rate"), QStringLiteral("&Rate:"), this), 1, 2);
    grid->addWidget(txtSPI_Rate, 1, 3);
    grid->setColumnStretch(3, 1);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : cmdSPI)
        buttons->addWidget(b);

    auto *top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(labelFor(txtSPI_Input, QStringLiteral("lblSPI_Input"), QStringLiteral("Comm."), this));
    top->addWidget(txtSPI_Input, 1);
    top->addLayout(buttons);

    connect(cboPORT, &QComboBox::activated, this, &frmSPI_Comm::cboPORT_Click);
    connect(txtSPI_Count, &QSpinBox::valueChanged, this, &frmSPI_Comm::txtSPI_Count_Change);
    connect(txtSPI_Rate, &QSpinBox::valueChanged, this, &frmSPI_Comm::txtSPI_Rate_Change);
    // Each frame's result comes back through frameDone, and the end of a run comes back through
    // sendingFinished.
    connect(&m_sender, &SpiSender::frameDone, this, &frmSPI_Comm::frameDone);
    connect(&m_sender, &SpiSender::finished, this, &frmSPI_Comm::sendingFinished);

    CaptureFile &capture = G().Terminals->capture;
    connect(&capture, &CaptureFile::stateChanged, this, &frmSPI_Comm::showCapture);
    // The capture file is shared with other windows. Only failures of a capture this window
    // started, with this window as its reporter, are shown here.
    connect(&capture, &CaptureFile::failed, this,
            [this](CaptureFile::Failure, const QString &file, const QString &reason) {
                if (G().Terminals->capture.reporter() == this)
                    captureFailed(file, reason);
            });
    // Sets the right caption when a capture is already running as the window opens.
    showCapture();
}

void frmSPI_Comm::Form_Load()
{
    GlobalState &g = G();
    // A stored port the entry list does not know falls back to port 1; for example, SpiPort 3
    // selects combo index 2.
    const int port = spiPortEntry(g.SpiPort) ? g.SpiPort : 1;
    {
        // The stored values stay as they are until the operator changes them.
        const QSignalBlocker b1(cboPORT), b2(txtSPI_Count), b3(txtSPI_Rate);
        cboPORT->setCurrentIndex(port - 1);
        // A stored count of 5000 shows as 1000, while G().SpiCount keeps 5000 until the box is
        // changed.
        txtSPI_Count->setValue(int(qBound<qint32>(0, g.SpiCount, kCountMax)));
        txtSPI_Rate->setValue(int(qBound<qint32>(0, g.SpiRate, kRateMax)));
    }
    mskSPI_Output->setText(hexDigitsOf(g.SpiLastSent));

    // A port that does not open now is reported when a frame is sent.
    m_transport.selectPort(port);

    QWidget *f = frame();
    // The minimum size comes from the laid-out controls, so the frame cannot shrink below them.
    f->setMinimumSize(f->minimumSizeHint());
    placeFrame(g.SpiLeft, g.SpiTop, g.SpiWidth, g.SpiHeight);
    f->show();
    applyWindowState(windowStateOfCode(g.SpiState));
    g.SpiVisible = vbTrue;
    // Marked loaded before being recorded, because spiWindow returns a window only when loaded()
    // holds.
    setLoaded();
    openWindow() = this;
}

void frmSPI_Comm::cmdSPI_Click(Command command)
{
    switch (command) {
    case Command::Send: sendOrStop(); break;
    case Command::Capture: startOrEndCapture(); break;
    case Command::Clear: txtSPI_Input->clear(); break;
    case Command::Done: frame()->close(); break;
    }
}

void frmSPI_Comm::cboPORT_Click(int index)
{
    G().SpiPort = short(index + 1);
    // Combo index 0 is port 1, so index + 1 is both stored and selected.
    m_transport.selectPort(index + 1);
}

void frmSPI_Comm::txtSPI_Count_Change(int value)
{
    G().SpiCount = value;
}

void frmSPI_Comm::txtSPI_Rate_Change(int value)
{
    G().SpiRate = value;
    // A run under way takes it from its next frame on.
    m_sender.setRate(value);
}

void frmSPI_Comm::sendOrStop()
{
    // While a run is going, the button stops only a repeating run; a single run is left to finish
    // and the click does nothing.
    if (m_sender.running()) {
        if (m_sender.repeating())
            m_sender.stop();
        return;
    }
    const QString text = mskSPI_Output->text();
    // Remembered before sending, so storeSettings and the next Form_Load see it.
    G().SpiLastSent = text;
    // Measured when a parallel port first sends (half a second, once), not
    // when the window opens: the USB adapter never needs it.
    if (const auto entry = m_transport.port(); entry && entry->kind == SpiTransportKind::ParallelPort)
        m_transport.setDelays(calibratedDelays());
    // Count and rate are read from the boxes at the start; the rate can change later through
    // txtSPI_Rate_Change.
    m_sender.start(SpiSender::buildFrame(text), txtSPI_Count->value(), txtSPI_Rate->value());
    // Switches the button to Stop for a repeating run and locks the port box.
    showSending();
}

void frmSPI_Comm::showSending()
{
    // Only a repeating run can be stopped, so only then does the button read Stop.
    const QString caption = m_sender.repeating() ? QStringLiteral("&Stop") : QStringLiteral("&Send");
    QPushButton *send = button(Command::Send);
    send->setText(caption);
    send->setAccessibleName(caption);
    // The port stays put while frames go out on it.
    cboPORT->setEnabled(!m_sender.running());
}

void frmSPI_Comm::frameDone(const SpiFrameResult &result)
{
    QStringList lines = SpiSender::frameLines(result.sent, result.received);
    if (!result.message.isEmpty()) {
        // A short or garbled reply: said beside the bytes that did come.
        lines << result.message;
        G().SpiLastMsg = result.message;
    }
    // Lines go to the display and, while capture is on, to the capture file.
    appendLines(lines);
}

void frmSPI_Comm::sendingFinished(const SpiFrameResult &failure)
{
    // Restores the button caption and the port box whether the run ended well or not.
    showSending();
    if (failure.ok())
        return;
    G().SpiLastMsg = failure.message;
    // A communication error and any other failure get different messages; the failure text goes in
    // as the message argument.
    const Message message = failure.status == SpiStatus::CommError ? Message::SpiCommError : Message::SpiFailed;
    // Shown from the event loop, not from inside the sending.
    QTimer::singleShot(0, this, [this, message, text = failure.message] { showMessage(message, {text}, this); });
}

void frmSPI_Comm::appendLines(const QStringList &lines)
{
    // The display gets the lines joined by newline. The capture file gets them joined by CRLF with
    // a trailing CRLF, converted to Latin-1; for example, {"a","b"} is written as a\r\nb\r\n.
    txtSPI_Input->appendPlainText(lines.join(u'\n'));
    CaptureFile &capture = G().Terminals->capture;
    if (capture.isOn())
        capture.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
}

void frmSPI_Comm::startOrEndCapture()
{
    // Any state other than Stopped counts as capturing, so the button ends it.
    if (G().Terminals->capture.state() != CaptureFile::State::Stopped) {
        G().Terminals->capture.stop();
        return;
    }
    // The file dialog runs a nested event loop, and the window may close during it. The QPointer
    // becomes null then, and no capture is started.
    const QPointer<frmSPI_Comm> self(this);
    if (!bGet_File(FilePurpose::SpiCapture, FileDialogMode::Save, this) || !self)
        return;
    // A failure comes back through failed() to captureFailed().
    G().Terminals->capture.start(strSelected_File(FilePurpose::SpiCapture), this);
}

void frmSPI_Comm::showCapture()
{
    const bool on = G().Terminals->capture.state() != CaptureFile::State::Stopped;
    const QString caption = on ? QStringLiteral("End &Capture") : QStringLiteral("&Capture...");
    QPushButton *capture = button(Command::Capture);
    capture->setText(caption);
    capture->setAccessibleName(caption);
}

void frmSPI_Comm::captureFailed(const QString &file, const QString &reason)
{
    // SpiLastMsg is set at once. The box waits for the event loop, with this window as the timer's
    // context, so it is dropped if the window is gone by then.
    G().SpiLastMsg = QStringLiteral("File Error");
    QTimer::singleShot(0, this, [this, file, reason] { showMessage(Message::SpiFileError, {file, reason}, this); });
}

void frmSPI_Comm::frameGeometryChanged()
{
    GlobalState &g = G();
    // Placement is stored only for a loaded window in its normal state, so maximised or minimised
    // geometry never overwrites the saved size.
    if (loaded() && isNormalFrame())
        storePlacement(g.SpiLeft, g.SpiTop, g.SpiWidth, g.SpiHeight);
}

void frmSPI_Comm::storeSettings()
{
    GlobalState &g = G();
    // Stores the state first, then the placement, then the output text.
    g.SpiState = stateCode(frameState());
    frameGeometryChanged();
    g.SpiLastSent = mskSPI_Output->text();
}

void frmSPI_Comm::closeEvent(QCloseEvent *event)
{
    event->accept();
    // A close after unloading is accepted and does nothing more, so settings are stored once.
    if (unloaded())
        return;
    // Ends a frame in progress and lets go of the ports.
    m_sender.abort();
    m_transport.close();
    storeSettings();
    G().SpiVisible = vbFalse;
    setUnloaded();
    // Sent last, after the global state already shows the window as hidden.
    Q_EMIT windowClosed();
}

frmSPI_Comm *spiWindow()
{
    frmSPI_Comm *w = openWindow();
    // Returns a window only when loaded() holds; otherwise it returns null.
    return w && w->loaded() ? w : nullptr;
}

frmSPI_Comm *Show_SPI_Window(QMdiArea *area)
{
    if (frmSPI_Comm *open = spiWindow()) {
        // Only one SPI window exists at a time; a second request brings the open one forward.
        bringFrameToFront(open->frame(), area);
        return open;
    }
    auto *w = new frmSPI_Comm;
    // Deleted on close, and so is its subwindow, so closing leaves neither behind.
    w->setAttribute(Qt::WA_DeleteOnClose);
    if (area)
        area->addSubWindow(w)->setAttribute(Qt::WA_DeleteOnClose);
    // Form_Load runs after the window is in the area, since it places and shows the frame.
    w->Form_Load();
    return w;
}

} // namespace qmx
