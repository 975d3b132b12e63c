// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A program run in a process of its own, as a user or a script runs it:
// with the environment and the current folder the test gives it (the test's
// own unless set). A program still running when the runner goes is killed.
class ProgramRunner
{
public:
    // How a run that was waited for ended.
    struct Result
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
        // Empty unless the program could not be run or did not end normally.
        QString failure;
    };

    explicit ProgramRunner(const QString& program);
    ~ProgramRunner();

    ProgramRunner(const ProgramRunner&) = delete;
    ProgramRunner& operator=(const ProgramRunner&) = delete;

    void setEnvironment(const QProcessEnvironment& environment);
    void setWorkingDirectory(const QString& folder);

    // Starts the program and returns at once; Process() follows it.
    void Start(const QStringList& arguments);
    // The same, each argument made by the shell's printf from its text, so
    // that "\351" passes the byte 0351: a name that is not UTF-8 cannot pass
    // through a QString. Arguments with no backslash are passed as they are.
    void StartWithEscapes(const QStringList& arguments);
    // Waits up to `timeoutMs` for the started program to end; one that does
    // not is killed and the result says so.
    Result Finish(int timeoutMs);
    // Start, then Finish.
    Result Run(const QStringList& arguments, int timeoutMs);

    QProcess& Process() { return process_; }

private:
    QString program_;
    QProcess process_;
};
