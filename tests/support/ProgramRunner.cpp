// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramRunner.h"

#include <algorithm>

// Runs one program through a QProcess: a start call launches it, and Finish() waits, collects both
// output streams and describes how it ended. Environment and working directory take effect only if
// set before the start. The destructor kills and waits for a program that is still running.
ProgramRunner::ProgramRunner(const QString& program) : program_(program)
{
    process_.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
}

ProgramRunner::~ProgramRunner()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished();
    }
}

void ProgramRunner::setEnvironment(const QProcessEnvironment& environment)
{
    process_.setProcessEnvironment(environment);
}

void ProgramRunner::setWorkingDirectory(const QString& folder)
{
    process_.setWorkingDirectory(folder);
}

void ProgramRunner::Start(const QStringList& arguments)
{
    process_.start(program_, arguments);
}

void ProgramRunner::StartWithEscapes(const QStringList& arguments)
{
    // One backslash anywhere sends all the arguments through printf, where a percent sign is a
    // format character too.
    if (!std::any_of(arguments.begin(), arguments.end(),
                     [](const QString& argument) { return argument.contains('\\'); })) {
        Start(arguments);
        return;
    }
    // The shell's printf makes each argument's bytes, then the program takes
    // them unchanged.
    const QString script = QStringLiteral(
        "p=$1; shift; n=$#; while [ $n -gt 0 ]; do a=$1; shift; "
        "set -- \"$@\" \"$(printf \"$a\")\"; n=$((n - 1)); done; exec \"$p\" \"$@\"");
    // The word after the script becomes $0, so the program's path arrives as $1. Each round takes
    // an argument from the front and appends its converted form at the back: a b becomes b A, then
    // A B, which restores the order.
    process_.start(QStringLiteral("/bin/sh"),
                   QStringList{QStringLiteral("-c"), script, QStringLiteral("sh"), program_} +
                       arguments);
}

ProgramRunner::Result ProgramRunner::Finish(int timeoutMs)
{
    Result result;
    if (!process_.waitForFinished(timeoutMs)) {
        // The state must be read before the kill, which would make both cases look alike. On this
        // path status stays -1 and the output stays empty.
        result.failure =
            process_.state() == QProcess::NotRunning
                ? QStringLiteral("the program could not be run: ") + process_.errorString()
                : QStringLiteral("the program did not end");
        process_.kill();
        process_.waitForFinished();
        return result;
    }
    result.out = process_.readAllStandardOutput();
    result.err = process_.readAllStandardError();
    if (process_.exitStatus() != QProcess::NormalExit)
        result.failure =
            QStringLiteral("the program crashed: ") + QString::fromLocal8Bit(result.err);
    result.status = process_.exitCode();
    return result;
}

ProgramRunner::Result ProgramRunner::Run(const QStringList& arguments, int timeoutMs)
{
    Start(arguments);
    return Finish(timeoutMs);
}
