// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus session bus of the test's own (Debian's dbus-daemon), which knows
// no service of the machine's: nothing the test does not register on it can
// answer or be started. Services can be made startable with Activatable().
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool IsRunning() const { return !address_.isEmpty(); }
    QString Address() const { return address_; }

    // A new connection to the bus, under a name of its own.
    QDBusConnection Connect(const QString& name);

    // Makes `service` startable by the bus: asking it starts `command`.
    void Activatable(const QString& service, const QString& command) const;

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};
