#include "ModalDriver.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

ModalDriver::ModalDriver(std::function<void(QWidget*)> handle)
{
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, &poll_, [this, handle = std::move(handle)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll_.stop();
            handle(modal);
        }
    });
    poll_.start();
}

BoxAnswerer::BoxAnswerer()
    : ModalDriver([this](QWidget* modal) {
          auto* box = qobject_cast<QMessageBox*>(modal);
          if (!box) {
              modal->close();
              return;
          }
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
      })
{}
