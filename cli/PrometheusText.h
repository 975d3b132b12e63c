// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/CountResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The text exposition format for node_exporter's textfile collector.
namespace PrometheusText {

// The most subfolders of one watch written with a `depth`: past it, the
// largest are kept and one comment line says how many were left out.
constexpr int SubfolderSeriesBound = 1000;

// The metrics of one headless count that ended at `finished`. With `compat`,
// node_directory_size_bytes{directory="..."} lines too, carrying the space
// on disk of each count, as the du scripts it stands in for reported it.
// With `depth` from 1 to 3, bytetally_subfolder_size_bytes and
// bytetally_subfolder_allocated_bytes{path="...",subfolder="a/b"} too, for
// each folder down to `depth` levels below each watch, the largest first, at
// most SubfolderSeriesBound of a watch.
QByteArray Text(const QList<CountResult>& results, const QDateTime& finished, bool compat,
                int depth = 0);

// Writes `text` to `fileName` atomically: a temporary file in the same
// folder, renamed over the old one once complete, readable by all and with
// the old file's owner, group and mode besides. False, with `error` set to
// the reason, when it cannot.
bool Write(const QString& fileName, const QByteArray& text, QString& error);

} // namespace PrometheusText
