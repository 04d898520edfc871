/*
 * Declares the one integer function that Engine.cpp calls for its result.
 */
#pragma once

int BuildArguments();
