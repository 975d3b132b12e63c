/*
 * Defines the one global State object that the program shares.
 */
#include "app/ProgramState.h"

ProgramState State;
