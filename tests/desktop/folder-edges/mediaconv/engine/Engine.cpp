/*
 * Passes on the integer from BuildArguments() unchanged, with no check.
 */
#include "Builder.h"

int Engine() { return BuildArguments(); }
