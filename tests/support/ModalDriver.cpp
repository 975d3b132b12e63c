// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModalDriver.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

// Polls from a timer, because exec() blocks the test's own code while its event loop still fires
// timers. Each tick looks at the active modal widget, and the first one accepted ends the polling
// and goes to the handler. BoxAnswerer adds a filter for message boxes and a handler that records
// the box before answering it.
ModalDriver::ModalDriver(std::function<void(QWidget*)> handle, std::function<bool(QWidget*)> wanted)
{
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, &poll_,
                     [this, handle = std::move(handle), wanted = std::move(wanted)] {
                         QWidget* modal = QApplication::activeModalWidget();
                         if (modal && (!wanted || wanted(modal))) {
                             // Stopped before the handler runs: if that spins the event loop,
                             // another tick would hand over a window again.
                             poll_.stop();
                             // Turns null if the handler causes the window to be deleted.
                             const QPointer<QWidget> opened = modal;
                             handle(modal);
                             // A failed check returns from the handler early:
                             // the window must not stay open and hold the test
                             // until its time limit.
                             if (opened && opened->isVisible()) {
                                 if (auto* dialog = qobject_cast<QDialog*>(opened.data()))
                                     dialog->reject();
                                 else
                                     opened->close();
                             }
                         }
                     });
    poll_.start();
}

// Capturing `this` before the members exist works because the handler runs only from a later timer
// tick.
BoxAnswerer::BoxAnswerer(std::function<void()> first)
    : ModalDriver(
          [this, first = std::move(first)](QWidget* modal) {
              if (first)
                  first();
              auto* box = static_cast<QMessageBox*>(modal);
              seen = true;
              title = box->windowTitle();
              text = box->text();
              icon = box->icon();
              QAbstractButton* ok = box->button(QMessageBox::Ok);
              // OK beside Cancel makes two buttons, and a lone Yes leaves `ok` null: both give
              // false.
              okOnly = box->buttons().size() == 1 && ok;
              if (ok)
                  ok->click();
              else
                  box->close();
          },
          [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; })
{}
