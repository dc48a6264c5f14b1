#pragma once

#include "spiengine.h"
#include "spiresult.h"

#include <QString>

namespace qmx {

// What the system said when a parallel port would not open.
struct ParportOpenFacts {
    int openErrno = 0;   // errno of open(), 0 when it opened
    int claimErrno = 0;  // errno of the exclusive claim, 0 when it worked
    bool portKnown = false; // the parport driver lists the port
    QString holder;      // the driver or program the port is claimed by, if known
    QString group;       // group owning the device node
};

// A parallel port through the kernel's ppdev driver (/dev/parportN), claimed
// exclusively while open so no printer driver or other program moves its pins
// in the middle of a frame. Elsewhere it opens nothing and says so.
class Parport : public SpiPortAccess {
public:
    Parport() = default;
    ~Parport() override;
    Parport(const Parport &) = delete;
    Parport &operator=(const Parport &) = delete;

    // LPT1 is /dev/parport0, as COM1 is /dev/ttyS0.
    static QString devicePath(int lpt);

    // Opens and claims LPT lpt (the path only for tests). Writes nothing.
    SpiOutcome open(int lpt, const QString &path = {});
    void close();
    bool isOpen() const { return m_fd >= 0; }

    quint32 baseAddress() const override { return m_base; }
    void writeData(quint8 value) override;
    quint8 readStatus() override;
    QString failure() const override { return m_failure; }

    // The status and operator text for a port that did not open; pure so
    // every case can be checked without the hardware.
    static SpiOutcome openFailure(int lpt, const QString &path, const ParportOpenFacts &facts);

private:
    void accessFailed(const char *what);

    int m_fd = -1;
    int m_lpt = 0;
    QString m_path;
    quint32 m_base = 0;
    QString m_failure;
};

} // namespace qmx
