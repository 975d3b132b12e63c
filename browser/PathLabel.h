// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QLabel>

// Shows a folder's full path; when it is too wide, leading folder names give
// way to "..." ("/.../projects/bytetally"), so the end of the path, the part
// that tells folders apart, stays readable.
class PathLabel : public QLabel
{
    Q_OBJECT

public:
    explicit PathLabel(QWidget* parent = nullptr);

    void setPath(const QByteArray& path);
    QByteArray path() const { return path_; }

    // `path` shortened to fit `width` pixels in `metrics`.
    static QString Shortened(const QString& path, const QFontMetrics& metrics, int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateText();

    QByteArray path_;
};
