// Win/draw/loss of a reported line: the tables' result inside them, else a model of score and
// material fitted to the engine's self-play games.
#include "search/wdl.h"

#include <cmath>

#include "board/makemove.h"
#include "board/movegen.h"
#include "platform/bitcount.h"
#include "search/search.h"
#include "search/tbsearch.h"
#include "tablebase/probe.h"
#include "tablebase/registry.h"

namespace {

// The model, fitted by tools/wdl/fit_wdl.py to self-play games (see README "Win/draw/loss"): the
// win chance is 1 / (1 + exp((centre - score) / width)), the loss chance the same for -score;
// centre and width are cubic in t = material / WDL_MATERIAL_SCALE, with the material held to
// WDL_MIN_MATERIAL .. WDL_MAX_MATERIAL. Coefficients from the constant term up.
constexpr int WDL_MIN_MATERIAL = 10;
constexpr int WDL_MAX_MATERIAL = 78;
constexpr double WDL_MATERIAL_SCALE = 78.0;
// Fitted to 3,000 self-play games of the built-in net of 21.4 M positions at 3000 nodes a move
// (234,715 positions; held-out: 600 games of another seed, 47,159 positions, log-loss 0.6684
// against 0.6828 for the constants fitted to the first net's games).
constexpr double WDL_CENTRE[4] = {486.31, -644.59, 47.15, 258.07};
constexpr double WDL_WIDTH[4] = {104.90, 128.36, 12.43, -53.24};

constexpr Wdl WON{1000, 0, 0};
constexpr Wdl DRAWN{0, 1000, 0};
constexpr Wdl LOST{0, 0, 1000};

double Cubic(const double* c, double t) { return c[0] + t * (c[1] + t * (c[2] + t * c[3])); }

// Chance, per mille and rounded, that the side whose score this is wins.
int WinPerMille(double score, double centre, double width) {
  return static_cast<int>(std::lround(1000.0 / (1.0 + std::exp((centre - score) / width))));
}

// The table's result after first, from the root side's view (+1 won, 0 drawn, -1 lost), when
// the position it leads to is one the search reads from the tables. False otherwise.
bool TableResultAfter(const Position& root, Move first, uint8_t promotion, int& result) {
  if (static_cast<int>(PopCount(Occupied(root))) > TableProbeLimit()) return false;
  Position pos = root;
  Move legal[MAX_MOVES];
  const int n = GenerateLegalMoves(pos, legal);
  bool found = false;
  for (int i = 0; i < n && !found; ++i) found = legal[i] == first;
  if (!found) return false;
  UndoRecord undo;
  undo.promotion = static_cast<uint8_t>(promotion & 3);
  MakeMoveNoPrefetch(pos, MoveFrom(first), MoveTo(first), undo);
  // The tables hold no castling rights; an en-passant capture they do not count.
  if (pos.castling != 0 || pos.ep_square != NO_SQUARE) return false;
  int success = 1;
  const int dtz = TBProbeDTZ(pos, success);
  if (success != 0) {
    // Plies to the next zeroing move: a result that comes too late for the fifty-move rule is a draw.
    const int distance = dtz < 0 ? -dtz : dtz;
    const bool in_time = dtz != 0 && (!table_use.fifty_move_rule || (distance <= 100 && distance + pos.fifty <= 100));
    result = !in_time ? 0 : dtz > 0 ? -1 : 1;
    return true;
  }
  // Without a distance table, the win/draw/loss table alone (a spoilt result counts as a draw).
  success = 1;
  const int wdl = TBProbeWDL(pos, -2, 2, success);
  if (success == 0) return false;
  const int decisive = table_use.fifty_move_rule ? 2 : 1;
  result = wdl >= decisive ? -1 : wdl <= -decisive ? 1 : 0;
  return true;
}

}  // namespace

int WdlMaterial(const Position& pos) {
  static constexpr int VALUE[KING] = {0, 1, 3, 3, 5, 9};  // by piece kind
  int material = 0;
  for (int kind = PAWN; kind <= QUEEN; ++kind)
    for (int colour = 0; colour < 2; ++colour)
      material += VALUE[kind] * static_cast<int>(PopCount(pos.piece_set[PieceIndex(kind, colour)]));
  return material;
}

Wdl WdlOfScore(int score, int material) {
  const int held = material < WDL_MIN_MATERIAL ? WDL_MIN_MATERIAL : material > WDL_MAX_MATERIAL ? WDL_MAX_MATERIAL : material;
  const double t = held / WDL_MATERIAL_SCALE;
  // With the centre above zero the two chances sum to less than one, so that after rounding the
  // draw share is never negative.
  const double centre = std::fmax(Cubic(WDL_CENTRE, t), 1.0);
  const double width = std::fmax(Cubic(WDL_WIDTH, t), 1.0);
  const int win = WinPerMille(score, centre, width);
  const int loss = WinPerMille(-score, centre, width);
  return Wdl{win, 1000 - win - loss, loss};
}

Wdl WdlOfLine(const Position& root, Move first, uint8_t promotion, int score) {
  if (IsMateScore(score)) return score > 0 ? WON : LOST;
  int result = 0;
  if (TableResultAfter(root, first, promotion, result)) return result > 0 ? WON : result < 0 ? LOST : DRAWN;
  return WdlOfScore(score, WdlMaterial(root));
}
