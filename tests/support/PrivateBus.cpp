// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateBus.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <signal.h>
#include <sys/prctl.h>

// Starts a dbus-daemon on a configuration written to a temporary directory and takes the address
// it prints as the sign that it is up. An early return leaves the address empty, so IsRunning()
// needs checking before Connect(). Connections are remembered by name, to be dropped before the
// daemon is ended.
PrivateBus::PrivateBus()
{
    const QString services = QDir(dir_.path()).filePath(QStringLiteral("services"));
    QDir().mkpath(services);
    const QString config = QDir(dir_.path()).filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral("<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:dir=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <servicedir>%2</servicedir>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(dir_.path(), services)
                   .toUtf8());
    // Closing flushes the text, which the daemon reads as it starts.
    file.close();
    // The bus ends with the test, even one that crashes.
    daemon_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Without --nofork the daemon could detach, and terminate() would no longer reach it. The
    // address comes on standard output.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted(10000))
        return;
    // Output may arrive in pieces, each with a new wait of 10 seconds. If the daemon exits or
    // stays silent the loop ends, and with nothing to read the address stays empty.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    // Qt keeps named connections in a process-wide table until they are disconnected by name.
    for (const QString& name : connections_)
        QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    daemon_.waitForFinished(10000);
}

QDBusConnection PrivateBus::Connect(const QString& name)
{
    connections_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

void PrivateBus::Activatable(const QString& service, const QString& command) const
{
    // This is the directory the configuration names in its servicedir.
    QFile file(QDir(dir_.path())
                   .filePath(QStringLiteral("services/") + service + QStringLiteral(".service")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(service, command).toUtf8());
}
