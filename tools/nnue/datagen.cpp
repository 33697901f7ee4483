// Training data for the network: self-play games at a small node budget whose positions are
// written as packed records with the search's score and the game's result.
#include "nnue/datagen.h"

#include <chrono>
#include <vector>

#include "board/board.h"
#include "board/dead_position.h"
#include "board/movepicker.h"
#include "search/search.h"
#include "tuning/selfplay.h"

namespace {

// Score adjudication, from White's view: this far ahead for this many plies in a row wins; from
// DRAW_FROM_PLY on, this close to zero for this many plies in a row is a draw.
constexpr int WIN_SCORE = 1500;
constexpr int WIN_PLIES = 6;
constexpr int DRAW_SCORE = 10;
constexpr int DRAW_PLIES = 10;
constexpr int DRAW_FROM_PLY = 80;
// An opening that the first search already calls this lopsided is drawn again: its game would
// teach little beyond a few adjudicated plies.
constexpr int OPENING_SCORE_LIMIT = 1000;
// The default hard stop of one move's search, in node budgets.
constexpr int64_t NODE_CEILING_FACTOR = 8;

inline int Abs(int v) { return v < 0 ? -v : v; }

void MakeGameMove(Position& pos, Move m, uint8_t promotion, std::vector<uint64_t>& keys, std::vector<uint64_t>& game) {
  UndoRecord undo;
  undo.promotion = promotion;
  MakeMove(pos, MoveFrom(m), MoveTo(m), undo);
  keys.push_back(pos.key);
  game.push_back(SideNeutralKey(pos));
}

void ShowProgress(const DataGenOptions& o, const DataGenStats& s, double seconds) {
  double rate = seconds > 0 ? static_cast<double>(s.positions) / seconds : 0.0;
  double nps = seconds > 0 ? static_cast<double>(s.nodes) / seconds : 0.0;
  std::fprintf(stderr, "\rgames %lld  positions %lld  (+%lld =%lld -%lld)  %.0f positions/s  %.0f nps  ",
               static_cast<long long>(s.games), static_cast<long long>(s.positions),
               static_cast<long long>(s.white_wins), static_cast<long long>(s.draws),
               static_cast<long long>(s.black_wins), rate, nps);
  if (o.max_positions > 0 && rate > 0) {
    int left = static_cast<int>(static_cast<double>(o.max_positions - s.positions) / rate);
    std::fprintf(stderr, "%d:%02d:%02d left   ", left / 3600, left / 60 % 60, left % 60);
  }
  std::fflush(stderr);
}

}  // namespace

std::string Chess960Fen(int n) {
  // The standard numbering: bishops on light and dark squares, the queen, then the knights on
  // the free squares, and the remaining three squares rook, king, rook.
  char rank[9] = "........";
  auto place_nth_free = [&](int k, char piece) {
    for (int f = 0; f < 8; ++f)
      if (rank[f] == '.' && k-- == 0) {
        rank[f] = piece;
        return;
      }
  };
  rank[2 * (n % 4) + 1] = 'B';
  n /= 4;
  rank[2 * (n % 4)] = 'B';
  n /= 4;
  place_nth_free(n % 6, 'Q');
  n /= 6;
  static const int KnightPairs[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
  // The second knight goes first so that the first one's index still counts the same squares.
  place_nth_free(KnightPairs[n][1], 'N');
  place_nth_free(KnightPairs[n][0], 'N');
  int rooks[2], r = 0;
  const char* order = "RKR";
  for (int f = 0, k = 0; f < 8; ++f)
    if (rank[f] == '.') {
      rank[f] = order[k++];
      if (rank[f] == 'R') rooks[r++] = f;
    }
  std::string white(rank), black(rank);
  for (char& c : black) c = static_cast<char>(c - 'A' + 'a');
  std::string rights;
  rights += static_cast<char>('A' + rooks[1]);
  rights += static_cast<char>('A' + rooks[0]);
  rights += static_cast<char>('a' + rooks[1]);
  rights += static_cast<char>('a' + rooks[0]);
  return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w " + rights + " - 0 1";
}

nnue::PackedPosition PackPosition(const Position& pos, int score_side_to_move, int result, int ply, bool chess960) {
  nnue::PackedPosition p{};
  p.occupancy = Occupied(pos);
  int n = 0;
  for (Bitboard b = p.occupancy; b; b &= b - 1, ++n) {
    uint8_t code = pos.board[__builtin_ctzll(b)];
    uint8_t packed = static_cast<uint8_t>(ColourOf(code) * 6 + PieceKind(code) - 1);
    p.pieces[n / 2] = static_cast<uint8_t>(p.pieces[n / 2] | (packed << (4 * (n % 2))));
  }
  int white_score = pos.side == WHITE ? score_side_to_move : -score_side_to_move;
  p.score = static_cast<int16_t>(white_score);
  p.result = static_cast<uint8_t>(result);
  p.side = pos.side == WHITE ? 0 : 1;
  p.fifty = pos.fifty;
  p.flags = chess960 ? 1 : 0;
  p.ply = static_cast<uint16_t>(ply);
  return p;
}

bool RecordMatches(const nnue::PackedPosition& record, const Position& pos) {
  if (record.occupancy != Occupied(pos) || record.side != (pos.side == WHITE ? 0 : 1)) return false;
  uint8_t squares[32], codes[32];
  int n = nnue::UnpackPieces(record, squares, codes);
  for (int i = 0; i < n; ++i) {
    uint8_t code = pos.board[squares[i]];
    if (codes[i] != ColourOf(code) * 6 + PieceKind(code) - 1) return false;
  }
  return true;
}

DataGenStats PlayDataGames(const DataGenOptions& o, std::FILE* out) {
  DataGenStats stats;
  uint64_t state = o.seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
  const uint64_t ceiling = static_cast<uint64_t>(o.node_ceiling > 0 ? o.node_ceiling : NODE_CEILING_FACTOR * o.nodes);
  auto start = std::chrono::steady_clock::now();
  auto last_report = start;
  std::vector<nnue::PackedPosition> records;
  std::vector<int> record_sides;
  std::vector<uint64_t> keys, game;

  while ((o.max_games == 0 || stats.games < o.max_games) &&
         (o.max_positions == 0 || stats.positions < o.max_positions)) {
    // Start: the standard position or a Chess960 one, then a few random legal plies.
    const bool chess960 = static_cast<int>(NextRandom(state) % 100) < o.chess960_percent;
    Position pos;
    std::string fen = chess960 ? Chess960Fen(static_cast<int>(NextRandom(state) % 960)) : std::string(StartFen);
    if (!SetPosition(pos, fen.c_str())) continue;
    keys.assign(1, pos.key);
    game.assign(1, SideNeutralKey(pos));
    int span = o.max_random_plies - o.min_random_plies + 1;
    int random_plies = o.min_random_plies + (span > 0 ? static_cast<int>(NextRandom(state) % span) : 0);
    bool playable = true;
    for (int i = 0; i < random_plies && playable; ++i) {
      Move list[MAX_MOVES];
      int n = GenerateLegalMoves(pos, list);
      if (n == 0) playable = false;
      else MakeGameMove(pos, list[NextRandom(state) % n], PROMOTE_QUEEN, keys, game);
    }
    if (!playable) continue;

    ClearGameTables();
    records.clear();
    int depth = 6;
    int win_run = 0, win_sign = 0, draw_run = 0;
    int result = -1;  // 0 Black won, 1 draw, 2 White won
    bool first_search = true, dropped = false;
    for (int ply = random_plies; result < 0; ++ply) {
      Move list[MAX_MOVES];
      int n = GenerateLegalMoves(pos, list);
      if (n == 0) {
        result = InCheck(pos) ? (pos.side == WHITE ? 0 : 2) : 1;
        break;
      }
      if (pos.fifty >= 100 || ThirdRepetition(keys, pos.fifty) || IsDeadPosition(pos) || ply >= o.max_plies) {
        result = 1;
        break;
      }
      // A single legal move is played without a search, and without a record: there is no score.
      if (n == 1) {
        MakeGameMove(pos, list[0], PROMOTE_QUEEN, keys, game);
        continue;
      }
      SelfPlaySearchResult r = SearchSelfPlayMove(pos, game, depth, ceiling);
      ++stats.moves_searched;
      stats.nodes += r.nodes;
      bool legal = false;
      for (int i = 0; i < n; ++i) legal |= list[i] == r.move;
      if (!legal || (first_search && Abs(r.score) > OPENING_SCORE_LIMIT)) {
        // An illegal move is never expected; the game is dropped rather than continued from a
        // wrong position. A lopsided opening is dropped too.
        dropped = true;
        break;
      }
      first_search = false;
      if (r.nodes < static_cast<uint64_t>(o.nodes) / 2 && depth < 40)
        ++depth;
      else if (r.nodes > static_cast<uint64_t>(o.nodes) * 2 && depth > 1)
        --depth;

      // The record: positions whose score the network can learn from a static view. In check,
      // a capture or promotion to come, or a mate found are left out.
      if (!InCheck(pos) && !IsCaptureLike(pos, MoveFrom(r.move), MoveTo(r.move)) && Abs(r.score) < MATE_BOUND)
        records.push_back(PackPosition(pos, r.score, 1, ply, chess960));

      // Adjudication by the score, from White's view.
      int white_score = pos.side == WHITE ? r.score : -r.score;
      int sign = white_score >= WIN_SCORE ? 1 : white_score <= -WIN_SCORE ? -1 : 0;
      win_run = sign != 0 && sign == win_sign ? win_run + 1 : sign != 0 ? 1 : 0;
      win_sign = sign;
      if (win_run >= WIN_PLIES) {
        result = sign > 0 ? 2 : 0;
        break;
      }
      draw_run = Abs(white_score) <= DRAW_SCORE ? draw_run + 1 : 0;
      if (ply >= DRAW_FROM_PLY && draw_run >= DRAW_PLIES) {
        result = 1;
        break;
      }
      MakeGameMove(pos, r.move, r.promotion, keys, game);
    }
    if (dropped) continue;

    for (nnue::PackedPosition& p : records) p.result = static_cast<uint8_t>(result);
    if (!records.empty()) std::fwrite(records.data(), sizeof(nnue::PackedPosition), records.size(), out);
    std::fflush(out);
    ++stats.games;
    stats.positions += static_cast<int64_t>(records.size());
    (result == 2 ? stats.white_wins : result == 0 ? stats.black_wins : stats.draws)++;

    auto now = std::chrono::steady_clock::now();
    if (o.progress && now - last_report > std::chrono::milliseconds(1000)) {
      last_report = now;
      ShowProgress(o, stats, std::chrono::duration<double>(now - start).count());
    }
  }
  if (o.progress) {
    ShowProgress(o, stats, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::fprintf(stderr, "\n");
  }
  return stats;
}
