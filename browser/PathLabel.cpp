// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/PathLabel.h"

#include <QFile>

// Shows a path cut to the label's width: path_ keeps the full bytes, and the text is worked out
// from them anew on each setPath() and each resize.
PathLabel::PathLabel(QWidget* parent) : QLabel(parent)
{
    // A folder name may hold characters that look like markup; they must show as they are.
    setTextFormat(Qt::PlainText);
}

void PathLabel::setPath(const QByteArray& path)
{
    path_ = path;
    setToolTip(QFile::decodeName(path));
    updateText();
}

QString PathLabel::Shortened(const QString& path, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const QStringList parts = path.split(u'/');
    // Keep the root, then drop leading folders one by one.
    for (qsizetype first = 2; first < parts.size(); ++first) {
        // For /a/b/c the parts are "", a, b, c, so the first try, from index 2, is /.../b/c.
        const QString candidate = QStringLiteral("/...") + u'/' + parts.mid(first).join(u'/');
        if (metrics.horizontalAdvance(candidate) <= width)
            return candidate;
    }
    // Not even the last folder fits whole.
    return metrics.elidedText(QStringLiteral("/.../") + parts.last(), Qt::ElideRight, width);
}

void PathLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateText();
}

void PathLabel::updateText()
{
    setText(Shortened(QFile::decodeName(path_), fontMetrics(), width()));
}
