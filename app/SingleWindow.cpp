// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleWindow.h"

#include "app/StartupFolders.h"
#include "platform/InstanceName.h"
#include "platform/RuntimeFolder.h"
#include "shell/HandOverClient.h"
#include "shell/HandOverServer.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace {

// How long a second start waits for the window to take its folders: one
// still starting gets this long to begin listening too.
constexpr int AnswerWaitMs = 10000;
constexpr int RetryMs = 50;

void Say(FILE* err, const QString& text)
{
    std::fputs(("bytetally: " + text + QLatin1Char('\n')).toLocal8Bit().constData(), err);
}

// The window, and a dialog open over it, to the front with the focus: the
// user who started the program again is looking for it.
void BringToFront()
{
    Form1->setWindowState(Form1->windowState() & ~Qt::WindowMinimized);
    Form1->show();
    Form1->raise();
    Form1->activateWindow();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

} // namespace

SingleWindow::SingleWindow(const QString& settingsFile)
    : settingsFile_(QDir::toNativeSeparators(QFileInfo(settingsFile).absoluteFilePath())),
      name_(InstanceName::For(settingsFile))
{
    QString why;
    folder_ = RuntimeFolder::Path(&why);
    if (folder_.isEmpty())
        why_ = why;
}

SingleWindow::~SingleWindow() = default;

SingleWindow::Claim SingleWindow::Take(const std::function<QByteArrayList()>& folders,
                                       bool handOver, FILE* err)
{
    if (folder_.isEmpty()) {
        Say(err, QStringLiteral("cannot keep to one window on %1: %2").arg(settingsFile_, why_));
        return Claim::Ours;
    }
    lock_ = std::make_unique<InstanceLock>(folder_ + QLatin1Char('/') + name_ +
                                           QStringLiteral(".lock"));
    const QDeadlineTimer deadline(AnswerWaitMs);
    std::optional<QByteArrayList> handed;
    for (;;) {
        switch (lock_->TryTake()) {
        case InstanceLock::Outcome::Taken:
            return Claim::Ours;
        case InstanceLock::Outcome::Failed:
            Say(err, QStringLiteral("cannot keep to one window on %1: %2")
                         .arg(settingsFile_, lock_->ErrorText()));
            lock_.reset();
            return Claim::Ours;
        case InstanceLock::Outcome::HeldByOther:
            break;
        }
        if (!handOver)
            return Claim::WindowOpen;
        if (!handed)
            handed = folders();
        switch (HandOverClient::Send(SocketPath(), *handed, int(deadline.remainingTime()))) {
        case HandOverClient::Outcome::Received:
            return Claim::HandedOver;
        case HandOverClient::Outcome::NoAnswer:
            return NoAnswer(err);
        case HandOverClient::Outcome::NoWindow:
            break;
        }
        // The window that holds the lock is still starting, or has just
        // ended: its lock is then free on the next try.
        if (deadline.hasExpired())
            return NoAnswer(err);
        QThread::msleep(RetryMs);
    }
}

void SingleWindow::Serve(FILE* err)
{
    if (!lock_)
        return;
    server_ = std::make_unique<HandOverServer>([](const QByteArrayList& folders) {
        StartupFolders::Add(folders, false);
        BringToFront();
    });
    if (!server_->Listen(SocketPath()))
        Say(err, QStringLiteral("a later start on %1 cannot reach this window: %2")
                     .arg(settingsFile_, server_->ErrorText()));
}

QString SingleWindow::SocketPath() const
{
    return folder_ + QLatin1Char('/') + name_ + QStringLiteral(".socket");
}

SingleWindow::Claim SingleWindow::NoAnswer(FILE* err) const
{
    Say(err, QStringLiteral("the Bytetally window open on %1 does not answer; no second window "
                            "is opened on the same list.")
                 .arg(settingsFile_));
    return Claim::NoAnswer;
}
