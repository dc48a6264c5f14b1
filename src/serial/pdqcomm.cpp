/*
 * Drives one serial port through QSerialPort behind the BytePort interface. A port number resolves
 * to a device path through the optional port map. Settings text such as "9600,N,8,1" is validated
 * and applied. Received bytes collect in m_rx, which Input drains. On Unix, opening replaces Qt's
 * read notifier with a PortReader whose arrivals are taken through queued calls; elsewhere
 * readyRead feeds the same arrive path. The watch timer and Qt's error signal both lead to
 * checkLine, which reads poll and termios facts, classifies a lost line, closes the port and
 * queues a port-lost event. Events are queued and emitted one at a time through CommEvent.
 */
#include "pdqcomm.h"

#include "portmap.h"
#include "portreader.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSocketNotifier>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#endif
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#endif

namespace qmx {

namespace {

// How often an open port is checked for a vanished device. Qt on Linux does
// not report a hung-up tty (reads just return 0), so this is what notices an
// unplugged adapter or a closed pseudo-terminal.
constexpr int kWatchIntervalMs = 200;

// Bytes read ahead of the receive path; beyond that the device waits.
constexpr qsizetype kReadAheadLimit = 64 * 1024;

// For example, port 3 on "/dev/ttyUSB0" gives "/dev/ttyUSB0 (port 3)".
QString portLabel(int port, const QString &path)
{
    return QStringLiteral("%1 (port %2)").arg(path).arg(port);
}

} // namespace

// The stops table is indexed by the StopBits value, so One, OneAndHalf and Two must convert to 0,
// 1 and 2.
QString SerialSettings::toString() const
{
    static const char *const stops[] = {"1", "1.5", "2"};
    return QStringLiteral("%1,%2,%3,%4")
        .arg(baud)
        .arg(QChar::fromLatin1(parity))
        .arg(dataBits)
        .arg(QLatin1String(stops[int(stopBits)]));
}

// Needs exactly four comma-separated fields, each trimmed. The first failure writes its reason to
// *error, when error is given, and returns nullopt. For example, "19200, e ,7,2" gives 19200 baud,
// parity 'E', 7 data bits and two stop bits.
std::optional<SerialSettings> PDQComm::parseSettings(const QString &text, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<SerialSettings> {
        if (error)
            *error = tr("Invalid serial settings \"%1\": %2").arg(text, why);
        return std::nullopt;
    };
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() != 4)
        return fail(tr("expected baud rate, parity, data bits and stop bits separated by commas, "
                       "as in \"9600,N,8,1\""));

    SerialSettings s;
    const QString baud = fields[0].trimmed();
    // At most nine ASCII digits, so toInt cannot overflow int. "0", "+9600" and "96k" all end up
    // as baud 0 and are rejected.
    const bool digitsOnly = !baud.isEmpty() && baud.size() <= 9
        && std::all_of(baud.begin(), baud.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
    s.baud = digitsOnly ? baud.toInt() : 0;
    if (s.baud <= 0)
        return fail(tr("the baud rate \"%1\" is not a positive whole number").arg(baud));

    const QString parity = fields[1].trimmed().toUpper();
    // The check runs on the uppercased letter, but the message quotes the field as typed.
    if (parity.size() != 1 || !QStringLiteral("NEOMS").contains(parity))
        return fail(tr("the parity \"%1\" is not one of N, E, O, M, S").arg(fields[1].trimmed()));
    s.parity = parity[0].toLatin1();

    const QString data = fields[2].trimmed();
    if (data.size() != 1 || data[0] < QLatin1Char('5') || data[0] > QLatin1Char('8'))
        return fail(tr("the data bits \"%1\" are not 5, 6, 7 or 8").arg(data));
    s.dataBits = data[0].digitValue();

    const QString stop = fields[3].trimmed();
    if (stop == QLatin1String("1"))
        s.stopBits = SerialSettings::StopBits::One;
    else if (stop == QLatin1String("1.5"))
        s.stopBits = SerialSettings::StopBits::OneAndHalf;
    else if (stop == QLatin1String("2"))
        s.stopBits = SerialSettings::StopBits::Two;
    else
        return fail(tr("the stop bits \"%1\" are not 1, 1.5 or 2").arg(stop));

    // What a UART can frame: 1.5 stop bits only with 5 data bits, and with 5
    // data bits the "two stop bits" setting gives 1.5.
    if (s.stopBits == SerialSettings::StopBits::OneAndHalf && s.dataBits != 5)
        return fail(tr("1.5 stop bits need 5 data bits"));
    // Two stop bits with 5 data bits would frame as 1.5 on a UART, so this pairing is refused.
    if (s.stopBits == SerialSettings::StopBits::Two && s.dataBits == 5)
        return fail(tr("2 stop bits cannot be used with 5 data bits"));
    return s;
}

PDQComm::PDQComm(QObject *parent) : BytePort(parent)
{
    connect(&m_serial, &QSerialPort::readyRead, this, &PDQComm::onReadyRead);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &PDQComm::onSerialError);
    m_watch.setInterval(kWatchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, &PDQComm::checkLine);
}

PDQComm::~PDQComm()
{
    if (m_serial.isOpen())
        closeQuietly();
}

// Refused while open, because the device path is derived from m_port. Any number from 1 up is
// accepted, whether or not the map has a device for it.
bool PDQComm::SetPortNumber(short port)
{
    if (m_serial.isOpen()) {
        m_error = tr("The port number cannot change while %1 is open").arg(portLabel(m_port, devicePath()));
        return false;
    }
    if (port < 1) {
        m_error = tr("%1 is not a valid port number").arg(port);
        return false;
    }
    m_port = port;
    return true;
}

QString PDQComm::devicePath() const
{
    return m_map ? m_map->devicePath(m_port) : PortMap::defaultPath(m_port);
}

// On a closed port the settings are only stored, to be applied at the next open. On an open port
// that refuses them, Qt's error text is read first, because restoring the previous settings may
// replace it.
bool PDQComm::SetSettings(const QString &text)
{
    QString why;
    const auto parsed = parseSettings(text, &why);
    if (!parsed) {
        m_error = why;
        return false;
    }
    if (m_serial.isOpen() && !applySettings(*parsed)) {
        const QString refusal = m_serial.errorString();
        applySettings(m_settings);
        m_error = tr("%1 refused the settings \"%2\": %3")
                      .arg(portLabel(m_port, devicePath()), parsed->toString(), refusal);
        return false;
    }
    m_settings = *parsed;
    return true;
}

bool PDQComm::applySettings(const SerialSettings &s)
{
    // While m_quiet is above zero, onSerialError ignores errors that these setters raise.
    QScopedValueRollback quiet(m_quiet, m_quiet + 1);
    QSerialPort::Parity parity = QSerialPort::NoParity;
    switch (s.parity) {
    case 'E': parity = QSerialPort::EvenParity; break;
    case 'O': parity = QSerialPort::OddParity; break;
    case 'M': parity = QSerialPort::MarkParity; break;
    case 'S': parity = QSerialPort::SpaceParity; break;
    // 'N' and any other letter mean no parity.
    default: break;
    }
    QSerialPort::StopBits stop = QSerialPort::OneStop;
    switch (s.stopBits) {
    case SerialSettings::StopBits::One: break;
    case SerialSettings::StopBits::Two: stop = QSerialPort::TwoStop; break;
    case SerialSettings::StopBits::OneAndHalf:
#ifdef Q_OS_WIN
        stop = QSerialPort::OneAndHalfStop;
#else
        stop = QSerialPort::TwoStop; // termios has no 1.5; with 5 data bits the UART sends 1.5
#endif
        break;
    }
    // Stops at the first setter that fails and leaves the later ones untouched. Flow control is
    // always turned off.
    return m_serial.setBaudRate(s.baud) && m_serial.setDataBits(QSerialPort::DataBits(s.dataBits))
        && m_serial.setParity(parity) && m_serial.setStopBits(stop)
        && m_serial.setFlowControl(QSerialPort::NoFlowControl);
}

// Returns early when the port is already in the requested state, so repeated calls keep the
// buffer. A real open or close discards buffered bytes, pending events and the lost flag.
bool PDQComm::SetPortOpen(bool open)
{
    if (open == m_serial.isOpen())
        return true;
    m_rx.clear();
    m_events.clear();
    m_lost = false;
    if (!open) {
        closeQuietly();
        return true;
    }

    const QString path = devicePath();
    if (path.isEmpty()) {
        m_error = tr("Port %1 has no device").arg(m_port);
        return false;
    }
    m_serial.setPortName(path);
    // The result is not checked here. A bad combination surfaces through open or SetSettings.
    applySettings(m_settings);
    bool opened = false;
    {
        QScopedValueRollback quiet(m_quiet, m_quiet + 1);
        opened = m_serial.open(QIODevice::ReadWrite);
    }
    if (!opened) {
        // The message is chosen by also probing the device node, because Qt's error alone cannot
        // tell a missing device from a permission problem.
        m_error = openFailureText(m_port, path, m_serial.error(), m_serial.errorString(), probeDevice(path));
        return false;
    }
    m_serial.clearError();
    applyModemLines();
    startReader();
    // Sets the baseline, so only line errors that occur after opening become events. A nullopt
    // here turns those events off until the next open.
    m_lineErrors = readLineErrorCounts();
    m_lossQueued = false;
    // The watch starts last, so a lost line is classified only once the reader and the baseline
    // are in place.
    m_watch.start();
    return true;
}

// The watch stops and the reader is destroyed before close, so neither of them touches the handle
// afterwards.
void PDQComm::closeQuietly()
{
    QScopedValueRollback quiet(m_quiet, m_quiet + 1);
    m_watch.stop();
    m_reader.reset();
    m_serial.flush(); // hand what Output queued to the driver before closing
    m_serial.close();
    m_serial.clearError();
}

// A positive m_inputLength caps each call: with 10 and 25 bytes buffered, the call returns 10 and
// leaves 15. Zero or less returns everything.
QByteArray PDQComm::Input()
{
    const qsizetype n = m_inputLength > 0 ? qMin<qsizetype>(m_inputLength, m_rx.size()) : m_rx.size();
    const QByteArray out = m_rx.left(n);
    m_rx.remove(0, n);
    return out;
}

// Data is handed to QSerialPort's buffer. A short count from write counts as a failure.
bool PDQComm::Output(const QByteArray &data)
{
    if (!m_serial.isOpen()) {
        // After a loss the loss itself is why: a sender still running then
        // must not bury it under "not open".
        if (!m_lost)
            m_error = tr("Port %1 is not open").arg(m_port);
        return false;
    }
    if (data.isEmpty())
        return true;
    if (m_serial.write(data) != data.size()) {
        m_error = tr("Sending to %1 failed: %2").arg(portLabel(m_port, devicePath()), m_serial.errorString());
        return false;
    }
    return true;
}

// Remembered even while the port is closed, and applied when it opens. A line never set stays as
// the driver leaves it, because m_rts and m_dtr are optional.
void PDQComm::SetRtsLine(bool on)
{
    m_rts = on;
    applyModemLines();
}

void PDQComm::SetDtrLine(bool on)
{
    m_dtr = on;
    applyModemLines();
}

void PDQComm::applyModemLines()
{
    if (!m_serial.isOpen())
        return;
    // A pseudo-terminal or a three-wire adapter has no modem lines: Qt reports
    // that as an error, which means nothing to the caller.
    QScopedValueRollback quiet(m_quiet, m_quiet + 1);
    if (m_rts)
        m_serial.setRequestToSend(*m_rts);
    if (m_dtr)
        m_serial.setDataTerminalReady(*m_dtr);
    m_serial.clearError();
}

// Only a count of zero does anything. It discards m_rx, pending receive events, Qt's buffered
// bytes (when Qt is reading), and the driver's input queue.
void PDQComm::SetInBufferCount(int count)
{
    if (count != 0)
        return;
    m_rx.clear();
    m_events.removeAll(short(comEvReceive));
    if (m_serial.isOpen()) {
        QScopedValueRollback quiet(m_quiet, m_quiet + 1);
        if (!m_reader)
            m_serial.readAll();
        m_serial.clear(QSerialPort::Input);
        // After the driver's flush: a read under way may still bring old bytes.
        if (m_reader)
            m_reader->discard();
    }
}

// Returns false and leaves Qt's own readyRead path in charge when no enabled read notifier is
// found, when the PortReader cannot start (Qt's notifier is re-enabled then), or on non-Unix
// builds. The reader's callback only posts a queued call, so takeArrivals always runs on this
// object's thread.
bool PDQComm::startReader()
{
#ifdef Q_OS_UNIX
    // Qt's own reader must stay off, or the two would share out the bytes.
    QSocketNotifier *qtReader = nullptr;
    for (QSocketNotifier *n : m_serial.findChildren<QSocketNotifier *>()) {
        if (n->type() == QSocketNotifier::Read && n->isEnabled())
            qtReader = n;
    }
    if (!qtReader)
        return false;
    auto reader = std::make_unique<PortReader>(int(m_serial.handle()), kReadAheadLimit, [this] {
        QMetaObject::invokeMethod(this, &PDQComm::takeArrivals, Qt::QueuedConnection);
    });
    qtReader->setEnabled(false);
    if (!reader->start()) {
        qtReader->setEnabled(true);
        return false;
    }
    m_reader = std::move(reader);
    return true;
#else
    return false;
#endif
}

// Can arrive after the port was closed and the reader reset. In that case it does nothing.
void PDQComm::takeArrivals()
{
    if (!m_reader)
        return;
    const PortReader::Taken taken = m_reader->take();
    arrive(taken.bytes);
    // Hung up or failing: see whether the device is gone; otherwise the
    // watch restarts the reader on its next round.
    if (taken.ended && m_serial.isOpen()) {
        if (const auto loss = lineLoss(readLineFacts()))
            loseLine(*loss);
    }
}

void PDQComm::onReadyRead()
{
    arrive(m_serial.readAll());
}

// Queues the events for line-error counters that changed since the last snapshot before the
// receive event. A receive event is queued only when m_threshold is positive and none is pending
// yet, so a burst of reads yields a single event.
void PDQComm::arrive(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    m_rx += bytes;
    if (m_lineErrors) {
        if (const auto now = readLineErrorCounts()) {
            for (short code : lineErrorEvents(*m_lineErrors, *now))
                queueEvent(code);
            m_lineErrors = now;
        }
    }
    if (m_threshold > 0 && !m_events.contains(short(comEvReceive)))
        queueEvent(comEvReceive);
}

// Only resource, read and write errors on an open port, outside quiet sections, lead anywhere.
// m_lossQueued makes sure a run of such errors schedules one checkLine.
void PDQComm::onSerialError(QSerialPort::SerialPortError error)
{
    if (m_quiet > 0 || !m_serial.isOpen())
        return;
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError && error != QSerialPort::WriteError)
        return;
    // Closing here would delete Qt's notifier from inside its own handler.
    if (!m_lossQueued) {
        m_lossQueued = true;
        QMetaObject::invokeMethod(this, &PDQComm::checkLine, Qt::QueuedConnection);
    }
}

// Clears the flag first, so an error raised later can queue a new check. A lost line is closed
// before any attempt to restart reading.
void PDQComm::checkLine()
{
    m_lossQueued = false;
    if (!m_serial.isOpen())
        return;
    if (const auto loss = lineLoss(readLineFacts())) {
        loseLine(*loss);
        return;
    }
    if (m_reader && m_reader->ended()) {
        m_reader->stop(); // a passing error on a live line: read again
        m_reader->start();
    }
    if (m_serial.error() != QSerialPort::NoError) {
        // A passing read or write error on a live line: reading re-arms Qt's reader.
        m_serial.clearError();
        if (!m_reader)
            onReadyRead();
    }
}

// Polls with zero timeout; POLLHUP, POLLERR and POLLNVAL come back without being asked for. An
// interrupted poll (EINTR) does not count as failure. Any nonzero tcgetattr errno triggers the
// device probe, so lineLoss always sees a probed deviceExists once its own guard passes.
LineFacts PDQComm::readLineFacts() const
{
    LineFacts f;
#ifdef Q_OS_UNIX
    const int fd = int(m_serial.handle());
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) {
        f.pollFailed = errno != EINTR;
    } else {
        f.hangUp = p.revents & POLLHUP;
        f.error = p.revents & (POLLERR | POLLNVAL);
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        f.attrErrno = errno;
#else
    const auto e = m_serial.error();
    f.driverError = e == QSerialPort::ResourceError || e == QSerialPort::ReadError || e == QSerialPort::WriteError;
#endif
    // Only asked when the line looks gone: Qt's own error text is often a
    // stale errno ("File exists"), the device node tells the real story.
    if (f.pollFailed || f.hangUp || f.error || f.attrErrno != 0 || f.driverError)
        f.deviceExists = probeDevice(devicePath()).exists;
    return f;
}

// The device counts as Removed when its node is gone, or when termios reports ENXIO or ENODEV. A
// hangup with the node present is HungUp, and anything else is IoError. For example, tcgetattr
// failing with EIO while the node still exists and no hangup is seen gives IoError. Other errnos,
// such as EINTR, do not count as loss at all.
std::optional<LineLoss> PDQComm::lineLoss(const LineFacts &f)
{
#ifdef Q_OS_UNIX
    const bool attrGone = f.attrErrno == EIO || f.attrErrno == ENXIO || f.attrErrno == ENODEV || f.attrErrno == EBADF;
    const bool removedErrno = f.attrErrno == ENXIO || f.attrErrno == ENODEV;
#else
    const bool attrGone = false;
    const bool removedErrno = false;
#endif
    if (!(f.pollFailed || f.hangUp || f.error || attrGone || f.driverError))
        return std::nullopt;
    if (!f.deviceExists || removedErrno)
        return LineLoss::Removed;
    if (f.hangUp)
        return LineLoss::HungUp;
    return LineLoss::IoError;
}

QString PDQComm::lossText(LineLoss loss)
{
    switch (loss) {
    case LineLoss::Removed: return tr("the device was removed (unplugged or switched off)");
    case LineLoss::HungUp: return tr("the device hung up the line");
    case LineLoss::IoError: break;
    }
    return tr("the device reported an I/O error");
}

// Bytes already read are moved into m_rx before closing, so a receive event may be queued ahead of
// the port-lost event. The label is built before closing, and m_lost keeps Output from replacing
// this message.
void PDQComm::loseLine(LineLoss loss)
{
    // Keep what arrived before the device went.
    if (m_reader) {
        m_reader->stop();
        arrive(m_reader->take().bytes);
    } else {
        onReadyRead();
    }
    const QString label = portLabel(m_port, devicePath());
    closeQuietly();
    m_error = tr("Lost the connection on %1: %2.").arg(label, lossText(loss));
    m_lost = true;
    queueEvent(comEventPortLost);
}

// Only the first event of a batch posts deliverEvents. Later ones ride on the same call.
void PDQComm::queueEvent(short code)
{
    m_events.append(code);
    if (!m_deliveryQueued) {
        m_deliveryQueued = true;
        QMetaObject::invokeMethod(this, &PDQComm::deliverEvents, Qt::QueuedConnection);
    }
}

// m_lastEvent is set before each emit, so a handler can read which event fired. The QPointer ends
// the loop if a handler deletes this object. Events queued during emission are delivered in the
// same loop.
void PDQComm::deliverEvents()
{
    m_deliveryQueued = false;
    const QPointer<PDQComm> self(this);
    while (self && !m_events.isEmpty()) {
        m_lastEvent = m_events.takeFirst();
        emit CommEvent();
    }
}

// A stat failure other than ENOENT or ENOTDIR, such as EACCES on a parent directory, still counts
// as existing. Off Unix, any name starting with "COM" is assumed to exist.
DeviceAccess PDQComm::probeDevice(const QString &path)
{
    DeviceAccess a;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        a.exists = errno != ENOENT && errno != ENOTDIR;
        a.readWrite = false;
        return a;
    }
    a.readWrite = ::access(native.constData(), R_OK | W_OK) == 0;
    if (const group *g = ::getgrgid(st.st_gid))
        a.group = QString::fromLocal8Bit(g->gr_name);
    a.groupReadWrite = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
#else
    a.exists = path.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || QFileInfo::exists(path);
#endif
    return a;
}

// On PermissionError, a node the user can read and write means another program holds the port. A
// non-root group that has read and write access leads to the group advice. Otherwise the
// administrator message is given.
QString PDQComm::openFailureText(int port, const QString &path, QSerialPort::SerialPortError error,
                                 const QString &systemText, const DeviceAccess &access)
{
    const QString label = portLabel(port, path);
    if (!access.exists || error == QSerialPort::DeviceNotFoundError)
        return tr("%1 does not exist. Check that the adapter is plugged in, or map port %2 to the right "
                  "device in the port map.").arg(label).arg(port);
    // Qt reports missing rights and a port locked by another program alike.
    if (error == QSerialPort::PermissionError) {
        if (access.readWrite)
            return tr("%1 is in use by another program. Close that program or choose another port.").arg(label);
        if (!access.group.isEmpty() && access.group != QLatin1String("root") && access.groupReadWrite)
            return tr("Permission denied on %1: add your user to the group '%2' (for example "
                      "\"sudo usermod -aG %2 $USER\"), then log out and back in.").arg(label, access.group);
        return tr("Permission denied on %1: your user may not read and write this device. Ask the "
                  "administrator for access.").arg(label);
    }
    if (error == QSerialPort::UnsupportedOperationError)
        return tr("%1 could not be set up as a serial port: %2").arg(label, systemText);
    return tr("Could not open %1: %2").arg(label, systemText);
}

// Reads the kernel's per-port error counters. The result is nullopt when the ioctl fails or the
// platform lacks it.
std::optional<LineErrorCounts> PDQComm::readLineErrorCounts() const
{
#if defined(Q_OS_LINUX) && defined(TIOCGICOUNT)
    serial_icounter_struct c {};
    if (::ioctl(int(m_serial.handle()), TIOCGICOUNT, &c) != 0)
        return std::nullopt; // not a UART (pseudo-terminal, some USB adapters)
    return LineErrorCounts{c.brk, c.frame, c.overrun, c.buf_overrun, c.parity};
#else
    return std::nullopt;
#endif
}

// One event per counter that changed, however far it moved, in the fixed order below. For example,
// frame going from 3 to 5 and parity from 0 to 1 gives comEventFrame, then comEventRxParity.
QList<short> PDQComm::lineErrorEvents(const LineErrorCounts &before, const LineErrorCounts &after)
{
    QList<short> events;
    const std::pair<int LineErrorCounts::*, CommEventCode> kinds[] = {
        {&LineErrorCounts::brk, comEventBreak},
        {&LineErrorCounts::frame, comEventFrame},
        {&LineErrorCounts::overrun, comEventOverrun},
        {&LineErrorCounts::bufOverrun, comEventRxOver},
        {&LineErrorCounts::parity, comEventRxParity},
    };
    for (const auto &[field, code] : kinds) {
        if (after.*field != before.*field)
            events.append(code);
    }
    return events;
}

} // namespace qmx
