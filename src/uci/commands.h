// The command dispatch: the first word of each line that is a keyword runs its handler on the rest of the line.
#pragma once
#include <cstdint>

// Executes every command in text[0 .. length), line by line; text[length] must be writable.
// False when quit was read (the commands behind it are not executed).
bool ExecuteCommands(char* text, uint32_t length);
// Ends any search and puts the clock values and every option but Hash and Threads back to their
// start-up values (for drivers that run many sessions in one process).
void ResetFrontEnd();
