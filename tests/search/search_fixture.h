// Helpers shared by the search tests.
#pragma once

// Runs the root driver in-process to a fixed depth on fen, from a cleared search state (as
// ClearSearchState leaves it), repetition list and principal variation; the best move is then
// MainThread.pv[0][0]. Fails the calling test if fen is not accepted.
void SearchToDepth(const char* fen, int depth);

// Is the best move of the last search (MainThread.pv[0][0]) legal in MainThread.pos?
bool BestMoveIsLegal();
