// Helpers shared by the evaluation tests.
#include "eval/eval_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "eval/evaluate.h"
#include "eval/kingsafety.h"
#include "eval/params.h"
#include "eval/pawns.h"
#include "eval/root_prepare.h"
#include "eval/taper.h"

namespace {

// The words ahead of the tables as gen_param_vector.py --listed-words prints them.
constexpr int16_t ListedHeadWords[] = {
#include "eval/listed_words.inc"
};
// WithListedValues copies exactly PAWN_PAIR_OFFSET words out of this array, so a shorter list
// would be read past its end.
static_assert(sizeof ListedHeadWords / sizeof ListedHeadWords[0] == PAWN_PAIR_OFFSET,
              "tests/eval/listed_words.inc must hold every word ahead of the tables");

}  // namespace

const int32_t ListedAttackerScale[] = {
#include "eval/listed_attacker_scale.inc"
};
static_assert(sizeof ListedAttackerScale / sizeof ListedAttackerScale[0] == ATTACKER_SCALE_ENTRIES,
              "tests/eval/listed_attacker_scale.inc must hold every entry of the scale");

bool LoadFen(Position& pos, const char* fen) { return SetPosition(pos, fen); }

// Reads only the piece placement and the side to move, without going through SetPosition; the
// remaining FEN fields are ignored and stay zero. The position is built in a local copy, so pos
// keeps its old contents when false is returned.
bool LoadUncheckedFen(Position& pos, const char* fen) {
  Position p;
  std::memset(&p, 0, sizeof p);
  int filled = 0;
  const char* c = fen;
  for (; *c && *c != ' '; ++c) {
    if (*c >= '1' && *c <= '8') {
      filled += *c - '0';
      continue;
    }
    const char* letters = "PNBRQKpnbrqk";
    const char* hit = std::strchr(letters, *c);
    // Slashes and unknown letters take up no square, and a piece after the 64th square is dropped
    // so that the board index stays in range.
    if (!hit || filled >= 64) continue;
    int index = static_cast<int>(hit - letters);
    // FEN starts at a8, so filled 0 is file 0, rank 7 and filled 63 is file 7, rank 0. An 'n' has
    // index 7, which gives kind 2 and colour 1.
    p.board[SquareAt(filled & 7, 7 - (filled >> 3))] = PieceCode(index % 6 + 1, index / 6);
    ++filled;
  }
  if (filled != 64 || *c != ' ') return false;
  p.side = c[1] == 'b' ? BLACK : WHITE;
  p.ep_square = NO_SQUARE;
  ComputeBitboards(p);
  // The king squares below are taken from the lowest set bit, which is the king's square only if
  // each side has exactly one.
  if (PopCount(p.piece_set[WHITE_KING]) != 1 || PopCount(p.piece_set[BLACK_KING]) != 1) return false;
  p.king_square[0] = static_cast<uint8_t>(LowestSquare(p.piece_set[WHITE_KING]));
  p.king_square[1] = static_cast<uint8_t>(LowestSquare(p.piece_set[BLACK_KING]));
  p.key = ComputeKey(p);
  p.pawn_key = ComputePawnKey(p);
  p.psq_mg = static_cast<int16_t>(ComputePsqMg(p));
  p.psq_eg = static_cast<int16_t>(ComputePsqEg(p));
  p.material_index = ComputeMaterialIndex(p);
  pos = p;
  return true;
}

int32_t RootEvaluation(Position& pos) {
  PrepareRootEvaluation(pos);
  return StaticEvaluation(pos);
}

int32_t RootEvaluationTraced(Position& pos, EvalTrace& trace) {
  PrepareRootEvaluation(pos);
  return EvaluateTraced(pos, trace);
}

// Adds the terms before any tapering, so the sum can go through TaperedScore with a single
// rounding.
TermScore TraceTotal(const EvalTrace& trace) {
  TermScore total = {0, 0, 0};
  for (const TermScore& t : trace.terms) {
    total.mg += t.mg;
    total.eg += t.eg;
    total.direct += t.direct;
  }
  return total;
}

// Weight 0 gives mg and weight 1024 gives eg. With mg 100, eg 20, direct 5 and weight 512 the
// result is 5 + 100 - 40 = 65. The sign is applied before the shift, which rounds downwards, so
// Black's score can differ by one from the negated White score.
int32_t TaperedScore(const TermScore& w, int side, int phase) {
  int sign = side == BLACK ? -1 : 1;
  int32_t mg = sign * w.mg, eg = sign * w.eg, direct = sign * w.direct;
  return direct + mg + (((eg - mg) * EndgameWeightOf(phase)) >> 10);
}

namespace {

// Xorshift step on the caller's state: equal seeds repeat the same sequence, and a zero state
// would stay zero for good.
uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Promotions can take a side beyond one queen or two of a minor piece or rook; such positions are
// not sampled.
bool WithinPieceLimits(const Position& pos) {
  for (int c = 0; c < 2; ++c) {
    if (PopCount(pos.piece_set[PieceIndex(QUEEN, c)]) > 1) return false;
    for (int kind = KNIGHT; kind <= ROOK; ++kind)
      if (PopCount(pos.piece_set[PieceIndex(kind, c)]) > 2) return false;
  }
  return true;
}

}  // namespace

// Plays random legal games of 20 to 179 plies from the start position until count positions are
// collected. The result depends only on seed and count, so adding or reordering a NextRandom call
// changes every sample that follows.
std::vector<Position> RandomGamePositions(uint32_t seed, int count) {
  std::vector<Position> positions;
  uint32_t state = seed ? seed : 1;
  while (static_cast<int>(positions.size()) < count) {
    Position pos;
    SetPosition(pos, StartFen);
    int plies = 20 + static_cast<int>(NextRandom(state) % 160);
    for (int ply = 0; ply < plies && static_cast<int>(positions.size()) < count; ++ply) {
      Move list[MAX_MOVES];
      int n = GenerateLegalMoves(pos, list);
      if (n == 0 || pos.fifty >= 100) break;
      // Prefer a capture two times in three, so that material comes off.
      int captures = 0;
      Move capture_list[MAX_MOVES];
      for (int i = 0; i < n; ++i)
        if (pos.board[MoveTo(list[i])]) capture_list[captures++] = list[i];
      // Testing captures first avoids a modulo by zero. En passant lands on an empty square and so
      // counts as a quiet move here.
      Move move = captures && NextRandom(state) % 3 ? capture_list[NextRandom(state) % captures]
                                                   : list[NextRandom(state) % n];
      UndoRecord undo;
      undo.promotion = static_cast<uint8_t>(NextRandom(state) % 4);
      MakeMove(pos, MoveFrom(move), MoveTo(move), undo);
      if (ply >= 6 && NextRandom(state) % 4 == 0 && WithinPieceLimits(pos)) positions.push_back(pos);
    }
  }
  return positions;
}

// An empty result means failure: the file could not be opened, or one line was malformed or out of
// range.
std::vector<int16_t> VectorWithoutLearnedCells() {
  std::vector<int16_t> vector(ParamVector, ParamVector + PARAM_VECTOR_SIZE);
  std::FILE* file = std::fopen(QUARN_SOURCE_DIR "/tools/tuning/learned_tables.txt", "r");
  if (!file) return {};
  char line[128];
  bool ok = true;
  while (std::fgets(line, sizeof line, file)) {
    if (line[0] == '#' || line[0] == '\n') continue;
    long pair = 0, mg = 0, eg = 0;
    // Pair n occupies words 2n and 2n + 1, so pair 10 clears words 20 and 21. The two values are
    // parsed only to check the line's form.
    if (std::sscanf(line, "%ld %ld %ld", &pair, &mg, &eg) != 3 || pair < 0 || 2 * pair + 1 >= PARAM_VECTOR_SIZE) {
      ok = false;
      break;
    }
    vector[2 * pair] = 0;
    vector[2 * pair + 1] = 0;
  }
  std::fclose(file);
  if (!ok) return {};
  return vector;
}

namespace {

// Scores kept from other parameters would otherwise answer for the new ones.
void EmptyEvaluationCaches() {
  EvalCacheClear();
  PawnHashClear();
}

// Loads vector (which must outlive its use) with every table start-up builds from it.
void UseVector(const int16_t* vector) {
  LoadEvalParams(Params, vector);
  BuildPieceSquareTable();
  BuildMaterialTable();
  EmptyEvaluationCaches();
}

}  // namespace

WithoutLearnedCells::WithoutLearnedCells() {
  // Static, so the file is read once and the loaded words outlive the guard. After a failed read
  // loaded is not set.
  static const std::vector<int16_t> vector = VectorWithoutLearnedCells();
  if (vector.empty()) return;
  LoadEvalParams(Params, vector.data());
  EmptyEvaluationCaches();
  loaded = true;
}

WithoutLearnedCells::~WithoutLearnedCells() {
  LoadEvalParams();
  EmptyEvaluationCaches();
}

WithListedValues::WithListedValues() {
  static const std::vector<int16_t> vector = [] {
    std::vector<int16_t> v = VectorWithoutLearnedCells();
    if (!v.empty()) std::copy(ListedHeadWords, ListedHeadWords + PAWN_PAIR_OFFSET, v.begin());
    return v;
  }();
  // Both tables are saved before the early return because the destructor restores them even when
  // nothing was loaded.
  std::memcpy(psq_before, PieceSquareTable, sizeof psq_before);
  std::copy(AttackerScaleTable, AttackerScaleTable + ATTACKER_SCALE_ENTRIES, scale_before);
  if (vector.empty()) return;
  UseVector(vector.data());
  std::copy(ListedAttackerScale, ListedAttackerScale + ATTACKER_SCALE_ENTRIES, AttackerScaleTable);
  loaded = true;
}

WithListedValues::~WithListedValues() {
  // BuildPieceSquareTable also remakes the pawn entries ChoosePawnTable copies from; the copy
  // then puts back the wings chosen before the guard.
  UseVector(ParamVector);
  std::memcpy(PieceSquareTable, psq_before, sizeof psq_before);
  std::copy(scale_before, scale_before + ATTACKER_SCALE_ENTRIES, AttackerScaleTable);
}
