#pragma once

#include "globalrecords.h"

namespace qmx::test {

// Fresh records with `edits` edit windows and `comms` terminals (records
// 1..n, terminal i on port i), the given one current.
inline void setupWindowRecords(GlobalRecords &g, int edits, int comms, int curEdit = 1, int curComm = 1)
{
    g = GlobalRecords{};
    for (int i = 1; i <= edits; ++i)
        g.EditDocs.append(EditDocRec{});
    for (int i = 1; i <= comms; ++i) {
        CommRec r;
        r.Port = short(i);
        r.Name = QStringLiteral("Terminal %1").arg(i);
        r.FGrpName = {QStringLiteral("Group1")};
        r.FuncKeys.resize(10);
        g.CommDocs.append(r);
    }
    g.DocCt = short(edits);
    g.CommCt = short(comms);
    g.CurEditIdx = short(edits ? curEdit : 0);
    g.CurCommIdx = short(comms ? curComm : 0);
}

} // namespace qmx::test
