#pragma once

#include "kinds.h"

#include <QList>
#include <QString>
#include <array>

namespace qmx {

using vbBool = short;          // 16-bit boolean as stored: -1 true, 0 false
constexpr vbBool vbTrue = -1;
constexpr vbBool vbFalse = 0;

// One program editor window.
struct EditDocRec {
    short State = 0;           // a WindowState code; negative: slot free
    QString Name;
    short FileType = deviceCode(DeviceKind::Text);   // a DeviceKind code: .tvx, .kvx, .fdx, .mvt or text
    vbBool Modified = vbFalse;
    qint32 Width = 5130;       // twips
    qint32 Height = 6690;
    qint32 Top = 0;
    qint32 Left = 0;
};

struct FuncKeyRec {
    QString Label;
    QString Command;
};

// Largest terminal screen, in character cells (Rows, Columns).
constexpr int TerminalMaxRows = 500;
constexpr int TerminalMaxColumns = 1000;

// One terminal window's settings.
struct CommRec {
    short State = 0;
    QString Name;
    qint32 Width = 6720;       // twips
    qint32 Height = 6690;
    qint32 Top = 0;
    qint32 Left = 5145;
    QString Font = QStringLiteral("Lucida Console");
    float Size = 8;
    vbBool Bold = vbFalse;
    vbBool Italic = vbFalse;
    qint32 Forecolor = 0;      // palette index 0..15
    qint32 Backcolor = 15;
    vbBool AutoName = vbTrue;
    short Rows = 32;
    short Columns = 60;
    short ScrollRows = 2000;
    short BlockCursor = 0;
    short Port = 1;
    vbBool Connected = vbFalse;
    QString Settings = QStringLiteral("9600,N,8,1");
    short TranslateCR = 0;
    short CRTranslate = 0;
    short ControlHEX = 0;
    short NotCRLF = 0;
    short DisplayHEX = 0;
    vbBool RTSActive = vbFalse;
    vbBool DTRActive = vbFalse;
    qint32 CharDelay = 0;
    qint32 LineDelay = 0;
    short Device = deviceCode(DeviceKind::Korvex);
    vbBool CANInterface = vbFalse;
    vbBool FKeyEn = vbTrue;
    short FGroup = 0;
    short FGroupCt = 1;
    QList<QString> FGrpName;   // 0..FGroupCt
    QList<FuncKeyRec> FuncKeys; // 0..FGroupCt*10
};

// Editor look of one document kind. Style indices 0..9 carry the bold and
// italic flags; index 1 has no keys in the preferences file.
struct DocStyleRec {
    QString Font = QStringLiteral("Courier New");
    float Size = 8;
    short Tab = 2;
    vbBool TabEn = vbTrue;
    vbBool AIndent = vbTrue;
    qint32 Margin = 80;
    qint32 Forecolor = 0;
    qint32 Backcolor = 16777215;
    qint32 SelFGnd = 0;
    qint32 SelBGnd = 12632256;
    qint32 SymFGnd = 255, SymBGnd = 16777215;
    qint32 CmtFGnd = 32768, CmtBGnd = 16777215;
    qint32 KWdFGnd = 8388608, KWdBGnd = 16777215;
    qint32 DtaFGnd = 32896, DtaBGnd = 16777215;
    qint32 StrFGnd = 128, StrBGnd = 16777215;
    qint32 SpclFGnd = 16711680, SpclBGnd = 16777215;
    qint32 BrkFGnd = 8388608, BrkBGnd = 128;
    qint32 ExPtFGnd = 65535, ExPtBGnd = 8388608;
    std::array<vbBool, 10> Bold{};
    std::array<vbBool, 10> Italic{};
};

// Saved CAN settings of one interface mode: 0 module, 1 dongle. The mode,
// device-name and prompt fields are stored for the module only. Message
// frames 1-3 are filters 0-2; the fourth slot is not stored.
struct CanModeRec {
    short TAVOMode = 0;
    QChar TAVODn = u'!';
    QChar TAVOPrompt = u'>';
    short TAVOBaud = 96;
    short BTR0 = 83, BTR1 = 52;
    short GMS0 = 255, GMS1 = 255;
    short UGML0 = 255, UGML1 = 255;
    short LGML0 = 255, LGML1 = 248;
    std::array<short, 4> UAR0{255, 255, 255, 255};
    std::array<short, 4> UAR1{254, 254, 254, 254};
    std::array<short, 4> LAR0{};
    std::array<short, 4> LAR1{};
    std::array<short, 4> FLAGS{0, 8, 8, 0};
};

} // namespace qmx
