/*
 * On Linux, opens a parallel port through its ppdev device node, claims it exclusively, then
 * writes the data register and reads the status register by ioctl. When open or claim fails, the
 * error numbers are gathered along with what the parport proc tree and the node's owning group
 * show, and the pure openFailure turns them into a status and an operator message. Register
 * accesses record only their first failure in m_failure, which a later successful open clears. On
 * other systems open reports PortNotAvailable and every register access records a failure.
 */
#include "parport.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qmx {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("qmx::Parport", text);
}

QString label(int lpt, const QString &path)
{
    // For example, "/dev/parport0 (LPT1)".
    return QStringLiteral("%1 (LPT%2)").arg(path).arg(lpt);
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifdef Q_OS_LINUX
// The parport driver's view of port n (LPT n+1).
QString procDir(int lpt)
{
    // LPT numbers are 1-based and parport directories 0-based, so LPT1 reads parport0.
    return QStringLiteral("/proc/sys/dev/parport/parport%1").arg(lpt - 1);
}

QString readProc(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Trimmed so the trailing newline of a proc file reaches neither a message nor the number
    // parse in open; an unreadable file gives an empty string.
    return QString::fromLocal8Bit(f.readAll()).trimmed();
}

QString ownerGroup(const QString &path)
{
    struct stat st {};
    // When the node cannot be stat'ed the group stays empty, and openFailure then suggests "lp".
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    const group *g = ::getgrgid(st.st_gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString();
}
#endif

} // namespace

QString Parport::devicePath(int lpt)
{
    return QStringLiteral("/dev/parport%1").arg(lpt - 1);
}

SpiOutcome Parport::openFailure(int lpt, const QString &path, const ParportOpenFacts &facts)
{
    const QString where = label(lpt, path);
    const QString loadModules =
        tr("Load the parallel-port drivers (\"sudo modprobe parport_pc ppdev\"); if it is still missing, "
           "this computer has no parallel port LPT%1.").arg(lpt);
    // A claim failing with ENXIO counts as a missing port only when the driver does not list it;
    // otherwise it falls through to the busy case below.
    if (facts.openErrno == ENOENT || facts.openErrno == ENODEV || facts.openErrno == ENXIO
        || (facts.openErrno == 0 && facts.claimErrno == ENXIO && !facts.portKnown)) {
        return {SpiStatus::PortMissing, tr("%1 does not exist. %2").arg(where, loadModules)};
    }
    if (facts.openErrno == EACCES || facts.openErrno == EPERM) {
        // Joining root or an unknown group is no useful advice, so "lp" is named instead.
        const bool namedGroup = !facts.group.isEmpty() && facts.group != QLatin1String("root");
        const QString group = namedGroup ? facts.group : QStringLiteral("lp");
        return {SpiStatus::PortNotPermitted,
                tr("Permission denied on %1: add your user to the device's group '%2' (\"sudo usermod -aG %2 "
                   "$USER\"), then log out and back in.").arg(where, group)};
    }
    if (facts.openErrno == EBUSY || facts.claimErrno == EBUSY || facts.claimErrno == ENXIO
        || facts.claimErrno == EAGAIN) {
        // The proc holder reads "none" when nothing is listed, which gets the same generic wording
        // as an empty read.
        const QString by = facts.holder.isEmpty() || facts.holder == QLatin1String("none")
            ? tr("another driver or program")
            : tr("another driver or program (%1)").arg(facts.holder);
        return {SpiStatus::PortBusy,
                tr("%1 is in use by %2. Close the program using it, or unload the printer driver "
                   "(\"sudo modprobe -r lp\"), then try again.").arg(where, by)};
    }
    // Claim errors are only looked at after this, since a failed open leaves claimErrno at 0.
    if (facts.openErrno != 0)
        return {SpiStatus::PortFailed, tr("Could not open %1: %2").arg(where, systemText(facts.openErrno))};
    // The node opened but refused the ppdev ioctls.
    if (facts.claimErrno == ENOTTY || facts.claimErrno == EINVAL)
        return {SpiStatus::PortFailed, tr("%1 is not a parallel port device.").arg(where)};
    return {SpiStatus::PortFailed, tr("Could not claim %1: %2").arg(where, systemText(facts.claimErrno))};
}

Parport::~Parport()
{
    close();
}

#ifdef Q_OS_LINUX

SpiOutcome Parport::open(int lpt, const QString &path)
{
    // Reopening first releases any earlier claim and descriptor.
    close();
    const QString device = path.isEmpty() ? devicePath(lpt) : path;
    const QByteArray native = QFile::encodeName(device);
    ParportOpenFacts facts;
    // The proc tree and the node's group are read only on failure, after the errno has been
    // stored.
    const auto fail = [&] {
        facts.portKnown = QFile::exists(procDir(lpt));
        facts.holder = readProc(procDir(lpt) + QStringLiteral("/devices/active"));
        facts.group = ownerGroup(device);
        return openFailure(lpt, device, facts);
    };

    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        facts.openErrno = errno;
        return fail();
    }
    // Exclusive: a plain claim would sleep until whoever holds the port lets go.
    if (::ioctl(fd, PPEXCL) != 0 || ::ioctl(fd, PPCLAIM) != 0) {
        // The errno of whichever claim ioctl failed; the descriptor is closed before reporting so
        // a failed open holds nothing.
        facts.claimErrno = errno;
        ::close(fd);
        return fail();
    }
    // 0 selects the forward direction; a port that refuses it is still used.
    int forward = 0;
    ::ioctl(fd, PPDATADIR, &forward); // data lines driven by us; not every port can turn them round anyway

    m_fd = fd;
    m_lpt = lpt;
    m_path = device;
    m_failure.clear();
    bool ok = false;
    // The first tab-separated field of base-addr is parsed as decimal: "888\t..." gives 888. An
    // unreadable file or non-number gives 0.
    const quint32 base = readProc(procDir(lpt) + QStringLiteral("/base-addr")).section(QLatin1Char('\t'), 0, 0).toUInt(&ok);
    m_base = ok ? base : 0;
    return {};
}

void Parport::close()
{
    // Closing an already closed port does nothing, so the destructor after close is harmless; the
    // claim is released before the descriptor goes.
    if (m_fd < 0)
        return;
    ::ioctl(m_fd, PPRELEASE);
    ::close(m_fd);
    m_fd = -1;
}

void Parport::accessFailed(const char *what)
{
    // Only the first failure since open is kept; later ones are dropped.
    if (m_failure.isEmpty())
        m_failure = tr("%1 of %2 failed: %3").arg(QLatin1String(what), label(m_lpt, m_path), systemText(errno));
}

void Parport::writeData(quint8 value)
{
    unsigned char v = value;
    if (m_fd < 0 || ::ioctl(m_fd, PPWDATA, &v) != 0)
        accessFailed(m_fd < 0 ? "Writing the data register (port closed)" : "Writing the data register");
}

quint8 Parport::readStatus()
{
    unsigned char v = 0;
    if (m_fd < 0 || ::ioctl(m_fd, PPRSTATUS, &v) != 0)
        accessFailed(m_fd < 0 ? "Reading the status register (port closed)" : "Reading the status register");
    // A failed read returns 0.
    return v;
}

#else

SpiOutcome Parport::open(int lpt, const QString &path)
{
    m_lpt = lpt;
    // The path only feeds messages here; nothing is opened.
    m_path = path.isEmpty() ? QStringLiteral("LPT%1").arg(lpt) : path;
    return {SpiStatus::PortNotAvailable,
            tr("Parallel-port access is not available on this system: use a USB SPI adapter (a \"Com-USB SPI\" "
               "entry).")};
}

void Parport::close() {}

void Parport::accessFailed(const char *what)
{
    if (m_failure.isEmpty())
        m_failure = tr("%1 of LPT%2 failed: parallel-port access is not available.").arg(QLatin1String(what)).arg(m_lpt);
}

void Parport::writeData(quint8)
{
    accessFailed("Writing the data register");
}

quint8 Parport::readStatus()
{
    accessFailed("Reading the status register");
    // Always 0, so MISO reads as low.
    return 0;
}

#endif

} // namespace qmx
