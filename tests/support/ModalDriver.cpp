#include "ModalDriver.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

ModalDriver::ModalDriver(std::function<void(QWidget*)> handle, std::function<bool(QWidget*)> wanted)
{
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, &poll_,
                     [this, handle = std::move(handle), wanted = std::move(wanted)] {
                         QWidget* modal = QApplication::activeModalWidget();
                         if (modal && (!wanted || wanted(modal))) {
                             poll_.stop();
                             handle(modal);
                         }
                     });
    poll_.start();
}

BoxAnswerer::BoxAnswerer()
    : ModalDriver(
          [this](QWidget* modal) {
              auto* box = static_cast<QMessageBox*>(modal);
              seen = true;
              title = box->windowTitle();
              text = box->text();
              icon = box->icon();
              QAbstractButton* ok = box->button(QMessageBox::Ok);
              okOnly = box->buttons().size() == 1 && ok;
              if (ok)
                  ok->click();
              else
                  box->close();
          },
          [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; })
{}
