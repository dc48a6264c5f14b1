#pragma once

#include "device.h"

#include <QString>

namespace devsim {

// The master side of a pseudo-terminal whose slave path a client opens as
// its serial port. A slave descriptor is held open for the whole run so the
// slave stays valid and the master never reads EIO while the client has
// closed it between sessions.
class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool open(QString *error);
    // Both sides closed: a client's open port sees the device vanish. The
    // next open() makes a new pseudo-terminal (usually under another path).
    void close();
    bool isOpen() const { return m_master >= 0; }
    int masterFd() const { return m_master; }
    QString slavePath() const { return m_path; }
    // The settings the client put on the line.
    LineSettings lineSettings() const;
    // Bytes written to the master that the client has not read yet.
    int unread() const;

private:
    bool fail(const char *what, QString *error);

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

} // namespace devsim
