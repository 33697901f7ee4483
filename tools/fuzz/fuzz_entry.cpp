// Entry points of the fuzz targets, shared with the test that replays their saved inputs.
#include "fuzz_entry.h"

#include <cstring>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/root_prepare.h"
#include "search/parallel.h"
#include "search/rootsearch.h"
#include "search/searchthread.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "uci/commands.h"
#include "uci/game.h"
#include "uci/input.h"
#include "uci/options.h"

namespace {

// 1 MiB of table: every input clears it, so it must be cheap.
constexpr uint32_t FUZZ_HASH_LOG2 = 17;

// The options and clock values of a freshly started engine, the start position and empty tables.
void ResetEngine() {
  ResetFrontEnd();
  last_score = 0;
  if (thread_limit != 1) ResizeHelpers(0);
  if (tt_current_log2 != FUZZ_HASH_LOG2) {
    tt_size_log2 = FUZZ_HASH_LOG2;
    TTResize();
  }
  tt_generation.store(0);
  char reset[] = "ucinewgame";
  ExecuteCommands(reset, sizeof reset - 1);
}

bool SamePosition(const Position& a, const Position& b) {
  return a.key == b.key && a.pawn_key == b.pawn_key && !std::memcmp(a.colour_set, b.colour_set, sizeof a.colour_set) &&
         !std::memcmp(a.piece_set, b.piece_set, sizeof a.piece_set) && !std::memcmp(a.board, b.board, sizeof a.board) &&
         a.castling == b.castling && a.psq_mg == b.psq_mg && a.psq_eg == b.psq_eg &&
         a.king_square[0] == b.king_square[0] && a.king_square[1] == b.king_square[1] && a.side == b.side &&
         a.ep_square == b.ep_square && a.fifty == b.fifty && a.material_index == b.material_index &&
         a.phase == b.phase && !std::memcmp(a.castle_rook, b.castle_rook, sizeof a.castle_rook) &&
         a.castle_file_letters == b.castle_file_letters;
}

// Null when every derived field equals its from-scratch value.
const char* InconsistentField(const Position& pos) {
  if (pos.key != ComputeKey(pos)) return "key";
  if (pos.pawn_key != ComputePawnKey(pos)) return "pawn key";
  if (pos.psq_mg != static_cast<int16_t>(ComputePsqMg(pos))) return "middle-game piece-square sum";
  if (pos.psq_eg != static_cast<int16_t>(ComputePsqEg(pos))) return "end-game piece-square sum";
  Position scratch = pos;
  ComputeBitboards(scratch);
  if (std::memcmp(scratch.piece_set, pos.piece_set, sizeof pos.piece_set)) return "piece sets";
  if (std::memcmp(scratch.colour_set, pos.colour_set, sizeof pos.colour_set)) return "colour sets";
  if (scratch.phase != pos.phase) return "phase";
  if (pos.material_index != ComputeMaterialIndex(scratch)) return "material index";
  for (int c = 0; c < 2; ++c)
    if (pos.king_square[c] >= 64 || pos.board[pos.king_square[c]] != PieceCode(KING, c)) return "king square";
  return nullptr;
}

// Legal moves with one entry per promotion piece.
int LeafCount(Position& pos) {
  Move list[MAX_MOVES];
  int n = GenerateLegalMoves(pos, list);
  int leaves = 0;
  for (int i = 0; i < n; ++i) leaves += PawnToLastRank(pos, list[i]) ? 4 : 1;
  return leaves;
}

// The material index counts up to 8 pawns, 2 knights, 2 bishops, 2 rooks and 1 queen a side;
// beyond that a count runs into the next one's digits and the material table is read for
// another material balance, differently for the two colours.
bool MaterialIndexExact(const Position& pos) {
  static const int most[7] = {0, 8, 2, 2, 2, 1, 1};
  for (int kind = PAWN; kind <= QUEEN; ++kind)
    for (int colour = 0; colour < 2; ++colour)
      if (PopCount(pos.piece_set[PieceIndex(kind, colour)]) > static_cast<uint32_t>(most[kind])) return false;
  return true;
}

}  // namespace

void FuzzSetUp() {
  command_bounds.perft_depth = 3;
  command_bounds.bench_depth = 2;
  command_bounds.hash_mb = 16;
  command_bounds.threads = 3;
  tt_size_log2 = FUZZ_HASH_LOG2;
  TTResize();
}

const char* FuzzCommandLoop(const uint8_t* data, size_t size) {
  ResetEngine();
  if (size == 0) return nullptr;
  const size_t read_size = size_t{1} << (data[0] % 15);
  static InputAssembly in;
  in = InputAssembly{};
  bool quit = false;
  for (size_t at = 1; at < size && !quit;) {
    size_t room = READ_BUFFER_BYTES - 1 - in.held;
    size_t n = read_size < room ? read_size : room;
    if (n > size - at) n = size - at;
    std::memcpy(in.buffer + in.held, data + at, n);
    at += n;
    quit = !TakeInput(in, static_cast<uint32_t>(n));
  }
  if (!quit) FlushInput(in);
  StopSearch();
  // The game position must still be a sound position.
  Position& pos = MainThread.pos;
  if (const char* bad = InconsistentField(pos)) return bad;
  if (game_length > 0 && game_keys[game_length - 1] != SideNeutralKey(pos)) return "game key list out of step";
  return nullptr;
}

const char* FuzzFenReader(const uint8_t* data, size_t size) {
  char text[257];
  size_t n = size < sizeof text - 1 ? size : sizeof text - 1;
  std::memcpy(text, data, n);
  text[n] = '\0';
  Position pos;
  if (!SetPosition(pos, text)) return nullptr;
  if (const char* bad = InconsistentField(pos)) return bad;

  // Written back as FEN, the position reads the same.
  char fen[128];
  PositionToFen(pos, fen, sizeof fen);
  Position again;
  if (!SetPosition(again, fen)) return "its own FEN is rejected";
  if (!SamePosition(pos, again)) return "its own FEN reads as another position";

  // Every legal move, each promotion piece, made and unmade.
  Move list[MAX_MOVES];
  int count = GenerateLegalMoves(pos, list);
  for (int i = 0; i < count; ++i) {
    int pieces = PawnToLastRank(pos, list[i]) ? 4 : 1;
    for (int promotion = 0; promotion < pieces; ++promotion) {
      Position before = pos;
      UndoRecord undo;
      undo.promotion = static_cast<uint8_t>(promotion);
      MakeMove(pos, MoveFrom(list[i]), MoveTo(list[i]), undo);
      const char* bad = InconsistentField(pos);
      if (!bad && AttackerOf(pos, pos.king_square[2 - pos.side], 3 - pos.side)) bad = "a legal move leaves its king in check";
      UnmakeMove(pos, undo);
      if (bad) return bad;
      if (!SamePosition(pos, before)) return "unmake does not restore the position";
    }
  }
  if (LeafCount(pos) != CountLegalMoves(pos)) return "move list and move count disagree";

  // The colour-flipped twin has as many moves and, where the material index is exact, the same
  // evaluation.
  Position twin;
  if (!FlipPosition(pos, twin)) return "the flipped position is rejected";
  if (LeafCount(twin) != LeafCount(pos)) return "the flipped position has another number of moves";
  if (!MaterialIndexExact(pos)) return nullptr;
  PrepareRootEvaluation(pos);
  int32_t score = StaticEvaluation(pos);
  PrepareRootEvaluation(twin);
  if (StaticEvaluation(twin) != score) return "the flipped position evaluates differently";
  return nullptr;
}
