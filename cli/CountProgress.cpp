// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CountProgress.h"

#include "cli/TerminalWidth.h"
#include "counting/SizeToolTip.h"

#include <QElapsedTimer>
#include <QString>
#include <unistd.h>

namespace {

CountProgress::Clock MonotonicClock()
{
    QElapsedTimer timer;
    timer.start();
    return [timer] { return timer.elapsed(); };
}

} // namespace

CountProgress::CountProgress(FILE* stream, Clock clock)
    : stream_(stream), shown_(::isatty(fileno(stream)) == 1),
      clock_(clock ? std::move(clock) : MonotonicClock()), startMs_(clock_())
{}

CountProgress::~CountProgress()
{
    Clear();
}

int CountProgress::Width() const
{
    return qMax(TerminalWidth(stream_), 1);
}

void CountProgress::Update(quint64 entries, const QByteArray& folder)
{
    if (!shown_)
        return;
    const qint64 now = clock_() - startMs_;
    if (now - lastUpdateMs_ < UpdateIntervalMs)
        return;
    lastUpdateMs_ = now;
    Write(entries, folder, now);
}

void CountProgress::Finish(quint64 entries, const QByteArray& folder)
{
    if (lineOut_)
        Write(entries, folder, clock_() - startMs_);
    Clear();
}

void CountProgress::Write(quint64 entries, const QByteArray& folder, qint64 now)
{
    const quint64 perSecond = now > 0 ? entries * 1000 / quint64(now) : 0;
    const QString counts = QStringLiteral("%1 entries, %2/s  ").arg(entries).arg(perSecond);
    // The end of the path tells which folder it is; its start is the watch,
    // which the table names afterwards. One column is left free so that the
    // terminal does not wrap the line.
    QString path = SizeToolTip::ReadablePath(folder);
    const qsizetype room = qMax<qsizetype>(Width() - 1 - counts.size(), 4);
    if (path.size() > room)
        path = QStringLiteral("...") + path.right(room - 3);
    // Carriage return, the line, then "erase to the end of the line" for
    // what a longer line before it left.
    std::fprintf(stream_, "\r%s%s\x1b[K", counts.toUtf8().constData(), path.toUtf8().constData());
    std::fflush(stream_);
    lineOut_ = true;
}

void CountProgress::Clear()
{
    if (!lineOut_)
        return;
    std::fputs("\r\x1b[K", stream_);
    std::fflush(stream_);
    lineOut_ = false;
}
