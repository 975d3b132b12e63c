// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/PauseProtocol.h"

#include "core/ProgramState.h"
#include "platform/Timer.h"

// Notes whether the timer was enabled, then holds it, or sets its tag and AbortScan so that
// CountPass() ends its walk and sweeps again.
PauseProtocol::PauseProtocol(Timer& timer1) : timer1_(timer1), wasEnabled_(timer1.Enabled())
{
    if (wasEnabled_) {
        timer1_.setEnabled(false);
    } else {
        timer1_.setTag(1);
        State.AbortScan = true;
    }
}

PauseProtocol::~PauseProtocol()
{
    Resume();
}

void PauseProtocol::Resume(bool promptPass)
{
    if (resumed_)
        return;
    // Lets the destructor's call do nothing after an explicit Resume().
    resumed_ = true;
    timer1_.setEnabled(wasEnabled_);
    if (wasEnabled_ && promptPass)
        timer1_.setInterval(ProgramState::PromptPassMs);
}
