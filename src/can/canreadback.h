#pragma once

#include "records.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qmx {

// A configuration read back from an interface. On failure the record given
// to the parser is left as it was and error names the reason.
struct CanReadBack {
    bool ok = false;
    QString error;
    short charDelay = 0; // module only
};

// The module's "RECALL": collected is the command line followed by
// everything received. Its last 36 characters carry the registers, the three
// message frames, mode, device name, prompt, baud code and character delay.
constexpr qsizetype kCanRecallMinimum = 42;
constexpr qsizetype kCanRecallBlock = 36;
CanReadBack canParseRecall(const QByteArray &collected, CanModeRec &rec);

// The dongle's "GETcfg": a list of 35 reply lines of the form
// "NAME = VALUE" CR LF; received is the number of lines that arrived.
constexpr int kCanGetcfgLines = 35;
constexpr int kCanGetcfgMinimum = 32;
CanReadBack canParseGetcfg(const QList<QByteArray> &lines, int received, CanModeRec &rec);

} // namespace qmx
