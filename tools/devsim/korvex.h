#pragma once

#include "device.h"

#include <QList>
#include <QMap>

namespace devsim {

// A Korvex motion controller as its serial port shows it.
//
// - Every received character is echoed at once; downloads pace on that echo.
// - CR ends a command line: after the echoed CR the controller sends LF, the
//   reply lines (each ended by CR LF) and the prompt ">".
// - LF also ends a line (party-line form "*command" and addressed downloads);
//   it is answered the same way but without the prompt.
// - A last character with the top bit set is a checksum, ((-S) mod 128) + 128
//   over the characters before it; a line whose checksum is wrong is ignored.
// - Ctrl+C drops the partial line and answers CR LF ">"; BS or DEL removes
//   the last character.
//
// Commands (case does not matter, a leading "*" addresses every unit):
//   pr ITEM,ITEM,...  print on one line: "text", a variable, bd (first two
//                     digits of the baud rate), em (echo, 1), by (busy, 0),
//                     vr (firmware version); unknown items print "?"
//   pr al             every variable, one "NAME = G value" line each
//   NAME=number       set a variable
//   l, list           list the stored program lines
//   new               clear the program
// Any other line is stored as a program line.
class KorvexDevice : public Device {
public:
    KorvexDevice();
    QByteArray onBytes(const QByteArray &bytes, const LineSettings &line) override;

    static constexpr const char *version = "4.02";

private:
    QByteArray answerLine(const LineSettings &line);
    QList<QByteArray> execute(const QByteArray &command, const LineSettings &line);
    QByteArray printItems(const QByteArray &items, const LineSettings &line) const;

    QByteArray m_line;
    QMap<QByteArray, qint64> m_vars; // upper-case names
    QList<QByteArray> m_program;
};

} // namespace devsim
