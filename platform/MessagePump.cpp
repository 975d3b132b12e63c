// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MessagePump.h"

#include <ctime>
#include <QCoreApplication>

MessagePump::MessagePump(int sliceMs) : sliceMs_(sliceMs), sliceStartMs_(NowMs()) {}

void MessagePump::Run()
{
    QCoreApplication::processEvents();
    sliceStartMs_ = NowMs();
}

qint64 MessagePump::NowMs()
{
    // The coarse clock costs a quarter of the precise one.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
