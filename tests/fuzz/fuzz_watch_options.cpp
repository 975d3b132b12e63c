// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: arbitrary bytes as the watches' options file, and as
// folders and patterns saved and read back.
#include "FuzzHarness.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzHarness::CheckWatchOptions(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
