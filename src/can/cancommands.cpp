/*
 * Builds the command lines sent to a CAN module or dongle, and the values behind them. A command's
 * name comes from the kCommands table. valueForm picks a value format by command code, and
 * canCommandLine joins the name, the value text and the target prefix in the chosen line format.
 * canPageSteps turns one page of a CanModeRec into the ordered steps that apply it, each holding
 * the command, value and index that canCommandLine takes. The rest are helpers for toggling mask
 * bits and for mapping the module's RS-232 rates to their codes and back.
 */
#include "cancommands.h"

#include <algorithm>
#include <array>

namespace qmx {

namespace {

struct CommandInfo {
    CanCommand cmd;
    const char *name;
};

// The table is searched linearly in both directions; the module name LBAUD for Baud is handled
// outside it.
constexpr std::array<CommandInfo, 31> kCommands{{
    {CanCommand::PGMcfg, "PGMcfg"},   {CanCommand::GETcfg, "GETcfg"}, {CanCommand::ENDcfg, "ENDcfg"},
    {CanCommand::RESETpgm, "RESETpgm"}, {CanCommand::setDNet, "setDNet"}, {CanCommand::setCAN, "setCAN"},
    {CanCommand::setCOpen, "setCOpen"}, {CanCommand::BTR0, "BTR0"},     {CanCommand::BTR1, "BTR1"},
    {CanCommand::GMS0, "GMS0"},       {CanCommand::GMS1, "GMS1"},     {CanCommand::UGML0, "UGML0"},
    {CanCommand::UGML1, "UGML1"},     {CanCommand::LGML0, "LGML0"},   {CanCommand::LGML1, "LGML1"},
    {CanCommand::UAR0, "UAR0"},       {CanCommand::UAR1, "UAR1"},     {CanCommand::LAR0, "LAR0"},
    {CanCommand::LAR1, "LAR1"},       {CanCommand::XTD, "XTD"},       {CanCommand::MCFG, "MCFG"},
    {CanCommand::FRM, "FRM"},         {CanCommand::LMODE, "LMODE"},   {CanCommand::LADDR, "LADDR"},
    {CanCommand::LPRMPT, "LPRMPT"},   {CanCommand::Baud, "BAUD"},     {CanCommand::CDEL, "CDEL"},
    {CanCommand::INIT, "INIT"},       {CanCommand::RECALL, "RECALL"}, {CanCommand::SAVE, "SAVE"},
    {CanCommand::VER, "VER"},
}};

enum class ValueForm { None, Hex2, Register, Digit, Decimal2, Decimal, Character, BaudValue };

ValueForm valueForm(CanCommand cmd)
{
    const short code = short(cmd);
    // Codes 1-7 and INIT, RECALL, SAVE and VER carry no value, so their line is the bare name.
    if (code < short(CanCommand::BTR0) || cmd == CanCommand::INIT || cmd == CanCommand::RECALL
        || cmd == CanCommand::SAVE || cmd == CanCommand::VER)
        return ValueForm::None;
    if (cmd == CanCommand::BTR0 || cmd == CanCommand::BTR1)
        return ValueForm::Hex2;
    // The range test relies on GMS0 through LAR1 being numbered 12-21 in order.
    if ((code >= short(CanCommand::GMS0) && code <= short(CanCommand::LAR1)) || cmd == CanCommand::MCFG)
        return ValueForm::Register;
    switch (cmd) {
    case CanCommand::XTD:
        return ValueForm::Digit;
    case CanCommand::FRM:
        return ValueForm::Decimal2;
    case CanCommand::LADDR:
    case CanCommand::LPRMPT:
        return ValueForm::Character;
    case CanCommand::Baud:
        return ValueForm::BaudValue;
    default:
        // Reached by LMODE and CDEL.
        return ValueForm::Decimal;
    }
}

QByteArray hexDigits(int value, int width)
{
    // Upper-case hex padded to the width; a wider value is not cut, and 0x1F at width 3 gives
    // "01F".
    return QByteArray::number(value, 16).toUpper().rightJustified(width, '0');
}

QByteArray valueText(CanLineFormat format, CanCommand cmd, int value, int index)
{
    const bool module = format == CanLineFormat::Module;
    switch (valueForm(cmd)) {
    case ValueForm::None:
        return {};
    case ValueForm::Hex2:
        return hexDigits(value, 2);
    case ValueForm::Register:
        // Module registers fold the frame into the value: the index is frame x 256, so frame 2
        // with 0x1F gives 0x21F, "21F". Controller and no-target indices add nothing. The dongle
        // gets two digits and its frame goes into the target prefix instead.
        return module ? hexDigits(value + std::max(index, 0), 3) : hexDigits(value, 2);
    case ValueForm::Digit:
        // Any nonzero value is "1".
        return value ? "1" : "0";
    case ValueForm::Decimal2:
        // At least two digits: 5 gives "05", and an FRM value such as 211 stays as it is.
        return QByteArray::number(value).rightJustified(2, '0');
    case ValueForm::Character:
        // The value is one UTF-16 code unit (canPageSteps passes QChar::unicode), sent as a single
        // Latin-1 byte.
        return QString(QChar(char16_t(value))).toLatin1();
    case ValueForm::BaudValue:
        // The module takes its baud code, the dongle the rate itself.
        return module ? QByteArray::number(value).rightJustified(2, '0') : QByteArray::number(value);
    case ValueForm::Decimal:
        return QByteArray::number(value);
    }
    return {};
}

} // namespace

QString canCommandName(CanCommand cmd, CanLineFormat format)
{
    if (cmd == CanCommand::Baud && format == CanLineFormat::Module)
        return QStringLiteral("LBAUD");
    for (const CommandInfo &c : kCommands) {
        if (c.cmd == cmd)
            return QLatin1String(c.name);
    }
    return {};
}

std::optional<CanCommand> canCommandOfName(const QString &name)
{
    // LBAUD is accepted whatever the format; matching is exact and case-sensitive.
    if (name == QLatin1String("LBAUD"))
        return CanCommand::Baud;
    for (const CommandInfo &c : kCommands) {
        if (name == QLatin1String(c.name))
            return c.cmd;
    }
    return std::nullopt;
}

CanReplyMode canReplyMode(CanCommand cmd)
{
    switch (cmd) {
    case CanCommand::GETcfg:
        return CanReplyMode::CollectLines;
    case CanCommand::RECALL:
    case CanCommand::VER:
        return CanReplyMode::CollectReply;
    default:
        return CanReplyMode::WaitAck;
    }
}

QByteArray canCommandLine(CanLineFormat format, CanCommand cmd, int value, int index)
{
    const QByteArray name = canCommandName(cmd, format).toLatin1();
    const QByteArray text = valueText(format, cmd, value, index);
    // Commands without a value send the name alone, with no "=".
    const QByteArray assignment = valueForm(cmd) == ValueForm::None ? name : name + '=' + text;
    if (format == CanLineFormat::Module)
        return assignment + "\r\n";
    QByteArray target;
    // Baud is never addressed, and index -1 gives no prefix either. Dongle example: BTR0 0x43 to
    // the controller gives ":C_BTR0=43" followed by CR, and frame 2's UAR0 starts ":M2_UAR0=".
    if (cmd != CanCommand::Baud) {
        if (index == kCanController)
            target = "C_";
        else if (index > 0)
            target = 'M' + QByteArray::number(index) + '_';
    }
    return ':' + target + assignment + '\r';
}

int canFrameValue(int frame, short flags)
{
    // Frame 2 receiving 29-bit identifiers gives 200 + 10 + 1 = 211; frame 1 transmitting 11-bit
    // ones gives 100.
    return frame * 100 + ((flags & kCanFrameTransmit) ? 0 : 10) + ((flags & kCanFrameExtended) ? 1 : 0);
}

QList<CanStep> canPageSteps(CanLineFormat format, CanPage page, const CanModeRec &b, short charDelay, bool canExtras)
{
    const bool module = format == CanLineFormat::Module;
    switch (page) {
    case CanPage::BitTiming:
        return {{CanCommand::BTR0, b.BTR0, kCanController}, {CanCommand::BTR1, b.BTR1, kCanController}};
    case CanPage::Masks:
        return {{CanCommand::GMS0, b.GMS0, kCanController},   {CanCommand::GMS1, b.GMS1, kCanController},
                {CanCommand::UGML0, b.UGML0, kCanController}, {CanCommand::UGML1, b.UGML1, kCanController},
                {CanCommand::LGML0, b.LGML0, kCanController}, {CanCommand::LGML1, b.LGML1, kCanController}};
    case CanPage::Settings: {
        if (!module)
            return {{CanCommand::Baud, canRateOfCode(b.TAVOBaud), kCanNoTarget}};
        QList<CanStep> steps{{CanCommand::LMODE, b.TAVOMode, kCanNoTarget},
                             {CanCommand::LADDR, b.TAVODn.unicode(), kCanNoTarget},
                             {CanCommand::LPRMPT, b.TAVOPrompt.unicode(), kCanNoTarget},
                             {CanCommand::Baud, b.TAVOBaud, kCanNoTarget}};
        if (canExtras)
            steps.append({CanCommand::CDEL, charDelay, kCanNoTarget});
        return steps;
    }
    case CanPage::Frame1:
    case CanPage::Frame2:
    case CanPage::Frame3: {
        // Pages Frame1-3 map to frames 1-3 and to array slots 0-2.
        const int frame = int(page) - int(CanPage::Frame1) + 1;
        const size_t slot = size_t(frame - 1);
        const short flags = b.FLAGS[slot];
        if (module) {
            const int index = canModuleFrameIndex(frame);
            // The module takes FRM first, then the four registers with the frame in their index.
            return {{CanCommand::FRM, canFrameValue(frame, flags), kCanNoTarget},
                    {CanCommand::UAR0, b.UAR0[slot], index},
                    {CanCommand::UAR1, b.UAR1[slot], index},
                    {CanCommand::LAR0, b.LAR0[slot], index},
                    {CanCommand::LAR1, b.LAR1[slot], index}};
        }
        // The dongle gets nothing for frame 3. Its frames 1-2 are addressed by plain frame number,
        // giving "M1_" or "M2_".
        if (page == CanPage::Frame3)
            return {};
        QList<CanStep> steps{{CanCommand::UAR0, b.UAR0[slot], frame},
                             {CanCommand::UAR1, b.UAR1[slot], frame},
                             {CanCommand::LAR0, b.LAR0[slot], frame},
                             {CanCommand::LAR1, b.LAR1[slot], frame},
                             {CanCommand::XTD, (flags & kCanFrameExtended) ? 1 : 0, frame}};
        if (page == CanPage::Frame2)
            steps.append({CanCommand::MCFG, flags & kCanFrameTransmit, frame});
        return steps;
    }
    }
    return {};
}

bool canBitToggles(CanRegister reg, int bit, bool extendedFrame)
{
    // Bits outside 0-7 never toggle.
    if (bit < 0 || bit > 7)
        return false;
    switch (reg) {
    case CanRegister::UAR1:
        return bit >= 5 || extendedFrame;
    case CanRegister::LAR0:
        return extendedFrame;
    case CanRegister::LAR1:
        return bit >= 3 && extendedFrame;
    default:
        // GMS0/1, UGML0/1, LGML0/1 and UAR0 bits always toggle.
        return true;
    }
}

int canToggleBit(CanRegister reg, int value, int bit, bool extendedFrame)
{
    // For example, UAR1 0x20 with bit 5 becomes 0x00; bit 2 on a standard frame leaves 0x20.
    return canBitToggles(reg, bit, extendedFrame) ? value ^ (1 << bit) : value;
}

const QList<int> &canModuleRates()
{
    // Parallel to canBaudCodes: the same position holds a rate and its code.
    static const QList<int> rates{4800, 9600, 19200, 38400};
    return rates;
}

const QList<short> &canBaudCodes()
{
    static const QList<short> codes{48, 96, 19, 38};
    return codes;
}

int canRateOfCode(short code)
{
    const qsizetype i = canBaudCodes().indexOf(code);
    // Code 96 gives 9600.
    return i < 0 ? 0 : canModuleRates().at(i);
}

std::optional<short> canCodeOfRate(int rate)
{
    const qsizetype i = canModuleRates().indexOf(rate);
    if (i < 0)
        return std::nullopt;
    return canBaudCodes().at(i);
}

CanRateEntry canModuleRateEntry(const QString &text)
{
    bool ok = false;
    // Whole numbers only: "19200" gives code 19, while "19200.0" or an unlisted rate such as 1200
    // gives the refusal text.
    const int rate = text.trimmed().toInt(&ok);
    if (ok) {
        if (const auto code = canCodeOfRate(rate))
            return {code, {}};
    }
    return {std::nullopt, kCanNotValidBaudrate};
}

} // namespace qmx
