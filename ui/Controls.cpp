// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Controls.h"

#include "ui/FontScale.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace Controls {

// Turns design rectangles into placed widgets: the rectangle is scaled to the application font
// first, then a button may widen or a label grow taller to hold its text, and only then is the
// geometry set. Text is measured in screen pixels already, so scaling after that step would count
// the font twice. KeepBeside works on widgets that have their geometry, since it reads their
// positions and sizes.
int CaptionWidth(const QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    // Asked without its text, the style gives the margin and frame around
    // the room asked for; with it, some styles (Fusion) also round every
    // captioned button up to a width of their own, which the design's
    // narrower buttons never had.
    return button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button).width();
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, QRect geometry,
                    Qt::Edge kept)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    geometry = FontScale::Application()(geometry);
    const int width = qMax(geometry.width(), CaptionWidth(button));
    // QRect::right() is left + width - 1, hence the + 1. With left 100, width 50 and 70 needed,
    // right is 149 and left becomes 80: the right edge stays.
    if (kept == Qt::RightEdge)
        geometry.setLeft(geometry.right() + 1 - width);
    else
        geometry.setWidth(width);
    button->setGeometry(geometry);
    return button;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    geometry = FontScale::Application()(geometry);
    geometry.setHeight(qMax(geometry.height(), label->sizeHint().height()));
    label->setGeometry(geometry);
    return label;
}

QLabel* AutoSizedLabel(QWidget* parent, const char* name, const QString& text, QPoint at)
{
    // Only the point counts here; adjustSize replaces whatever size Label arrives at.
    QLabel* label = Label(parent, name, text, QRect(at, QSize()));
    label->adjustSize();
    return label;
}

void KeepBeside(QLabel* label, QWidget* field)
{
    const int gap = FontScale::Application()(6);
    // Measured by the text, not by the label's box, which may be wider. Text ending at 110 with a
    // gap of 6 moves a field from 108 to 116; a width of 200 becomes 192.
    const int textRight = label->x() + label->sizeHint().width();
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
