#pragma once

#include "commwindow.h"
#include "documents.h"
#include "fakeport.h"
#include "globals.h"
#include "terminalsession.h"
#include "terminalshared.h"

#include <QMdiArea>

#include <functional>
#include <utility>

namespace qmx::test {

// A uTavo on a fake port: echoes each line and answers the upload commands.
// Characters arrive one at a time, as Send_To_Comm writes them.
struct FakeUTavo {
    QByteArray line;
    QList<QByteArray> lines;
    QByteArray end = "\r";
    bool silent = false;

    QByteArray operator()(const QByteArray &bytes)
    {
        line += bytes;
        if (!line.endsWith(end))
            return {};
        const QByteArray got = std::exchange(line, {});
        lines << got;
        if (silent)
            return {};
        QByteArray reply = got.chopped(1) + "\r\n";
        if (got.startsWith("print vars"))
            reply += "V1 = G 0\r\nV2 = L 5\r\nV3 = G 1500\r\n";
        else if (got.startsWith("print flags"))
            reply += "F1 = G TRUE\r\nF2 = G FALSE\r\n";
        else if (got.startsWith("list"))
            reply += "00000 LBL MAIN\r\n00001 MOVE X 100\r\n00002 END\r\n";
        return reply;
    }
};

// What the fake uTavo's upload of all three types gives.
inline const QByteArray kFakeUTavoUpload = "'[VARIABLES]\r\nVAR V1 = 0\r\nVAR V3 = 1500\r\n"
                                           "'[FLAGS]\r\nFLG F1 = 1\r\nFLG F2 = 0\r\n"
                                           "'[PROGRAMS]\r\nPGM 00001\r\n00000 LBL MAIN\r\n00001 MOVE X 100\r\n"
                                           "00002 END\r\n        PGM\r\n'[END]\r\n";

// A connected terminal window in a new slot whose session talks to a fake
// port answered by device; no pacing delays. The window is the current terminal.
inline frmCommWindow *openFakeTerminal(QMdiArea &area, DeviceKind kind, PaceClock *clock,
                                       std::function<QByteArray(const QByteArray &)> device, FakePort **portOut = nullptr)
{
    const short idx = New_Comm_Slot();
    CommRec &rec = G().CommDocs[idx];
    rec.Device = short(kind);
    rec.CharDelay = 0;
    rec.LineDelay = 0;
    rec.Connected = vbTrue;
    auto *port = new FakePort;
    port->setResponder(std::move(device));
    TerminalSession::Setup setup;
    setup.shared = G().Terminals;
    setup.port = port;
    setup.clock = clock;
    auto *session = new TerminalSession([idx] { return &G().CommDocs[idx]; }, std::move(setup));
    port->setParent(session);
    auto *w = new frmCommWindow(idx, nullptr, session);
    G().CommWindows[idx] = w;
    area.addSubWindow(w);
    w->Form_Load();
    G().CurCommIdx = idx;
    if (portOut)
        *portOut = port;
    return w;
}

} // namespace qmx::test
