// SPDX-License-Identifier: GPL-3.0-or-later
#include "LongPathFixture.h"

#include "DeepChain.h"

LongPathFixture::~LongPathFixture()
{
    // Runs before `dir` is destroyed, so the temporary folder no longer holds the chain when it is
    // removed.
    DeepChain::Remove(dir.path(), name.constData());
}

bool LongPathFixture::Make()
{
    // 25 levels of 200 letters and a slash add 5,025 bytes, above Linux's PATH_MAX of 4,096.
    folder = DeepChain::Path(dir.path(), Depth, name.constData());
    return DeepChain::Make(dir.path(), Depth + 3, 7000, name.constData());
}
