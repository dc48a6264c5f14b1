/*
 * Creates a pseudo-terminal pair and keeps both ends open while plugged in, so serve reads and
 * writes the master. The client's termios settings on the slave are read back as LineSettings on
 * each call, and FIONREAD on the slave tells how much output the client has yet to read. open()
 * and close() can be repeated to unplug and plug.
 */
#include "pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace devsim {

namespace {

// Speeds outside this table give 0, which LineRateDevice treats as an unpaced line.
int baudFromSpeed(speed_t speed)
{
    static const struct { speed_t code; int baud; } rates[] = {
        {B300, 300}, {B600, 600}, {B1200, 1200}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600},
        {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
    };
    for (const auto &r : rates) {
        if (r.code == speed)
            return r.baud;
    }
    return 0;
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

PseudoTerminal::~PseudoTerminal()
{
    close();
}

void PseudoTerminal::close()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = m_master = -1;
    m_path.clear();
}

bool PseudoTerminal::fail(const char *what, QString *error)
{
    *error = systemError(what);
    close();
    return false;
}

bool PseudoTerminal::open(QString *error)
{
    // Closing first makes open() on an open terminal start a new pair.
    close();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail("cannot create a pseudo-terminal", error);
    const char *name = ::ptsname(m_master);
    if (!name)
        return fail("ptsname", error);
    m_path = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave < 0)
        return fail("cannot open the slave side", error);
    // Raw on the slave: no echo, no CR/LF translation, no signal characters,
    // so bytes pass unchanged until the client sets its own (raw) mode.
    termios t{};
    ::tcgetattr(m_slave, &t);
    ::cfmakeraw(&t);
    // CLOCAL ignores modem control lines and CREAD enables the receiver, so the slave accepts
    // bytes without a carrier.
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&t, B9600);
    if (::tcsetattr(m_slave, TCSANOW, &t) != 0)
        return fail("cannot set raw mode", error);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    return true;
}

LineSettings PseudoTerminal::lineSettings() const
{
    LineSettings s;
    termios t{};
    // If the settings cannot be read, the default LineSettings is returned.
    if (::tcgetattr(m_slave, &t) != 0)
        return s;
    s.baud = baudFromSpeed(::cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
    }
    if (t.c_cflag & PARENB) {
        const bool odd = t.c_cflag & PARODD;
#ifdef CMSPAR
        // CMSPAR selects fixed mark or space parity where the platform has it; PARODD then chooses
        // mark.
        if (t.c_cflag & CMSPAR)
            s.parity = odd ? 'M' : 'S';
        else
#endif
            s.parity = odd ? 'O' : 'E';
    }
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return s;
}

int PseudoTerminal::unread() const
{
    int n = 0;
    // A failed ioctl reads as nothing unread.
    return ::ioctl(m_slave, FIONREAD, &n) == 0 ? n : 0;
}

} // namespace devsim
