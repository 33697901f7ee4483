// The start-up routine: every table in dependency order, then the start position.
#include "uci/startup.h"

#include <cstdio>
#include <cstring>

#include "board/attacks.h"
#include "board/position.h"
#include "eval/params.h"
#include "eval/pawns.h"
#include "nnue/network.h"
#include "search/search_state.h"
#include "search/threaddata.h"
#include "search/tt.h"

void InitEngine() {
  LoadEvalParams();
  TTResize();  // first call: hash keys, then the engine memory block
  InitBoardTables();
  BuildPieceSquareTable();
  ClearGameState();
  SetPosition(MainThread.pos, StartFen);
  InitSliderAttacks(AttackPool);
  BuildMaterialTable();
  // The network's kernels for this processor and the built-in net. A net that does not fit the
  // build's layout is a broken build (the configure step checks the file): it is said, not hidden.
  char why[256];
  if (!nnue::InitNetwork(why, sizeof why))
    std::fprintf(stderr, "quarn: the built-in net %s, so the network scores every position 0 until EvalFile loads "
                         "one; build with a net this engine accepts (CMake's QUARN_NNUE_FILE)\n", why);
  // The helper pool's lock and condition are statically initialised (search/parallel.cpp); the
  // pool itself is made when Threads is first set above 1.
}
