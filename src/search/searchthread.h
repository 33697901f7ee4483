// The search thread: started for a go on its own copy of the request, stopped and joined on demand.
#pragma once

#include "search/request.h"

struct ThreadHandle;

// The root-search thread, or null when none has been started since the last StopSearch.
extern ThreadHandle* search_thread;
// The request of the search thread last started. Written only while no search thread exists.
extern SearchRequest search_request;

// Ends any running search, then starts the search thread on a copy of request. The pondering
// flag is set before the thread begins, so that a ponderhit sent right behind the go counts.
void StartSearch(const SearchRequest& request);
// Ends a running search and joins its thread (a search that ended by itself is joined too);
// returns at once when no thread is recorded.
void StopSearch();
// The end of input: a search bounded by a clock, movetime, depth or nodes is left to finish and
// answer by itself; one that would run until stop (infinite, pondering, mate alone) is stopped.
// Either way its thread is joined, so its bestmove has been written on return.
void FinishSearch();
