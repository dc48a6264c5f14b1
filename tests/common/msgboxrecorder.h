#pragma once

#include "msgbox.h"

#include <QList>

namespace qmx::test {

// Message boxes answered OK and kept for the test to look at.
class MsgBoxRecorder {
public:
    QList<MsgBoxRequest> boxes;
    MsgBoxRecorder()
    {
        setMsgBoxResponder([this](const MsgBoxRequest &r) {
            boxes.append(r);
            return mb::OK;
        });
    }
    ~MsgBoxRecorder() { setMsgBoxResponder({}); }
    MsgBoxRecorder(const MsgBoxRecorder &) = delete;
    MsgBoxRecorder &operator=(const MsgBoxRecorder &) = delete;
};

} // namespace qmx::test
