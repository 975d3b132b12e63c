#include "core/ProgramState.h"

ProgramState State;
