// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Ends the process at once, destroying nothing, while threads may still be
// at work: they would otherwise be waited for, or freed under their feet.
namespace ProcessEnd {

// Flushes the standard streams and ends the process with `status`. The
// process's memory is freed by a helper at the caller's priority once every
// thread has gone: Linux has the last thread to leave free it, and a
// background thread at nice 19 on a busy machine takes seconds over a large
// tree's memory, while the window stays on the screen.
[[noreturn]] void Now(int status);

} // namespace ProcessEnd
