// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/ExclusionPreview.h"
#include "watchlist/WatchOptions.h"

#include <functional>
#include <optional>
#include <QByteArray>
#include <QDialog>

class PathLabel;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The Watch options dialog: the patterns of what one watch's count leaves
// out, edited as a list, with a preview of what they would leave out of the
// watch's tree as it is now, counted on a thread of its own. The main
// window's WatchOptions1Click prepares it, runs it and takes the result.
class WatchOptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit WatchOptionsDialog(QWidget* parent = nullptr);
    // Stops the preview's walk and waits for it.
    ~WatchOptionsDialog() override;

    // Saves the options Ok confirms; throws (FileError) when they cannot be
    // saved, and the dialog then stays open with nothing lost.
    using Saver = std::function<void(const WatchOptions&)>;

    // Shows the options `options` of the watch of folder `folderPath` before
    // the dialog opens. A non-empty `cannotSave` says why Ok cannot save
    // (the options file does not read); Ok is disabled then.
    void ShowWatch(const QByteArray& folderPath, const WatchOptions& options,
                   const QString& cannotSave, Saver saver);

    // The options as edited: the patterns in the list's order, blank ones
    // left out, each with the bytes it was shown with unless it was edited.
    WatchOptions Options() const;

    // What the preview says now.
    QString PreviewText() const;
    // True while the preview's walk is under way.
    bool PreviewRunning() const { return previewRunning_; }

    void Button1Click(); // Ok
    void cmdAddPatternClick();
    void cmdEditPatternClick();
    void cmdRemovePatternClick();

    // The dialog's outcome: 0 when it opens, 1 after an Ok that saved.
    int Tag = 0;

    QLabel* Label1;
    PathLabel* lblFolder;
    QLabel* Label2;
    QListWidget* ListBox1;
    QPushButton* cmdAddPattern;
    QPushButton* cmdEditPattern;
    QPushButton* cmdRemovePattern;
    QLabel* lblHelp;
    QLabel* lblPreview;
    QLabel* lblNote;
    QPushButton* Button1;
    QPushButton* Button2;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QListWidgetItem* AddItem(const QByteArray& pattern);
    // A pattern left blank by its editor is no pattern.
    void DropBlankItems();
    // What the open editor of a pattern holds goes into the list.
    void CommitOpenEdit();
    void ShowButtonsEnabled();
    // Starts the preview anew for the patterns in the list, abandoning the
    // walk under way.
    void RestartPreview();
    void ShowTally(int generation, const ExclusionPreview::Tally& tally);
    static QString TallyText(const ExclusionPreview::Tally& tally);

    QByteArray folderPath_;
    Saver saver_;
    WatchOptions shown_;
    ExclusionPreview preview_;
    // The options the preview counts, or counted last.
    std::optional<WatchOptions> previewed_;
    int generation_ = 0;
    bool previewRunning_ = false;
    bool filling_ = false;
};
