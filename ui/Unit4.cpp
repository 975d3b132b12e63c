// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit4.h"

#include "core/ProgramState.h"
#include "ui/Controls.h"
#include "ui/DigitsOnly.h"
#include "ui/FontScale.h"

#include <limits>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

TfrmSettings* frmSettings = nullptr;

namespace {
constexpr int LargestInterval = 65000;
} // namespace

TfrmSettings::TfrmSettings(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSettings"));
    // The caption's spelling is the program's own.
    setWindowTitle(tr("Precerences - Bytetally"));
    const FontScale scale = FontScale::Application();
    move(281, 189);
    resize(scale(QSize(239, 90)));

    Label1 = Controls::AutoSizedLabel(this, "Label1", tr("Seconds between counts"), QPoint(13, 17));
    EditInterval = new QLineEdit(this);
    EditInterval->setObjectName(QStringLiteral("EditInterval"));
    // Names the box for a screen reader; the text has no mnemonic to show.
    Label1->setBuddy(EditInterval);
    EditInterval->setGeometry(scale(QRect(145, 16, 88, 21)));
    // A face wider than the design's pushes the box, and the dialog, right.
    if (Label1->x() + Label1->width() + scale(6) > EditInterval->x()) {
        EditInterval->move(Label1->x() + Label1->width() + scale(6), EditInterval->y());
        resize(EditInterval->x() + EditInterval->width() + scale(6), height());
    }
    EditInterval->installEventFilter(this);
    // Pasted or dropped text is held to digits as typed text is.
    EditInterval->setValidator(new DigitsOnly(EditInterval));
    Button3 = Controls::Button(this, "Button3", tr("&Ok"), QRect(64, 58, 81, 25));
    Button3->setDefault(true);
    Button4 = Controls::Button(this, "Button4", tr("&Cancel"), QRect(152, 58, 81, 25));
    setTabOrder(EditInterval, Button3);
    setTabOrder(Button3, Button4);

    connect(Button3, &QPushButton::clicked, this, &TfrmSettings::Button3Click);
    // Cancel, Esc and the close box all leave Tag at 0.
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSettings::FormCreate()
{
    setWindowTitle(windowTitle() + QString::fromLatin1(ProgramState::VersionText));
}

std::optional<quint16> TfrmSettings::ValidInterval(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (!DigitsOnly::IsDigit(c))
            return std::nullopt;
        // A number too large for 32 bits cannot be read at all.
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::numeric_limits<qint32>::max())
            return std::nullopt;
    }
    if (value < 1 || value > LargestInterval)
        return std::nullopt;
    return quint16(value);
}

void TfrmSettings::ShowInterval(quint16 seconds)
{
    EditInterval->setText(QString::number(seconds));
}

quint16 TfrmSettings::Interval() const
{
    return ValidInterval(EditInterval->text()).value_or(0);
}

void TfrmSettings::Button3Click()
{
    if (!ValidInterval(EditInterval->text())) {
        QMessageBox box(QMessageBox::NoIcon, tr("Interval outside bounds"),
                        tr("The interval must be between 1 and 65,000 seconds"), QMessageBox::Ok,
                        this);
        box.exec();
        return;
    }
    Tag = 1;
    accept();
}

bool TfrmSettings::EditIntervalKeyPress(const QKeyEvent& event) const
{
    // Select all and copy leave the text as it is, and the validator holds
    // a paste to digits; every other key that types a control character
    // (Ctrl+X, Ctrl+Z) stays refused.
    if (event.matches(QKeySequence::SelectAll) || event.matches(QKeySequence::Copy) ||
        event.matches(QKeySequence::Paste))
        return true;
    // The keys that move about or close the dialog are not characters typed
    // into the box; everything that types one must be a digit or backspace.
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    const QString text = event.text();
    if (text.isEmpty())
        return true;
    if (text.size() != 1)
        return false;
    const QChar c = text[0];
    return DigitsOnly::IsDigit(c) || c == u'\b';
}

void TfrmSettings::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Controls::GiveOpeningFocus(EditInterval);
}

bool TfrmSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EditInterval && event->type() == QEvent::KeyPress &&
        !EditIntervalKeyPress(*static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}
