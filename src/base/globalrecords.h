#pragma once

#include "portmap.h"
#include "records.h"

#include <QList>
#include <QString>
#include <array>

namespace qmx {

// Terminals at most: slots 1..9 of the terminal table.
constexpr short MaxCommSlots = 9;

// The program's shared records: paths, switches, the window records and
// their counts, the current child, the general options and the settings of
// the CAN, SPI and browser windows. Plain data, read and written by the
// preferences file. Index 0 of the window records is the template for new
// windows; a negative State marks a free slot.
struct GlobalRecords {
    QString AppPath;
    QString StartDir;
    QString VersionStr;
    float VersionNum = 0;
    QString PrefsFileName;
    QString IniFileName;
    QString IniSection;

    qint32 MainTop = 0, MainLeft = 0, MainHeight = 7785, MainWidth = 12045;
    short FullName = 0;
    short UseFileName = 1;
    short RemFileHistory = 1;
    short MaxFileHistoryCt = 4;
    short FileHistoryCt = 0;
    QList<QString> FileHistory;
    vbBool ShowBaudChange = vbTrue;
    // A terminal whose device vanished reopens it when it returns.
    vbBool AutoReconnect = vbTrue;

    std::array<DocStyleRec, 3> DocStyles;

    QList<EditDocRec> EditDocs{EditDocRec{}};
    short DocCt = 0;
    short CurEditIdx = 0;

    QList<CommRec> CommDocs{CommRec{}};
    short CommCt = 0;
    short CurCommIdx = 0;

    ChildKind ActiveKind = ChildKind::None;

    short CanState = 0;
    qint32 CanLeft = 0, CanTop = 0;
    std::array<CanModeRec, 2> CanModes{};  // [MODULE Settings], [DONGLE Settings]

    vbBool SpiVisible = vbFalse;
    short SpiState = 0;
    qint32 SpiLeft = 0, SpiTop = 0, SpiHeight = 3570, SpiWidth = 4680;
    short SpiPort = 1;
    qint32 SpiCount = 1, SpiRate = 100;
    QString SpiLastSent, SpiLastMsg;

    short BrowserState = 0;
    qint32 BrowserLeft = 0, BrowserTop = 0, BrowserWidth = 4680, BrowserHeight = 5475;
    // The page Help › QMX Internet Tutorials and the browser's Home open.
    QString BrowserTutorials = QStringLiteral("https://www.qmx-motion.example/tutorials.html");

    vbBool SwitchCanExtras = vbFalse;
    vbBool SwitchNoDevice = vbFalse;
    vbBool SwitchFactory = vbFalse;

    PortMap Ports;
};

} // namespace qmx
