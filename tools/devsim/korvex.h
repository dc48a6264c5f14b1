#pragma once

#include "device.h"

#include <QList>
#include <QMap>

namespace devsim {

// A Korvex motion controller as its serial port shows it, and its relatives
// (uTavo, Ferdane, MV) that share its line discipline and differ in their
// upload and program-entry commands.
//
// - Every received character is echoed at once; downloads pace on that echo.
// - CR ends a command line: after the echoed CR the controller sends LF, the
//   reply lines (each ended by CR LF) and the prompt ">".
// - LF also ends a line (party-line form "*command" and addressed downloads);
//   it is answered the same way but without the prompt. With a unit name set
//   (--name), a line that starts with it is addressed to us and the name is
//   taken off.
// - A last character with the top bit set is a checksum, ((-S) mod 128) + 128
//   over the characters before it; a line whose checksum is wrong is ignored.
// - Ctrl+C drops the partial line and answers CR LF ">"; BS or DEL removes
//   the last character.
// - Every complete line received is noted for the log as "LINE <text>".
//
// Commands (case does not matter, a leading "*" addresses every unit):
//   pr ITEM,ITEM,...  print on one line: "text", a variable, bd (first two
//                     digits of the baud rate), em (echo, 1), by (busy, 0),
//                     vr (firmware version); unknown items print "?"
//   pr al             every variable, "NAME = G value" (global) or
//                     "NAME = L value" (local) lines
//   NAME=number       set a variable
//   VA NAME = number  set a global variable (uTavo: VAR)
//   l, list           an empty line, then the stored program lines
//   new               clear the program
//   PG address        program entry (uTavo: PGM): the program is replaced by
//                     the lines that follow, "00012 text" stored at address
//                     12, other lines at the next address, until "PG" alone
//   'comment          ignored
// Any other line is stored as a program line.
//
// uTavo answers "print vars", "print flags" (FLG NAME = 0/1 sets a flag,
// listed TRUE / FALSE) and "list [LABEL]" (from the line holding
// "LBL LABEL"; no leading empty line) instead of "pr al" and "l". MV has no
// program entry command.
class KorvexDevice : public Device {
public:
    enum class Dialect { Korvex, UTavo, Ferdane, Mv };

    explicit KorvexDevice(Dialect dialect = Dialect::Korvex);
    QByteArray onBytes(const QByteArray &bytes, const LineSettings &line) override;
    QList<QByteArray> takeNotes() override { return std::exchange(m_notes, {}); }
    void setName(const QByteArray &name) { m_name = name; }

    static constexpr const char *version = "4.02";

private:
    struct Value {
        qint64 value = 0;
        bool global = true;
    };

    QByteArray answerLine(const LineSettings &line, bool addressed);
    QList<QByteArray> execute(const QByteArray &command, const LineSettings &line);
    bool programEntry(const QByteArray &command);
    QList<QByteArray> listing(const QByteArray &label) const;
    QList<QByteArray> listValues(const QMap<QByteArray, Value> &values, bool flags) const;
    QByteArray printItems(const QByteArray &items, const LineSettings &line) const;

    Dialect m_dialect;
    QByteArray m_name;
    QByteArray m_line;
    QMap<QByteArray, Value> m_vars; // upper-case names
    QMap<QByteArray, Value> m_flags;
    QList<QByteArray> m_program;
    bool m_entry = false;
    int m_nextAddress = 0;
    QList<QByteArray> m_notes;
};

} // namespace devsim
