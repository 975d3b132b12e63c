// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace Controls {

// Creates named child widgets at given positions, owned by their parent, and adjusts label
// geometry and opening focus. AutoSizedLabel builds on Label and then fits the size to the text.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption, QRect geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    return button;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // Also covers AutoSizedLabel, whose empty QSize has a height of -1.
    geometry.setHeight(qMax(geometry.height(), label->sizeHint().height()));
    label->setGeometry(geometry);
    return label;
}

QLabel* AutoSizedLabel(QWidget* parent, const char* name, const QString& text, QPoint at)
{
    QLabel* label = Label(parent, name, text, QRect(at, QSize()));
    label->adjustSize();
    return label;
}

void KeepBeside(QLabel* label, QWidget* field)
{
    constexpr int gap = 6;
    const int textRight = label->x() + label->sizeHint().width();
    // With a label at 10 whose text is 100 wide and a field from 105 to 200, 116 exceeds 105: the
    // field moves to 116 and narrows to 84.
    if (textRight + gap <= field->x())
        return;
    label->resize(label->sizeHint().width(), label->height());
    const int right = field->x() + field->width();
    field->setGeometry(textRight + gap, field->y(), right - textRight - gap, field->height());
}

void GiveOpeningFocus(QWidget* control)
{
    control->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->selectAll();
}

} // namespace Controls
