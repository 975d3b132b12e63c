// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class Timer;

// How a command that opens a modal dialog (Add, Preferences, About) shares
// the window thread with the count pass. Made before the dialog opens:
//  - when no pass runs (Timer1 enabled), the timer is held for the dialog;
//  - when the command was started from inside a running pass (Timer1
//    disabled), the pass is asked to stop its walk and start over from the
//    first watch once the dialog is gone.
// Resume(), or the destructor on any way out, gives the timer back its state,
// which restarts an idle timer's countdown.
class PauseProtocol
{
public:
    explicit PauseProtocol(Timer& timer1);
    ~PauseProtocol();

    PauseProtocol(const PauseProtocol&) = delete;
    PauseProtocol& operator=(const PauseProtocol&) = delete;

    // True when the command paused an idle timer, false when it runs inside
    // a count pass.
    bool PausedIdle() const { return wasEnabled_; }

    // Gives the timer back; with `promptPass`, an idle timer's next pass
    // comes at once.
    void Resume(bool promptPass = false);

private:
    Timer& timer1_;
    bool wasEnabled_;
    bool resumed_ = false;
};
