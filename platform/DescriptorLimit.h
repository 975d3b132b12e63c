// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The number of files the process may hold open. A count holds a few
// descriptors per walk and per reading thread, and the change tracker
// opens a folder for each one it reads again; the usual soft limit of 1,024
// is far below what the system allows, so the program takes what it may,
// as programs that hold many files do. The program waits on descriptors
// with poll(), never select(), whose sets stop at 1,024.
namespace DescriptorLimit {

// Raises the soft limit on open files to the hard one. A limit that cannot
// be raised stays as it was: the program runs the same, only sooner out of
// descriptors.
void RaiseToHardLimit();

} // namespace DescriptorLimit
