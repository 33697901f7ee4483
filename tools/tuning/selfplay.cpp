// Self-play games at a small node budget that write quiet positions with the game's result.
#include "tuning/selfplay.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "board/board.h"
#include "eval/evaluate.h"
#include "eval/pawns.h"
#include "eval/root_prepare.h"
#include "search/quiesce.h"
#include "search/request.h"
#include "search/rootsearch.h"
#include "search/search.h"
#include "search/search_state.h"
#include "search/threaddata.h"
#include "search/tt.h"

namespace {

// A small table of its own for the quietness test: the game's table holds deep scores of the
// very positions tested, which would stand in for the quiescence result.
constexpr uint32_t QUIET_TABLE_LOG2 = 14;
alignas(64) uint64_t QuietTable[size_t{1} << QUIET_TABLE_LOG2];

// Score adjudication: a side this far ahead for this many plies in a row wins; after
// DRAW_FROM_PLY a score this close to zero for this many plies in a row is a draw.
constexpr int WIN_SCORE = 1000;
constexpr int WIN_PLIES = 8;
constexpr int DRAW_SCORE = 10;
constexpr int DRAW_PLIES = 12;
constexpr int DRAW_FROM_PLY = 80;
// A move's search stops at this many times the node budget (see SearchSelfPlayMove).
constexpr uint64_t NODE_CEILING_FACTOR = 16;

// Not enough material to mate: bare kings, or a single minor piece.
bool InsufficientMaterial(const Position& pos) {
  for (int c = 0; c < 2; ++c)
    if (pos.piece_set[PieceIndex(PAWN, c)] | pos.piece_set[PieceIndex(ROOK, c)] | pos.piece_set[PieceIndex(QUEEN, c)])
      return false;
  Bitboard minors = pos.piece_set[WHITE_KNIGHT] | pos.piece_set[BLACK_KNIGHT] | pos.piece_set[WHITE_BISHOP] |
                    pos.piece_set[BLACK_BISHOP];
  return !MoreThanOne(minors);
}

void ShowProgress(const SelfPlayOptions& o, const SelfPlayStats& s, double seconds) {
  double rate = seconds > 0 ? static_cast<double>(s.positions) / seconds : 0.0;
  double left = -1;
  if (o.max_positions > 0 && rate > 0) left = static_cast<double>(o.max_positions - s.positions) / rate;
  if (o.max_games > 0 && s.games > 0) {
    double by_games = seconds * static_cast<double>(o.max_games - s.games) / static_cast<double>(s.games);
    if (left < 0 || by_games < left) left = by_games;
  }
  std::fprintf(stderr, "\rgames %lld  positions %lld  (+%lld =%lld -%lld)  %.0f positions/s  ",
               static_cast<long long>(s.games), static_cast<long long>(s.positions),
               static_cast<long long>(s.white_wins), static_cast<long long>(s.draws),
               static_cast<long long>(s.black_wins), rate);
  if (left >= 0)
    std::fprintf(stderr, "%d:%02d:%02d left   ", static_cast<int>(left) / 3600, static_cast<int>(left) / 60 % 60,
                 static_cast<int>(left) % 60);
  std::fflush(stderr);
}

}  // namespace

uint64_t NextRandom(uint64_t& state) {
  // xorshift64*
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1DULL;
}

bool ThirdRepetition(const std::vector<uint64_t>& keys, int fifty) {
  int last = static_cast<int>(keys.size()) - 1, seen = 0;
  for (int back = 2; back <= fifty && back <= last; back += 2)
    if (keys[last - back] == keys[last]) ++seen;
  return seen >= 2;
}

void ClearGameTables() {
  ClearSearchState();
  root_effort = 0.0;
  effort_base = 0;
  last_score = 0;
}

std::vector<std::string> ReadOpenings(const char* path) {
  std::vector<std::string> openings;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    // An EPD line is four FEN fields and then operations ("hmvc 0; fmvn 4; ..."), which the FEN
    // reader would take for extra fields: only the four are kept.
    std::istringstream words(line.substr(first));
    std::vector<std::string> fields;
    for (std::string word; fields.size() < 6 && words >> word;) fields.push_back(word);
    const bool epd = fields.size() > 4 && fields[4].find_first_not_of("0123456789") != std::string::npos;
    std::string opening;
    for (size_t i = 0; i < fields.size() && (!epd || i < 4); ++i) opening += (i ? " " : "") + fields[i];
    openings.push_back(opening);
  }
  return openings;
}

bool IsQuietPosition(Position& pos) {
  if (InCheck(pos)) return false;
  PrepareRootEvaluation(pos);
  int eval = StaticEvaluation(pos);

  // The quiescence search runs on a small table of its own (the move maker's prefetches follow it),
  // so that the game's table is left as it was.
  uint64_t* saved_table = TranspositionTable;
  uint64_t saved_mask = tt_bucket_mask;
  ChildPrefetch saved_prefetch = child_prefetch;
  std::memset(QuietTable, 0, sizeof QuietTable);
  TranspositionTable = QuietTable;
  tt_bucket_mask = (uint64_t{1} << QUIET_TABLE_LOG2) / TT_BUCKET_WORDS - 1;
  child_prefetch.tt_buckets = TranspositionTable;
  child_prefetch.tt_bucket_mask = tt_bucket_mask;
  MainThread.pos = pos;
  MainThread.stop.store(0, std::memory_order_relaxed);
  int qs = Quiesce(MainThread, 0, -INFINITE_SCORE, INFINITE_SCORE, PV_NODE);
  TranspositionTable = saved_table;
  tt_bucket_mask = saved_mask;
  child_prefetch = saved_prefetch;
  return qs == eval;
}

// A fixed-depth search of the game position with the root driver, as bench runs it: the
// options at their start-up values, a clock that never runs out, and the game's repetitions.
// The depth follows the node budget from move to move, so it climbs high in endings where the
// search is small; node_ceiling ends the search whose tree at that depth explodes (a rook
// ending at depth 32 can take hundreds of millions of nodes), with the last full iteration's move.
SelfPlaySearchResult SearchSelfPlayMove(const Position& pos, const std::vector<uint64_t>& game, int depth,
                                        uint64_t node_ceiling) {
  MainThread.pos = pos;
  SearchRequest request;
  request.clock.remaining = 2000000000;
  request.fixed_depth = depth;
  request.limits.nodes = node_ceiling;
  request.game_length = static_cast<uint32_t>(game.size());
  BuildRepetitionList(game.data(), request.game_length, pos.fifty, request.repetitions);
  RootSearch(request);
  return {MainThread.pv[0][0], static_cast<uint8_t>(root_promotion.load() & 3), last_score, NodeCount()};
}

SelfPlayStats PlaySelfPlayGames(const SelfPlayOptions& o, std::FILE* out) {
  SelfPlayStats stats;
  uint64_t state = o.seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
  auto start = std::chrono::steady_clock::now();
  auto last_report = start;
  std::vector<std::string> fens;
  std::vector<uint64_t> keys, game;
  char fen[128];

  while ((o.max_games == 0 || stats.games < o.max_games) &&
         (o.max_positions == 0 || stats.positions < o.max_positions)) {
    // Start: an opening and a few random legal plies.
    Position pos;
    const char* opening = o.openings.empty() ? StartFen : o.openings[NextRandom(state) % o.openings.size()].c_str();
    if (!SetPosition(pos, opening)) continue;
    int span = o.max_random_plies - o.min_random_plies + 1;
    int random_plies = o.min_random_plies + (span > 0 ? static_cast<int>(NextRandom(state) % span) : 0);
    // A start that is already over (mate, stalemate) ends in the game loop at once.
    for (int i = 0; i < random_plies; ++i) {
      Move list[MAX_MOVES];
      int n = GenerateLegalMoves(pos, list);
      if (n == 0) break;
      Move m = list[NextRandom(state) % n];
      UndoRecord undo;
      undo.promotion = PROMOTE_QUEEN;
      MakeMove(pos, MoveFrom(m), MoveTo(m), undo);
    }

    ClearGameTables();
    fens.clear();
    keys.assign(1, pos.key);
    game.assign(1, SideNeutralKey(pos));
    int depth = 6;
    int win_run = 0, win_sign = 0, draw_run = 0;
    double result = -1;
    for (int ply = 0; result < 0; ++ply) {
      Move list[MAX_MOVES];
      int n = GenerateLegalMoves(pos, list);
      if (n == 0) {
        result = InCheck(pos) ? (pos.side == WHITE ? 0.0 : 1.0) : 0.5;
        break;
      }
      if (pos.fifty >= 100 || ThirdRepetition(keys, pos.fifty) || InsufficientMaterial(pos) || ply >= o.max_plies) {
        result = 0.5;
        break;
      }
      const bool quiet = IsQuietPosition(pos);
      if (quiet && !o.write_scores) {
        PositionToFen(pos, fen, sizeof fen);
        fens.emplace_back(fen);
      }

      // A single legal move is played without a search (the root driver answers it at once
      // and leaves no result behind); the adjudication counts go on unchanged.
      if (n == 1) {
        UndoRecord undo;
        undo.promotion = PROMOTE_QUEEN;
        MakeMove(pos, MoveFrom(list[0]), MoveTo(list[0]), undo);
        keys.push_back(pos.key);
        game.push_back(SideNeutralKey(pos));
        continue;
      }
      SelfPlaySearchResult r =
          SearchSelfPlayMove(pos, game, depth, NODE_CEILING_FACTOR * static_cast<uint64_t>(o.nodes));
      bool legal = false;
      for (int i = 0; i < n; ++i) legal |= list[i] == r.move;
      if (!legal) {
        // Never expected; the game is dropped rather than continued from a wrong position.
        fens.clear();
        result = 0.5;
        break;
      }
      if (r.nodes < static_cast<uint64_t>(o.nodes) / 2 && depth < 40)
        ++depth;
      else if (r.nodes > static_cast<uint64_t>(o.nodes) * 2 && depth > 1)
        --depth;

      // Adjudication by the score, from White's view.
      int white_score = pos.side == WHITE ? r.score : -r.score;
      if (quiet && o.write_scores) {
        PositionToFen(pos, fen, sizeof fen);
        fens.emplace_back(std::string(fen) + "\t" + std::to_string(white_score));
      }
      int sign = white_score >= WIN_SCORE ? 1 : white_score <= -WIN_SCORE ? -1 : 0;
      win_run = sign != 0 && sign == win_sign ? win_run + 1 : sign != 0 ? 1 : 0;
      win_sign = sign;
      if (win_run >= WIN_PLIES) {
        result = sign > 0 ? 1.0 : 0.0;
        break;
      }
      draw_run = white_score >= -DRAW_SCORE && white_score <= DRAW_SCORE ? draw_run + 1 : 0;
      if (ply >= DRAW_FROM_PLY && draw_run >= DRAW_PLIES) {
        result = 0.5;
        break;
      }

      UndoRecord undo;
      undo.promotion = r.promotion;
      MakeMove(pos, MoveFrom(r.move), MoveTo(r.move), undo);
      keys.push_back(pos.key);
      game.push_back(SideNeutralKey(pos));
    }

    const char* text = result == 1.0 ? "1.0" : result == 0.0 ? "0.0" : "0.5";
    for (const std::string& f : fens) {
      // A scored entry is "<fen>\t<score>": the result goes between the two.
      size_t tab = f.find('\t');
      if (tab == std::string::npos)
        std::fprintf(out, "%s [%s]\n", f.c_str(), text);
      else
        std::fprintf(out, "%s [%s] %s\n", f.substr(0, tab).c_str(), text, f.c_str() + tab + 1);
    }
    std::fflush(out);
    ++stats.games;
    stats.positions += static_cast<int64_t>(fens.size());
    (result == 1.0 ? stats.white_wins : result == 0.0 ? stats.black_wins : stats.draws)++;

    auto now = std::chrono::steady_clock::now();
    if (o.progress && now - last_report > std::chrono::milliseconds(500)) {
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
