// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The Preferences dialog: the number of seconds between count passes. The
// box takes only digits, typed or pasted, and has select all and copy; Ok
// checks the whole text again, for the range and for text the program set.
class TfrmSettings : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSettings(QWidget* parent = nullptr);

    // Creation handler: appends the version to the caption.
    void FormCreate();

    // Ok: closes with Tag 1 when the text is an interval the program takes,
    // otherwise says so and stays open.
    void Button3Click();

    // The interval `text` stands for, when it is one: digits only, 1 to
    // 65,000 (leading zeros allowed).
    static std::optional<quint16> ValidInterval(const QString& text);

    // The interval the box shows when the dialog opens.
    void ShowInterval(quint16 seconds);
    // The interval Ok accepted; only meaningful once Tag is 1.
    quint16 Interval() const;

    // The dialog's outcome: 0 when it opens, 1 after a valid Ok.
    int Tag = 0;

    QLabel* Label1;
    QLineEdit* EditInterval;
    QPushButton* Button3;
    QPushButton* Button4;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Lets a typed character through only if it is a digit or backspace,
    // and of the editing keys only select all, copy and paste.
    bool EditIntervalKeyPress(const QKeyEvent& event) const;
};

extern TfrmSettings* frmSettings;
