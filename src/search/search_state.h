// Clearing what one search leaves to the next: the transposition table and its generation, the
// pawn and evaluation caches, and the move-ordering tables.
#pragma once

// What a new game forgets: the transposition table (zeroed on several threads), the pawn cache,
// the main thread's killers and counter moves and the history. The table generation stays, and so does the evaluation
// cache, which every search clears for itself.
void ClearGameState();

// Everything a search carries over, the generation and the evaluation cache included, so that
// the next search runs as in a freshly started engine.
void ClearSearchState();
