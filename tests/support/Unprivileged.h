// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QString>

// Runs `check` as an unprivileged user, so that permission bits hold: in a
// child process that drops to the user "nobody" when the tests run as root,
// in this process otherwise. `check` returns an empty text on success, or
// what went wrong. Only for code that needs no window.
QString RunUnprivileged(const std::function<QString()>& check);
