// The command loop driven in-process: scanning rules, options, position, go, stop and ponderhit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/notation.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/pawns.h"
#include "nnue/network.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "search/parallel.h"
#include "search/request.h"
#include "search/rootsearch.h"
#include "search/searchthread.h"
#include "search/tbsearch.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "uci/game.h"
#include "uci/go.h"
#include "uci/input.h"
#include "uci/loop_fixture.h"
#include "uci/options.h"

namespace {

// The whole answer to uci, compared byte for byte, so the order, type, default and range of each
// option are all part of it. A change to an option's default or limits, or a new option, has to be
// made here as well.
const char* const IDENTIFICATION =
    "id name Quarn 1.7\n"
    "id author Tavrin\n"
    "option name Threads type spin default 1 min 1 max 1024\n"
    "option name Hash type spin default 128 min 1 max 16384\n"
    "option name Ponder type check default false\n"
    "option name SyzygyPath type string default <empty>\n"
    "option name UseEGTBInsideSearch type check default true\n"
    "option name EGTBProbeLimit type spin default 5 min 0 max 6\n"
    "option name Syzygy50MoveRule type check default true\n"
    "option name MultiPV type spin default 1 min 1 max 256\n"
    "option name Move Overhead type spin default 10 min 0 max 5000\n"
    "option name Clear Hash type button\n"
    "option name UCI_ShowWDL type check default false\n"
    "option name UCI_LimitStrength type check default false\n"
    "option name UCI_Elo type spin default 1350 min 1350 max 2850\n"
    "option name Skill Level type spin default 20 min 0 max 20\n"
    "option name UCI_Chess960 type check default false\n"
    "option name EvalFile type string default default.qnn\n"
    "option name Use NNUE type check default true\n"
    "uciok\n";

// Gives the key a position has when it is set up from scratch, so that a game reached by playing
// moves can be checked against an independent route. A FEN that is refused fails the test through
// EXPECT_TRUE but does not stop it, so the key compared afterwards then means nothing.
uint64_t KeyOfFen(const char* fen) {
  Position pos{};
  EXPECT_TRUE(SetPosition(pos, fen)) << fen;
  return pos.key;
}

// --- Reading and scanning -------------------------------------------------------------------

TEST(ReadRules, NulTerminatesAndOneFinalLineEndIsDropped) {
  // The length is what remains after one line end byte is dropped. "isready\r\n" has 9 bytes and
  // keeps 8, because just the \n goes and the \r stays for the scanner to treat as a line end. An
  // empty read and a lone "\n" both give 0.
  struct Row {
    std::string bytes;
    uint32_t length;
  } rows[] = {{"isready\n", 7}, {"isready\r", 7}, {"isready\r\n", 8}, {"isready", 7}, {"\n", 0}, {"", 0}};
  for (const Row& row : rows) {
    // The longest row has 9 bytes, so there is room for the NUL that TerminateRead puts behind a
    // read with no line end to overwrite.
    char buffer[32];
    std::memcpy(buffer, row.bytes.data(), row.bytes.size());
    uint32_t length = TerminateRead(buffer, static_cast<uint32_t>(row.bytes.size()));
    EXPECT_EQ(length, row.length) << "read of " << row.bytes.size() << " bytes";
    EXPECT_EQ(buffer[length], '\0');
  }
}

TEST_F(CommandLoopTest, UciIdentifiesExactly) {
  // The complete output is compared, not searched, so an additional line before or after the
  // identification fails too.
  Run("uci\n");
  EXPECT_EQ(Output(), IDENTIFICATION);
}

// A blank, a tab or a line end closes the word. "uci\tisready" therefore identifies once, with
// isready as an ignored argument, while "ucix" is another word. In "isready uci" the first command
// takes the rest of the line, so nothing is identified.
TEST_F(CommandLoopTest, UciIsAWholeWord) {
  struct Row {
    const char* text;
    int identifications;
  } rows[] = {
      {"uci", 1},          {"uci\r\n", 1},  {"uci\nuci\n", 2}, {"uci \n", 1}, {"uci x\nisready", 1},
      {"ucix", 0},         {"uci\tisready", 1},                {"  uci", 1},  {"isready uci", 0},
  };
  for (const Row& row : rows) {
    // The output keeps growing from row to row, so each row is judged by the difference to the
    // count taken before it.
    int before = CountLines("uciok");
    Run(row.text);
    EXPECT_EQ(CountLines("uciok") - before, row.identifications) << "input: " << row.text;
  }
}

TEST_F(CommandLoopTest, KeywordsAreWholeWordsAndArgumentsEndWithTheLine) {
  // A word that merely begins with a keyword is no command: it is reported, and so is every
  // other word in front of the line's command. A command takes the rest of its line, so no
  // second command runs from the same line.
  struct Row {
    // One line as typed, run without a line end, so the end of the read closes it.
    const char* line;
    bool quits;
    int readyok;           // isready answers
    // Read from search_thread, which stays set after a short search has finished until the loop or
    // StopSearch collects it. That is why "go depth 1" can be checked without a race.
    bool searches;         // a search thread was started
    const char* reported;  // the info string line expected, or ""
  } rows[] = {
      {"quitx", false, 0, false, "info string Unknown command: quitx"},
      {"quitting", false, 0, false, "info string Unknown command: quitting"},
      {"quit_now", false, 0, false, "info string Unknown command: quit_now"},
      {"gox", false, 0, false, "info string Unknown command: gox"},
      {"goo", false, 0, false, "info string Unknown command: goo"},
      {"isreadyx", false, 0, false, "info string Unknown command: isreadyx"},
      {"stopx", false, 0, false, "info string Unknown command: stopx"},
      {"ponderhitx", false, 0, false, "info string Unknown command: ponderhitx"},
      {"ucinewgamex", false, 0, false, "info string Unknown command: ucinewgamex"},
      {"perftx 1", false, 0, false, "info string Unknown command: perftx 1"},
      {"benchx 1", false, 0, false, "info string Unknown command: benchx 1"},
      {"evalx", false, 0, false, "info string Unknown command: evalx"},
      {"tbprobex", false, 0, false, "info string Unknown command: tbprobex"},
      {"setoptionx name Hash value 16", false, 0, false, "info string Unknown command: setoptionx name Hash value 16"},
      {"positionx startpos", false, 0, false, "info string Unknown command: positionx startpos"},
      {"xisready \tisready", false, 1, false, "info string Unknown command: xisready"},
      {"joho  isready", false, 1, false, "info string Unknown command: joho"},
      {"isready isready", false, 1, false, ""},
      {"isready quit", false, 1, false, ""},
      {"quit isready", true, 0, false, ""},
      {"quit\t", true, 0, false, ""},
      {"setoption name Hash value 16 quit", false, 0, false,
       "info string Option Hash: value 16 quit is not a number"},
      {"setoption name Style value quit", false, 0, false, "info string Unknown option: Style"},
      {"go depth 1 isready", false, 0, true, "info string Unknown go parameter: isready"},
      {"position startpos moves e2e4 isready", false, 0, false,
       "info string Malformed move: isready (it and the moves after it are not played)"},
      {"stop isready", false, 0, false, ""},
      {"ucinewgame quit", false, 0, false, ""},
  };
  for (const Row& row : rows) {
    // Drops what earlier rows wrote from the next NewOutput. CountLines still counts over the
    // whole output, hence the separate count before the run.
    NewOutput();
    const int before = CountLines("readyok");
    // Run returns false once quit has been read, so the result is negated to compare it with the
    // quits column.
    EXPECT_EQ(!Run(row.line), row.quits) << row.line;
    EXPECT_EQ(search_thread != nullptr, row.searches) << row.line;
    // Comes after the look at search_thread, which it clears, and before the output is read, so
    // the lines of the search belong to this row and no search runs on into the next.
    StopSearch();
    EXPECT_EQ(CountLines("readyok") - before, row.readyok) << row.line;
    const std::string out = NewOutput();
    if (*row.reported) {
      // The line is searched for with its line end, so a report with further text behind the
      // expected words does not match. A search may write other lines around it, which is why the
      // output is not compared whole.
      EXPECT_NE(out.find(std::string(row.reported) + "\n"), std::string::npos) << row.line << " wrote:\n" << out;
    } else {
      // An empty column means that no info string may appear at all: the words behind "isready" or
      // "quit" are dropped silently, in contrast to the unknown words in front of a command.
      EXPECT_EQ(out.find("info string"), std::string::npos) << row.line << " wrote:\n" << out;
    }
  }
  // 24 is the size of the default 128 MB. The row "Hash value 16 quit" must be refused as a whole;
  // had its 16 been taken, the table would have 2^21 entries and this would read 21.
  EXPECT_EQ(tt_current_log2, 24u) << "a Hash value was applied";
}

TEST_F(CommandLoopTest, ReportsQuoteTheInputAsPrintableText) {
  // Control bytes show as '?', and a long line of noise is cut.
  Run(std::string("\x01\x7f") + "zz");
  // The two control bytes become one '?' each and the letters stay, so the report has as many
  // characters as the input.
  EXPECT_NE(Output().find("info string Unknown command: ??zz\n"), std::string::npos) << Output();
  Run(std::string(500, 'y'));
  // Of the 500 letters 80 are quoted, followed by "...". The line end in the expected text shows
  // that nothing more comes after the dots.
  EXPECT_NE(Output().find("info string Unknown command: " + std::string(80, 'y') + "...\n"), std::string::npos);
}

TEST_F(CommandLoopTest, EveryCommandOfOneReadRunsInOrder) {
  // Two position lines stand around an isready. Each replaces the game of the one before, so the
  // state checked below has to be that of the last line.
  Run("position startpos moves e2e4\nisready\nposition startpos moves d2d4\n");
  EXPECT_EQ(Output(), "readyok\n");
  // game_length counts positions, the starting one included: the start and the one after d2d4 make
  // 2. With the moves of both lines added up it would be 3.
  EXPECT_EQ(game_length, 2u);
  EXPECT_EQ(MainThread.pos.board[SquareAt(3, 3)], PieceCode(PAWN, 0)) << "d4 not played";
}

// The buffer is reused between reads, so only the NUL behind a read separates it from older bytes.
TEST_F(CommandLoopTest, AShortReadNeverSeesTheBytesOfAnEarlierLongerRead) {
  // The Threads value sits 29 bytes and the EGTBProbeLimit value 36 bytes into the text; the
  // second reads end before them, where the first ones had digits.
  Run("isready                      3");
  // This text is 28 bytes long. Without the NUL at byte 28 the scanner would go on to the blank
  // there and the 3 at byte 29, and Threads would become 3 instead of staying at 1.
  Run("setoption name Threads value");
  EXPECT_EQ(thread_limit, 1u) << "the value was read from the earlier read";
  Run("isready                             4");
  // The same with 35 bytes: the older blank is at byte 35 and the 4 at byte 36. The default limit
  // is 5, so a 4 could come only from the earlier read.
  Run("setoption name EGTBProbeLimit value");
  EXPECT_EQ(search_options.probe_limit, 5) << "the value was read from the earlier read";
  EXPECT_EQ(CountLines("info string Option Threads: no value"), 1);
  EXPECT_EQ(CountLines("info string Option EGTBProbeLimit: no value"), 1);
}

// --- Lines ----------------------------------------------------------------------------------------

TEST_F(CommandLoopTest, NoCommandReadsPastItsLine) {
  // Each line is cut short where an argument should follow; the isready behind it, in the same
  // read, must still be answered.
  const char* lines[] = {
      "position fen", "position", "position ", "position fen ", "position startpos moves", "position startpos moves e2",
      "position fen 8/8/8/8/8/8/8/8", "setoption", "setoption name", "setoption name ", "setoption name Thr",
      "setoption name Threads value", "setoption name Hash value", "setoption name Ponder value",
      "setoption name SyzygyPath value", "setoption name EGTBProbeLimit value", "setoption name UseEGTBInsideSearch value",
      "go wtime", "go btime 100 movestogo", "go winc", "ucinewgame", "stop", "ponderhit", "perft", "uci ", "isr",
  };
  // The running total of isready answers expected. Every line is tried with three line ends, "\r"
  // alone among them, and each try adds exactly one.
  int answers = 0;
  for (const char* line : lines) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
      // The isready sits directly behind the line end, where a parser that steps over the end to
      // look for its missing argument would take it as that argument.
      Run(std::string(line) + end + "isready");
      ++answers;
      EXPECT_EQ(CountLines("readyok"), answers) << "swallowed by: " << line;
      // The "go" lines start a search even though their number is missing; it is ended here so
      // that it does not run on under the next line.
      StopSearch();
    }
  }
}

// Feeds text the way reads deliver it: pieces of at most `piece` bytes, none larger than the
// room the buffer has left. Returns false once quit has been read.
bool Feed(InputAssembly& in, const std::string& text, size_t piece) {
  size_t at = 0;
  while (at < text.size()) {
    // The bytes of an unfinished line stay at the front of the buffer and one byte is kept for the
    // NUL. TakeInput must leave held below READ_BUFFER_BYTES - 1, otherwise room would be 0 and
    // this loop would not advance; that is why an overlong line has to be dropped and not held.
    size_t room = READ_BUFFER_BYTES - 1 - in.held;
    size_t n = std::min({piece, room, text.size() - at});
    // New bytes go right behind the held ones, so TakeInput sees the cut line joined in one piece.
    std::memcpy(in.buffer + in.held, text.data() + at, n);
    at += n;
    // After quit the rest of the text is not delivered, as the loop would stop reading there.
    if (!TakeInput(in, static_cast<uint32_t>(n))) return false;
  }
  return true;
}

TEST_F(CommandLoopTest, ALineCutByAReadIsJoinedWithItsRest) {
  // Static, so the read buffer inside does not lie on the stack. It keeps its contents between
  // uses and is therefore reset before each.
  static InputAssembly in;
  in = InputAssembly{};
  // The cuts fall inside the word "moves", inside the move e7e5, inside "isready" and just before
  // its line end, so each kind of token has to survive being split.
  const char* pieces[] = {"position startpos mo", "ves e2e4 e7", "e5\nis", "ready", "\n"};
  for (const char* piece : pieces) ASSERT_TRUE(Feed(in, piece, 100));
  // The start and the positions after e2e4 and e7e5. Had "e7" been parsed before its rest arrived,
  // the list would have ended after e2e4 with 2.
  EXPECT_EQ(game_length, 3u);
  EXPECT_EQ(CountLines("readyok"), 1);
  // The last line end completed the last line, so nothing is left waiting.
  EXPECT_EQ(in.held, 0u);
  // An unfinished line waits until its rest comes or it is flushed as it stands.
  ASSERT_TRUE(Feed(in, "isready", 100));
  EXPECT_EQ(CountLines("readyok"), 1);
  // Runs the held "isready" although no line end came, which is what the end of the input needs.
  // The answer count moves from 1 to 2 here and not at the Feed above.
  ASSERT_TRUE(FlushInput(in));
  EXPECT_EQ(CountLines("readyok"), 2);
  // quit ends the input: nothing behind it runs.
  EXPECT_FALSE(Feed(in, "isready\nquit\nisready\n", 100));
  EXPECT_EQ(CountLines("readyok"), 3);
}

// Builds about 22,000 bytes with a known number of answers: 1000 isready lines, one position line
// of 1001 moves, and 1000 more isready lines ending in "\r\n".
TEST_F(CommandLoopTest, ABurstLargerThanTheBufferLosesNoCommand) {
  static InputAssembly in;
  std::string moves;
  const char* cycle[] = {" g1f3", " g8f6", " f3g1", " f6g8"};
  // 1001 moves are 250 full cycles of four, which return to the start, plus one more g1f3. The
  // final position is thus the start with the knight on f3, and a single lost or doubled move
  // would give another one.
  for (int i = 0; i < 1001; ++i) moves += cycle[i % 4];
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += "isready\n";
  burst += "position startpos moves" + moves + "\n";
  for (int i = 0; i < 1000; ++i) burst += "isready\r\n";
  // The test shows something only if the burst cannot fit into one read, so this is required
  // before going on.
  ASSERT_GT(burst.size(), READ_BUFFER_BYTES);
  // Full reads, and reads of odd sizes that cut lines and line ends anywhere.
  for (size_t piece : {size_t{READ_BUFFER_BYTES}, size_t{4093}, size_t{7}}) {
    in = InputAssembly{};
    // The counts of the earlier read sizes are still in the output, so each size is measured from
    // here. With 7-byte reads, the cut moves through the 8-byte "isready\n" lines one place at a
    // time.
    int before = CountLines("readyok");
    ASSERT_TRUE(Feed(in, burst, piece));
    EXPECT_EQ(CountLines("readyok") - before, 2000) << "reads of " << piece;
    EXPECT_EQ(game_length, 1002u) << "reads of " << piece;
    // The counters in this FEN are those of a one-move game, not of 1001 moves. The comparison
    // relies on a key that leaves both counters out.
    EXPECT_EQ(MainThread.pos.key, KeyOfFen("rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1"));
  }
}

// Checks the limit from both sides: the longest line that still fits is run, one with a single
// byte more is dropped, and dropping ends exactly at that line's end.
TEST_F(CommandLoopTest, ALineLongerThanTheBufferIsSkippedWhole) {
  static InputAssembly in;
  in = InputAssembly{};
  // Commands inside the overlong line do not run; the lines around it do.
  std::string overlong;
  while (overlong.size() < 2 * READ_BUFFER_BYTES) overlong += "isready ";
  // The line in the middle is at least twice the buffer, so skipping has to last over several
  // reads. Its many isready words would raise the count far above 2 if a part of it were run as a
  // line of its own.
  ASSERT_TRUE(Feed(in, "isready\n" + overlong + "\nisready\n", READ_BUFFER_BYTES));
  EXPECT_EQ(CountLines("readyok"), 2);
  // The state has to be cleared at the overlong line's end. Left set, it would swallow the
  // following line too.
  EXPECT_FALSE(in.skipping);
  // The longest line that fits (the buffer less its NUL and the line end) runs.
  std::string longest = "isready";
  // READ_BUFFER_BYTES - 2 characters and the line end fill READ_BUFFER_BYTES - 1 bytes, and the
  // NUL takes the last one. The padding is blanks, so the line is still a plain isready.
  longest.resize(READ_BUFFER_BYTES - 2, ' ');
  ASSERT_TRUE(Feed(in, longest + "\n", READ_BUFFER_BYTES));
  EXPECT_EQ(CountLines("readyok"), 3);
  // One blank more and the buffer is full before the line end arrives, so the line is skipped.
  // Only the isready behind it answers, which takes the count from 3 to 4.
  ASSERT_TRUE(Feed(in, longest + " \nisready\n", READ_BUFFER_BYTES));
  EXPECT_EQ(CountLines("readyok"), 4) << "a line one byte too long ran, or took the next one with it";
}

// --- d -----------------------------------------------------------------------------------------

TEST_F(CommandLoopTest, DShowsBoardFenKeyAndCheckers) {
  // Each row gives the commands, the FEN that d must print and its line of checkers. The counters
  // are followed through the moves: from "3 7", the promotion g2g1n resets the first to 0 and
  // Black's move raises the second to 8, then e1f1 makes the first 1, giving "1 8".
  struct Row {
    const char* setup;
    const char* fen;
    const char* checkers;
  } rows[] = {
      {"position startpos moves e2e4 c7c5 g1f3", "rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2",
       "Checkers:"},
      {"position fen 4k3/8/8/8/8/3n4/8/4K2r w - - 0 41", "4k3/8/8/8/8/3n4/8/4K2r w - - 0 41", "Checkers: d3 h1"},
      {"position fen 4k3/8/8/8/8/8/6p1/4K3 b - - 3 7 moves g2g1n e1f1", "4k3/8/8/8/8/8/8/5Kn1 b - - 1 8",
       "Checkers:"},
      {"position fen 4k3/8/8/8/8/8/3p4/4K3 w - - 0 9 moves e1f1 d2d1q", "4k3/8/8/8/8/8/8/3q1K2 w - - 0 10",
       "Checkers: d1"},
  };
  for (const Row& row : rows) {
    Run(std::string(row.setup) + "\nd");
    std::string out = Output();
    ASSERT_NE(out.rfind("Fen: "), std::string::npos) << row.setup;
    // Earlier rows have printed boards of their own, so the text is taken from the last "Fen: " to
    // the end. Comparing that tail whole also shows that nothing follows the checkers line.
    std::string last = out.substr(out.rfind("Fen: "));
    std::ostringstream key;
    // The key is expected as 16 upper-case hex digits. Without the width and the '0' fill a key
    // with leading zeros would be expected too short.
    key << std::hex << std::uppercase << std::setw(16) << std::setfill('0') << KeyOfFen(row.fen);
    EXPECT_EQ(last, std::string("Fen: ") + row.fen + "\nKey: " + key.str() + "\n" + row.checkers + "\n") << row.setup;
  }
  // The diagram of the last position: White at the bottom, the queen on d1.
  std::string out = Output();
  EXPECT_NE(out.find(" |   |   |   | q |   | K |   |   | 1\n +---+---+---+---+---+---+---+---+\n"
                     "   a   b   c   d   e   f   g   h\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" |   |   |   |   | k |   |   |   | 8\n"), std::string::npos);
  // Only the word d is the command.
  int diagrams = CountLines("   a   b   c   d   e   f   g   h");
  // All of these begin with d but are other words, so the number of diagrams must not change.
  Run("dd\ndx d0 draw");
  EXPECT_EQ(CountLines("   a   b   c   d   e   f   g   h"), diagrams);
}

// --- setoption -------------------------------------------------------------------------------

enum class Field { threads, hash_log2, probe_limit, ponder, use_egtb, overhead, multi_pv, show_wdl, limit_strength, elo, skill, chess960, rule50, use_nnue };

// Brings settings of different types to one type, so a single table can name the setting each row
// is about. A new Field needs a case here.
int64_t Read(Field field) {
  switch (field) {
    case Field::threads: return thread_limit;
    // The size asked for, as the exponent of a power of two: 1 MB is 17, 64 MB 23, 128 MB 24.
    // Sizes in between are moved to a power of two, 100 to that of 64 MB (23) and 205 to that of
    // 256 MB (25). The table in use has its own exponent, tt_current_log2.
    case Field::hash_log2: return tt_size_log2;
    case Field::probe_limit: return search_options.probe_limit;
    case Field::ponder: return search_options.ponder;
    case Field::use_egtb: return search_options.probe_inside_search;
    case Field::overhead: return search_options.move_overhead;
    case Field::multi_pv: return search_options.multi_pv;
    case Field::show_wdl: return search_options.show_wdl;
    case Field::limit_strength: return search_options.limit_strength;
    case Field::elo: return search_options.elo;
    case Field::skill: return search_options.skill_level;
    case Field::chess960: return chess960_notation.load();
    case Field::rule50: return search_options.syzygy_50_move_rule;
    case Field::use_nnue: return nnue::use_nnue;
  }
  // Not reached for the enumerators above. No row expects -1, so a Field without a case would show
  // up as a mismatch.
  return -1;
}

// The settings are carried from row to row on purpose: a refused value has to leave what the last
// accepted one set. Moving or removing a row can therefore change what later rows must expect.
TEST_F(CommandLoopTest, SetoptionValues) {
  // Rows run in order: a value that is refused leaves the one of the row before.
  struct Row {
    // The text of one setoption line. Several rows probe both sides of a limit, such as 1024 and
    // 1025 for Threads or 1349 and 1350 for the lower end of UCI_Elo's range.
    const char* line;
    Field field;
    int64_t value;
    const char* reported;  // the info string line, or "" for none
  } rows[] = {
      {"setoption name Threads value 4", Field::threads, 4, ""},
      {"setoption name Threads value 1", Field::threads, 1, ""},
      {"setoption name Threads value 60", Field::threads, 60, ""},
      {"setoption name Threads value 1024", Field::threads, 1024, ""},
      {"setoption name Threads value 0", Field::threads, 1024, "Option Threads: value 0 is out of range 1..1024"},
      {"setoption name Threads value 1025", Field::threads, 1024, "Option Threads: value 1025 is out of range 1..1024"},
      {"setoption name Threads value 100000", Field::threads, 1024,
       "Option Threads: value 100000 is out of range 1..1024"},
      {"setoption name Threads value 7x", Field::threads, 1024, "Option Threads: value 7x is not a number"},
      {"setoption name Threads value x", Field::threads, 1024, "Option Threads: value x is not a number"},
      {"setoption name Threads value -5", Field::threads, 1024, "Option Threads: value -5 is out of range 1..1024"},
      {"setoption name Threads value", Field::threads, 1024, "Option Threads: no value"},
      {"setoption name Threads", Field::threads, 1024, "Option Threads: no value"},
      {"setoption name Threads value 2", Field::threads, 2, ""},
      {"setoption name Hash value 1", Field::hash_log2, 17, ""},
      {"setoption name Hash value 100", Field::hash_log2, 23, ""},
      {"setoption name Hash value 205", Field::hash_log2, 25, ""},
      {"setoption name Hash value 0", Field::hash_log2, 25, "Option Hash: value 0 is out of range 1..16384"},
      {"setoption name Hash value 16385", Field::hash_log2, 25, "Option Hash: value 16385 is out of range 1..16384"},
      {"setoption name Hash value 99999999999999999999", Field::hash_log2, 25,
       "Option Hash: value 99999999999999999999 is out of range 1..16384"},
      {"setoption name Hash value 128", Field::hash_log2, 24, ""},
      {"setoption name Hash value 64MB", Field::hash_log2, 24, "Option Hash: value 64MB is not a number"},
      {"setoption name Hash value -5", Field::hash_log2, 24, "Option Hash: value -5 is out of range 1..16384"},
      {"setoption name Hash value x1", Field::hash_log2, 24, "Option Hash: value x1 is not a number"},
      {"setoption name Hash value +64", Field::hash_log2, 23, ""},
      {"setoption name EGTBProbeLimit value 3", Field::probe_limit, 3, ""},
      {"setoption name EGTBProbeLimit value 9", Field::probe_limit, 3, "Option EGTBProbeLimit: value 9 is out of range 0..6"},
      {"setoption name EGTBProbeLimit value 45", Field::probe_limit, 3,
       "Option EGTBProbeLimit: value 45 is out of range 0..6"},
      {"setoption name EGTBProbeLimit value a", Field::probe_limit, 3, "Option EGTBProbeLimit: value a is not a number"},
      {"setoption name EGTBProbeLimit value 0", Field::probe_limit, 0, ""},
      {"setoption name Ponder value true", Field::ponder, 1, ""},
      {"setoption name Ponder value yes", Field::ponder, 1, "Option Ponder: value yes is neither true nor false"},
      {"setoption name Ponder value false", Field::ponder, 0, ""},
      {"setoption name Ponder value True", Field::ponder, 1, ""},
      {"setoption name Ponder value FALSE", Field::ponder, 0, ""},
      {"setoption name Ponder value xrue", Field::ponder, 0, "Option Ponder: value xrue is neither true nor false"},
      {"setoption name Ponder value Truest", Field::ponder, 0, "Option Ponder: value Truest is neither true nor false"},
      {"setoption name Ponder value tru", Field::ponder, 0, "Option Ponder: value tru is neither true nor false"},
      {"setoption name Ponder value 1", Field::ponder, 0, "Option Ponder: value 1 is neither true nor false"},
      {"setoption name Ponder value", Field::ponder, 0, "Option Ponder: no value"},
      {"setoption name UseEGTBInsideSearch value false", Field::use_egtb, 0, ""},
      {"setoption name Syzygy50MoveRule value false", Field::rule50, 0, ""},
      {"setoption name Syzygy50MoveRule value true", Field::rule50, 1, ""},
      {"setoption name UseEGTBInsideSearch value true", Field::use_egtb, 1, ""},
      {"setoption name UseEGTBInsideSearch value no", Field::use_egtb, 1,
       "Option UseEGTBInsideSearch: value no is neither true nor false"},
      {"setoption name Move Overhead value 200", Field::overhead, 200, ""},
      {"setoption name Move Overhead value 0", Field::overhead, 0, ""},
      {"setoption name Move Overhead value 5000", Field::overhead, 5000, ""},
      {"setoption name Move Overhead value 99999", Field::overhead, 5000,
       "Option Move Overhead: value 99999 is out of range 0..5000"},
      {"setoption name Move Overhead value", Field::overhead, 5000, "Option Move Overhead: no value"},
      {"setoption name Move Overhead value -3", Field::overhead, 5000,
       "Option Move Overhead: value -3 is out of range 0..5000"},
      {"setoption name Move Overhead value 30", Field::overhead, 30, ""},
      {"setoption name MultiPV value 3", Field::multi_pv, 3, ""},
      {"setoption name MultiPV value 0", Field::multi_pv, 3, "Option MultiPV: value 0 is out of range 1..256"},
      {"setoption name MultiPV value 999", Field::multi_pv, 3, "Option MultiPV: value 999 is out of range 1..256"},
      {"setoption name MultiPV value 256", Field::multi_pv, 256, ""},
      {"setoption name MultiPV value 1", Field::multi_pv, 1, ""},
      {"setoption name UCI_ShowWDL value true", Field::show_wdl, 1, ""},
      {"setoption name UCI_ShowWDL value false", Field::show_wdl, 0, ""},
      {"setoption name UCI_LimitStrength value true", Field::limit_strength, 1, ""},
      {"setoption name UCI_LimitStrength value false", Field::limit_strength, 0, ""},
      {"setoption name UCI_Elo value 2250", Field::elo, 2250, ""},
      {"setoption name UCI_Elo value 1349", Field::elo, 2250, "Option UCI_Elo: value 1349 is out of range 1350..2850"},
      {"setoption name UCI_Elo value 2851", Field::elo, 2250, "Option UCI_Elo: value 2851 is out of range 1350..2850"},
      {"setoption name UCI_Elo value -1500", Field::elo, 2250, "Option UCI_Elo: value -1500 is out of range 1350..2850"},
      {"setoption name UCI_Elo value 1500.5", Field::elo, 2250, "Option UCI_Elo: value 1500.5 is not a number"},
      {"setoption name UCI_Elo value 2850", Field::elo, 2850, ""},
      {"setoption name Skill Level value 12", Field::skill, 12, ""},
      {"setoption name Skill Level value 0", Field::skill, 0, ""},
      {"setoption name Skill Level value 21", Field::skill, 0, "Option Skill Level: value 21 is out of range 0..20"},
      {"setoption name Skill Level value 7", Field::skill, 7, ""},
      {"setoption name UCI_Chess960 value true", Field::chess960, 1, ""},
      {"setoption name UCI_Chess960 value maybe", Field::chess960, 1,
       "Option UCI_Chess960: value maybe is neither true nor false"},
      {"setoption name UCI_Chess960 value false", Field::chess960, 0, ""},
      {"setoption name UCI_Chess960 value True", Field::chess960, 1, ""},
      // A name of two words.
      {"setoption name Use NNUE value false", Field::use_nnue, 0, ""},
      {"setoption name Use NNUE value 0", Field::use_nnue, 0, "Option Use NNUE: value 0 is neither true nor false"},
      {"setoption name UseNNUE value true", Field::use_nnue, 0, "Unknown option: UseNNUE"},
      {"setoption name use nnue value true", Field::use_nnue, 1, ""},
      // The options of the parallel design that was removed are unknown.
      {"setoption name Lazy SMP value true", Field::use_nnue, 1, "Unknown option: Lazy SMP"},
      {"setoption name Shared History value false", Field::use_nnue, 1, "Unknown option: Shared History"},
      // Names and values are read as whole texts: letter case and the blanks around words aside.
      {"setoption name skill level value 9", Field::skill, 9, ""},
      {"setoption   name\tSkill   Level  value   11  ", Field::skill, 11, ""},
      {"setoption name MULTIPV value 4", Field::multi_pv, 4, ""},
      {"setoption name SkillLevel value 3", Field::skill, 11, "Unknown option: SkillLevel"},
      {"setoption name Skill Levels value 3", Field::skill, 11, "Unknown option: Skill Levels"},
      {"setoption name Skill value 3", Field::skill, 11, "Unknown option: Skill"},
      {"setoption name Hashx value 16", Field::hash_log2, 23, "Unknown option: Hashx"},
      {"setoption Hash value 16", Field::hash_log2, 23, "setoption without a name: Hash value 16"},
      {"setoption name value 16", Field::hash_log2, 23, "setoption without a name: name value 16"},
      {"setoption", Field::hash_log2, 23, "setoption without a name"},
      {"setoption name Hash value 16 32", Field::hash_log2, 23, "Option Hash: value 16 32 is not a number"},
  };
  for (const Row& row : rows) {
    NewOutput();
    Run(row.line);
    EXPECT_EQ(Read(row.field), row.value) << row.line;
    // The whole output is compared, so an accepted value must be silent and a refused one must
    // write exactly one line.
    const std::string expected = *row.reported ? std::string("info string ") + row.reported + "\n" : "";
    EXPECT_EQ(NewOutput(), expected) << row.line;
  }
  // The rows above look at the size asked for. This one makes sure that the table itself has
  // followed it.
  EXPECT_EQ(tt_current_log2, tt_size_log2) << "the last Hash value was not applied";
}

TEST_F(CommandLoopTest, AValueRunsToTheEndOfItsLine) {
  // The words behind a value are part of it, never commands of their own.
  Run("setoption name Threads value 4 isready");
  // "4 isready" is read as one value and is not a number, so the whole line is refused. Neither a
  // 4 taken from its front nor an answer to isready may appear.
  EXPECT_EQ(thread_limit, 1u);
  Run("setoption name Ponder value true isready");
  EXPECT_EQ(search_options.ponder, 0);
  // True means that the loop goes on: the quit belongs to the value and does not end the program.
  EXPECT_TRUE(Run("setoption name Hash value 16 quit"));
  EXPECT_EQ(tt_current_log2, 24u);
  EXPECT_EQ(CountLines("readyok"), 0);
  // The next line is a command again.
  Run("setoption name Ponder value true\nisready");
  EXPECT_EQ(search_options.ponder, 1);
  EXPECT_EQ(CountLines("readyok"), 1);
}

// One ';' in front of the path is taken off and the rest is kept, so ";;/x" becomes ";/x". Blanks
// at the end are dropped, those inside the path stay. The rows build on each other: the fifth sets
// "<empty>", and the next three must leave it there.
TEST_F(CommandLoopTest, SyzygyPathValue) {
  struct Row {
    const char* line;
    const char* path;
  } rows[] = {
      {"setoption name SyzygyPath value /tb/wdl", "/tb/wdl"},
      {"setoption name SyzygyPath value ;/tb/345;/tb/6", "/tb/345;/tb/6"},
      {"setoption name SyzygyPath value ;;/x", ";/x"},
      {"setoption name SyzygyPath value /with space  ", "/with space"},
      {"setoption name SyzygyPath value <empty>", "<empty>"},
      {"setoption name SyzygyPath value ", "<empty>"},    // empty: changes nothing
      {"setoption name SyzygyPath value ;", "<empty>"},   // only the ';': empty too
      {"setoption name SyzygyPath", "<empty>"},
      {"setoption name SyzygyPath value /a\r\nisready", "/a"},
  };
  for (const Row& row : rows) {
    Run(row.line);
    EXPECT_STREQ(syzygy_path, row.path) << row.line;
  }
  // Just the last row has an isready, on a line of its own behind "\r\n". The path before it must
  // end at the \r, without taking the next line in.
  EXPECT_EQ(CountLines("readyok"), 1);
  // A path without a value is passed over in silence, unlike the number and check options, which
  // report "no value".
  EXPECT_EQ(Output().find("info string Option"), std::string::npos) << Output();
}

TEST_F(CommandLoopTest, UnknownOptionIsReportedAndItsWordsAreNoCommands) {
  Run("setoption name Style value isready");
  // Equality covers two things at once: the report names the option without its value, and the
  // isready in the value wrote no readyok.
  EXPECT_EQ(Output(), "info string Unknown option: Style\n");
  // A value that is the word stop leaves a running search alone.
  Run("go ponder");
  ASSERT_NE(search_thread, nullptr);
  // The option is unknown, so its line goes through the error path, and the word stop at its end
  // must not be scanned as a command there either. The search started by go ponder keeps running
  // until StopSearch.
  Run("setoption name Contempt value stop");
  EXPECT_NE(search_thread, nullptr);
  StopSearch();
  // An option name that is also a word of the protocol starts nothing.
  Run("setoption name go");
  EXPECT_EQ(search_thread, nullptr);
  EXPECT_EQ(CountLines("info string Unknown option: go"), 1);
}

TEST_F(CommandLoopTest, ClearHashEmptiesEveryTableASearchLearns) {
  Run("position startpos moves e2e4\ngo depth 6");
  // Waits for the search to end by itself. It has to be finished before the marks below are
  // planted, since it writes to the same tables.
  ASSERT_TRUE(WaitThread(search_thread, 20000));
  // Marks are put at arbitrary places in each table, because the slots the search happened to fill
  // are not known. If clearing left a table out, its mark would survive.
  MainThread.killers[3][0] = ToMove(SQ_B1, SQ_C1);
  MainThread.counter_moves[2][20] = ToMove(SQ_B1, SQ_C1);
  QuietHistory[0][1][20] = 55;
  PawnHashTable[17] = 99;
  EvalCache[5] = 42;
  TTProbeResult r{};
  // Proves that the search left an entry for this position, so the 0 after the clearing has a
  // meaning.
  ASSERT_EQ(TTProbe(0, MainThread.pos, r, 0), 1);
  Run("setoption name Clear Hash\nisready");
  EXPECT_EQ(TTProbe(0, MainThread.pos, r, 0), 0);
  EXPECT_EQ(MainThread.killers[3][0], 0);
  EXPECT_EQ(MainThread.counter_moves[2][20], 0);
  EXPECT_EQ(QuietHistory[0][1][20], 0);
  EXPECT_EQ(PawnHashTable[17], 0u);
  EXPECT_EQ(EvalCache[5], 0u);
  // The go above had advanced the generation to a value other than 0, so this shows a reset.
  // ucinewgame, in contrast, keeps the generation.
  EXPECT_EQ(tt_generation, 0u);
  EXPECT_EQ(CountLines("readyok"), 1);
  // The game and the options stay.
  EXPECT_EQ(game_length, 2u);
}

TEST_F(CommandLoopTest, SameHashTwiceAllocatesOnce) {
  Run("setoption name Hash value 16");
  uint64_t* table = TranspositionTable;
  // A stored entry serves as a mark. The pointer alone would not prove much, since a table that
  // was freed and allocated again could land at the same address, but its contents would then be
  // gone.
  TTStore(-10, 10, 5, 0, 4, MainThread.pos, 0);
  Run("setoption name Hash value 16");
  EXPECT_EQ(TranspositionTable, table);
  TTProbeResult r{};
  EXPECT_EQ(TTProbe(0, MainThread.pos, r, 0), 1) << "the table was re-created";
  // Goes back to the default size, so this also covers a change of size after a repeated one.
  Run("setoption name Hash value 128");
  EXPECT_EQ(tt_current_log2, 24u);
}

// --- position --------------------------------------------------------------------------------

TEST_F(CommandLoopTest, PositionStartposAndFenWithMoves) {
  Run("position startpos moves e2e4 e7e5 g1f3");
  EXPECT_EQ(game_length, 4u);
  EXPECT_EQ(MainThread.pos.key, KeyOfFen("rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2"));
  // The list has one key per position, so entry 3 is the position after the third move. It holds
  // side-neutral keys, which is why it is compared with SideNeutralKey and not with pos.key.
  EXPECT_EQ(game_keys[3], SideNeutralKey(MainThread.pos));

  const char* kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
  Run(std::string("position fen ") + kiwipete);
  EXPECT_EQ(game_length, 1u);
  EXPECT_EQ(MainThread.pos.key, KeyOfFen(kiwipete));
  // White's castling removes both of White's rights and the rook move from a8 Black's queen side,
  // so of KQkq just k is left, as the expected FEN says. The key covers the rights, so a right
  // left behind would be noticed.
  Run(std::string("position fen ") + kiwipete + " moves e1g1 a8d8");
  EXPECT_EQ(game_length, 3u);
  EXPECT_EQ(MainThread.pos.key, KeyOfFen("3rk2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R4RK1 w k - 2 2"));
}

TEST_F(CommandLoopTest, Chess960PositionsAndCastlingInBothNotations) {
  // Castling written as the king taking its own rook with UCI_Chess960 on; d writes the FEN
  // with the rights in the form they were read.
  const char* shredder = "1k5r/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w GAh - 0 1";
  // The same position with the usual letters: the rooks on g1 and a1 are White's outermost, so KQ
  // means what GA means above.
  const char* xfen = "1k5r/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w KQk - 0 1";
  const char* castled = "5rk1/pppppppp/8/8/8/8/PPPPPPPP/2KR2R1 w - - 2 2";
  Run("setoption name UCI_Chess960 value true");
  Run(std::string("position fen ") + shredder + "\nd");
  EXPECT_NE(Output().find(std::string("Fen: ") + shredder + "\n"), std::string::npos) << Output();
  Run(std::string("position fen ") + xfen + "\nd");
  EXPECT_NE(Output().find(std::string("Fen: ") + xfen + "\n"), std::string::npos) << Output();
  // The rook leaves g1, which takes away the G right and keeps A. Black then castles by b8h8, king
  // takes own rook: the king lands on g8 and the rook on f8. The right that is left is still
  // printed as a file letter, as it was read.
  Run(std::string("position fen ") + shredder + " moves g1f1 b8h8\nd");
  EXPECT_NE(Output().find("Fen: 5rk1/pppppppp/8/8/8/8/PPPPPPPP/RK3R2 w A - 2 2\n"), std::string::npos) << Output();
  // b1a1 is the king taking its own rook on a1, so the king goes to c1 and the rook to d1.
  Run(std::string("position fen ") + xfen + " moves b1a1 b8h8");
  EXPECT_EQ(game_length, 3u);
  EXPECT_EQ(MainThread.pos.key, KeyOfFen(castled));
  // Without the option castling is named by the king's step to its castled square, or by the
  // king taking its rook where that step would cross fewer than two files (b1a1 here: b1c1 is
  // the king's step); the other form is understood too.
  Run("setoption name UCI_Chess960 value false");
  // Black's castling is given here as the king's step b8g8. It crosses five files, so it cannot be
  // mistaken for an ordinary king move.
  Run(std::string("position fen ") + xfen + " moves b1a1 b8g8");
  EXPECT_EQ(game_length, 3u);
  EXPECT_EQ(MainThread.pos.key, KeyOfFen(castled));
  Run(std::string("position fen ") + xfen + " moves b1c1");  // the king's step to c1
  // The a1 rook has not moved, so b1c1 was played as a plain step and not as castling, although
  // both end with the king on c1.
  EXPECT_EQ(MainThread.pos.key, KeyOfFen("1k5r/pppppppp/8/8/8/8/PPPPPPPP/R1K3R1 b k - 1 1"));
  // The reverse case: with the option off, the last move e1h1 is still taken as castling from the
  // normal starting squares.
  Run("position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1h1");
  EXPECT_EQ(MainThread.pos.key, KeyOfFen("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5 4"));
  // perft lists castling in the notation of the option.
  Run("setoption name UCI_Chess960 value true");
  Run(std::string("position fen ") + xfen + "\nperft 1");
  EXPECT_EQ(CountLines("b1a1: 1"), 1) << Output();
  EXPECT_EQ(CountLines("b1g1: 1"), 1) << Output();
  // With castling written as b1a1 and b1g1, the text b1c1 is free for the plain step, and each of
  // the three is listed once.
  EXPECT_EQ(CountLines("b1c1: 1"), 1) << Output();
}

// The words of a line, in order.
std::vector<std::string> WordsOf(const std::string& line) {
  // Runs of blanks count as one separator, so the result has no empty words and its size is the
  // number of words.
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Every text the engine writes for a move must mean one move when it is read back, including where
// castling and a king step would otherwise share a text.
TEST_F(CommandLoopTest, EveryMoveTheEngineWritesNamesOneMove) {
  // King and rooks placed as in Chess960, without the option: castling to the h-side would read
  // as the king's step f1g1, so it is written f1h1.
  const std::string fen = "5k2/8/8/8/8/8/8/4RK1R w HE - 0 1";
  Run("position fen " + fen + "\nperft 1");
  std::vector<std::string> listed;
  std::istringstream lines(Output());
  for (std::string line; std::getline(lines, line);)
    if (line.size() == 7 && line.substr(4) == ": 1") listed.push_back(line.substr(0, 4));
  // The count can be made by hand: 4 king steps, 2 castlings, 11 moves of the e1 rook (4 along the
  // rank, 7 up the file) and 8 of the h1 rook (g1 and 7 up the file) make 25.
  EXPECT_EQ(listed.size(), 25u) << Output();
  // Sorting brings equal texts next to each other, where adjacent_find can see them. A copy is
  // sorted so that the order of perft is kept in listed.
  std::vector<std::string> sorted = listed;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a move text listed twice";
  for (const char* move : {"f1g1", "f1h1", "f1c1"}) EXPECT_EQ(CountLines(std::string(move) + ": 1"), 1) << move;
  // Each text is read back as the move perft counted under it.
  Run("position fen " + fen + " moves f1g1");
  // The rook stays on h1 beside the king, which tells the step apart from the castling below,
  // where the king is on g1 too but the rook stands on f1.
  EXPECT_EQ(MainThread.pos.key, KeyOfFen("5k2/8/8/8/8/8/8/4R1KR b - - 1 1"));
  Run("position fen " + fen + " moves f1h1");
  EXPECT_EQ(MainThread.pos.key, KeyOfFen("5k2/8/8/8/8/8/8/4RRK1 b - - 1 1"));
  Run("position fen " + fen + " moves f1c1");
  EXPECT_EQ(MainThread.pos.key, KeyOfFen("5k2/8/8/8/8/8/8/2KR3R b - - 1 1"));

  // The search writes castling so too: searchmoves f1h1 is answered with f1h1, and every line of
  // a search where both sides may castle so reads back move by move.
  Run("position fen " + fen + "\ngo depth 3 searchmoves f1h1");
  ASSERT_TRUE(WaitThread(search_thread, 20000));
  StopSearch();
  // The line end in front ties the match to the start of a line.
  EXPECT_NE(Output().find("\nbestmove f1h1"), std::string::npos) << Output();
  const std::string both = "4rk1r/pppppppp/8/8/8/8/PPPPPPPP/4RK1R w HEhe - 0 1";
  // Discards what was written so far, so that the report read below has nothing but the lines of
  // the depth 8 search.
  NewOutput();
  Run("position fen " + both + "\ngo depth 8");
  ASSERT_TRUE(WaitThread(search_thread, 60000));
  StopSearch();
  std::istringstream report(NewOutput());
  int lines_read = 0;
  for (std::string line; std::getline(report, line);) {
    std::vector<std::string> words = WordsOf(line);
    // The moves are taken from behind "pv" to the end of the line, so pv has to stay the last
    // field of an info line. One added behind it would be read as a move and fail here.
    auto pv = std::find(words.begin(), words.end(), "pv");
    std::string moves;
    if (pv != words.end()) {
      for (auto w = pv + 1; w != words.end(); ++w) moves += " " + *w;
    } else if (!words.empty() && words[0] == "bestmove") {
      // A bestmove line has two words, or four when it names a ponder move. In the second case
      // both moves are replayed, since the ponder move must be legal after the best move.
      moves = " " + words[1] + (words.size() == 4 ? " " + words[3] : "");
    } else {
      continue;
    }
    NewOutput();
    Run("position fen " + both + " moves" + moves);
    // A move that cannot be read or is not legal would be reported with an info string, so no
    // output means that the line was accepted.
    EXPECT_EQ(NewOutput(), "") << line;
    // One position for the start and one for each move. This also catches a list that ended early.
    EXPECT_EQ(game_length, 1 + WordsOf(moves).size()) << line;
    ++lines_read;
  }
  // Guards against a loop that passes because no line was recognised.
  EXPECT_GT(lines_read, 3);
}

// Both notations have to lead to the same generated move. The third move of each row repeats the
// first in the other form and must be dropped, so two moves remain of three. They are shown as the
// king's step in either mode, because AppendMoveText writes the move as it was generated.
TEST_F(CommandLoopTest, SearchmovesNameCastlingInEitherNotation) {
  struct Row {
    bool chess960;
    const char* moves;
    std::vector<std::string> kept;  // as generated
  } rows[] = {
      {true, "e1h1 e1a1 e1g1", {"e1g1", "e1c1"}},
      {false, "e1g1 e1c1 e1h1", {"e1g1", "e1c1"}},
  };
  for (const Row& row : rows) {
    Run(std::string("setoption name UCI_Chess960 value ") + (row.chess960 ? "true" : "false"));
    Run(std::string("position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1\ngo searchmoves ") + row.moves);
    StopSearch();
    std::vector<std::string> kept;
    // The request stays readable after the search has ended, so what go understood can be checked
    // without a running search.
    const SearchLimits& l = search_request.limits;
    for (int i = 0; i < l.search_move_count; ++i) {
      // Four characters for the squares and a NUL. The array is zeroed, so the text is ended
      // whatever AppendMoveText does behind its four characters.
      char text[5] = {};
      AppendMoveText(text, l.search_moves[i]);
      kept.push_back(text);
    }
    EXPECT_EQ(kept, row.kept) << row.moves;
  }
}

TEST_F(CommandLoopTest, PromotionLetters) {
  struct Row {
    const char* move;
    const char* fen_after;
  } rows[] = {
      {"a7a8n", "N7/7k/8/8/8/8/8/K7 b - - 0 1"}, {"a7a8b", "B7/7k/8/8/8/8/8/K7 b - - 0 1"},
      {"a7a8r", "R7/7k/8/8/8/8/8/K7 b - - 0 1"}, {"a7a8q", "Q7/7k/8/8/8/8/8/K7 b - - 0 1"},
      {"a7a8N", "N7/7k/8/8/8/8/8/K7 b - - 0 1"}, {"a7a8R", "R7/7k/8/8/8/8/8/K7 b - - 0 1"},
      {"a7a8", "Q7/7k/8/8/8/8/8/K7 b - - 0 1"},
  };
  for (const Row& row : rows) {
    // The move h7g7 behind the promotion shows that the letter was consumed with its move. A
    // letter left over would end the list, and the length would be 2 instead of 3.
    Run(std::string("position fen 8/P6k/8/8/8/8/8/K7 w - - 0 1 moves ") + row.move + " h7g7");
    Position expected{};
    ASSERT_TRUE(SetPosition(expected, row.fen_after));
    EXPECT_EQ(game_length, 3u) << row.move;
    // The move after the promotion was played too, so compare the position before it.
    Run(std::string("position fen 8/P6k/8/8/8/8/8/K7 w - - 0 1 moves ") + row.move);
    const Position& pos = MainThread.pos;
    EXPECT_EQ(pos.key, expected.key) << row.move;
    // The key alone would not show a wrong incremental update. The board, the piece sets, the
    // material index, the phase and both piece-square sums are each compared with those of a
    // position set up afresh.
    EXPECT_EQ(std::memcmp(pos.board, expected.board, 64), 0) << row.move;
    EXPECT_EQ(std::memcmp(pos.piece_set, expected.piece_set, sizeof pos.piece_set), 0) << row.move;
    EXPECT_EQ(pos.material_index, expected.material_index) << row.move;
    EXPECT_EQ(pos.phase, expected.phase) << row.move;
    EXPECT_EQ(pos.psq_mg, expected.psq_mg) << row.move;
    EXPECT_EQ(pos.psq_eg, expected.psq_eg) << row.move;
  }
}

TEST_F(CommandLoopTest, MoveListEndings) {
  // The list runs to the end of the line; the first move word that is malformed or not legal in
  // the position reached is reported, and the game stays as it was after the last legal move.
  struct Row {
    // A command line whose last move, or the text behind it, is the case under test.
    const char* line;
    uint32_t length;       // game_length afterwards
    int readyok;           // isready answers
    const char* reported;  // the start of the info string line, or "" for none
  } rows[] = {
      {"position startpos moves e2e4 e7e5", 3, 0, ""},
      {"position startpos moves e2e4  e7e5", 3, 0, ""},    // any run of blanks between moves
      {"position startpos moves e2e4\te7e5 \t g1f3", 4, 0, ""},
      {"position startpos moves e2e4 e7e5   ", 3, 0, ""},
      {"position startpos   moves   e2e4", 2, 0, ""},
      {"position startpos moves e2e4 e9e5 isready", 2, 0, "Malformed move: e9e5"},
      {"position startpos moves e2e4 zzzz e7e5", 2, 0, "Malformed move: zzzz"},
      {"position startpos moves e2e4e", 1, 0, "Malformed move: e2e4e"},  // no promotion letter
      {"position startpos moves e2e4 e7e5x", 2, 0, "Malformed move: e7e5x"},
      {"position startpos moves e2e4 e7e5qq", 2, 0, "Malformed move: e7e5qq"},
      {"position startpos moves E2E4", 1, 0, "Malformed move: E2E4"},
      {"position startpos moves 0000", 1, 0, "Malformed move: 0000"},
      {"position startpos moves e2e4 isready", 2, 0, "Malformed move: isready"},
      {"position startpos moves e2e4 e2e4 isready", 2, 0, "Illegal move: e2e4"},  // not legal in the position reached
      {"position startpos moves e2e5 e7e5", 1, 0, "Illegal move: e2e5"},            // not legal at all
      {"position startpos moves e1g1", 1, 0, "Illegal move: e1g1"},                 // castling through pieces
      {"position startpos moves e2e4q", 1, 0, "Illegal move: e2e4q"},               // a letter on no promotion
      {"position startpos moves e2e4\nisready", 2, 1, ""},
      {"position startpos moves e2e4\r\nisready", 2, 1, ""},
      {"position startpos moves", 1, 0, ""},
      {"position startpos moves ", 1, 0, ""},
      {"position startpos\nisready", 1, 1, ""},
      {"position startpos\r\nisready", 1, 1, ""},
  };
  // CountLines goes over the output of all rows, so this adds up the answers expected so far.
  int readyok = 0;
  for (const Row& row : rows) {
    NewOutput();
    Run(row.line);
    readyok += row.readyok;
    EXPECT_EQ(game_length, row.length) << row.line;
    EXPECT_EQ(CountLines("readyok"), readyok) << row.line;
    // The key list must end with the position on the board. A refused move must not leave its key
    // behind in the list.
    EXPECT_EQ(game_keys[game_length - 1], SideNeutralKey(MainThread.pos)) << row.line;
    const std::string out = NewOutput();
    if (*row.reported) {
      // rfind gives the last match, and 0 as its result means that the output begins with this
      // line and does not repeat it. So a bad move is reported once, and the moves behind it bring
      // no reports of their own.
      EXPECT_EQ(out.rfind(std::string("info string ") + row.reported + " (it and the moves after it are not played)\n"),
                0u)
          << row.line << " wrote:\n" << out;
    } else {
      EXPECT_EQ(out.find("info string"), std::string::npos) << row.line << " wrote:\n" << out;
    }
  }
  // The position is the one after the last legal move.
  Run("position startpos moves e2e4 e7e5 g1f3 b8c9 b8c6");
  // b8c9 names no square on the board and ends the list, so b8c6 is not played although it would
  // be legal there. The position after g1f3 remains.
  EXPECT_EQ(MainThread.pos.key, KeyOfFen("rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2"));
}

TEST_F(CommandLoopTest, RejectedPositionKeepsTheGameAndSaysWhy) {
  // Three positions that differ from the starting one, so a rejected line that resets the game to
  // the start would be noticed as well.
  Run("position startpos moves d2d4 d7d5");
  const uint64_t key = MainThread.pos.key;
  const uint32_t length = game_length;
  struct Row {
    const char* line;
    const char* reported;
  } rows[] = {
      {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1 moves e2e4 isready",
       "Invalid FEN: rank 1 has 7 squares"},
      {"position fen 8/8/8/8/8/8/8/8 w - - 0 1 moves e2e4 isready", "Invalid FEN: no white king"},
      {"position fen 8/8/8/8 w - - 0 1", "Invalid FEN: 4 ranks, not 8"},
      {"position fen 4k3/8/8/8/8/8/8/4K3 w - - 0 1 xyz moves", "Invalid FEN: 7 fields, at most 6"},
      {"position fen 4k3/8/8/8/8/8/8/4K3 x - - 0 1", "Invalid FEN: side to move 'x' is neither w nor b"},
      {"position fen r3k2r/8/8/8/8/8/8/4K2R w KQkq - 0 1", "Invalid FEN: castling right 'Q' names no rook"},
      {"position fen", "Invalid FEN: empty"},
      {"position fen moves e2e4", "Invalid FEN: empty"},
      {"position garbage moves e2e4 isready", "position without startpos or fen: garbage moves e2e4 isready"},
      {"position", "position without startpos or fen"},
      {"position   ", "position without startpos or fen"},
      {"position FEN 4k3/8/8/8/8/8/8/4K3 w - - 0 1",
       "position without startpos or fen: FEN 4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"position startpos e2e4", "Unexpected word behind startpos: e2e4"},
      {"position startpos xyz moves e2e4", "Unexpected word behind startpos: xyz"},
      {"position startposx", "position without startpos or fen: startposx"},
      {"position fenx 4k3/8/8/8/8/8/8/4K3 w - - 0 1", "position without startpos or fen: fenx 4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
  };
  for (const Row& row : rows) {
    NewOutput();
    Run(row.line);
    // Parsing must not touch the game until the whole line up to the moves has been accepted. A
    // FEN that fails in a late field, such as the castling rights, would otherwise leave half a
    // position.
    EXPECT_EQ(MainThread.pos.key, key) << row.line;
    EXPECT_EQ(game_length, length) << row.line;
    // One line with the reason and nothing more. The moves on the rejected line are not tried, so
    // they add no "Illegal move" of their own.
    EXPECT_EQ(NewOutput(), std::string("info string ") + row.reported + "\n") << row.line;
  }
  EXPECT_EQ(CountLines("readyok"), 0) << "words on the rejected line were executed";
  // The next line of the same read still runs.
  Run("position fen 8/8/8/8/8/8/8/8 w - - 0 1 moves e2e4\nisready");
  EXPECT_EQ(CountLines("readyok"), 1);
  // The FEN was refused once more, and the game from the top of the test is still in place after
  // the isready.
  EXPECT_EQ(MainThread.pos.key, key);
  // Blanks and tabs between the fields are read as one blank.
  Run("position fen r3k2r/8/8/8/8/8/8/R3K2R  w\tKQkq  -  0 1   moves e1g1");
  EXPECT_EQ(MainThread.pos.key, KeyOfFen("r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"));
}

// The limit is 80 in the position reached at the end, not in the FEN: 79 keeps the table, 80
// clears it, and 79 followed by a quiet rook move also clears it.
TEST_F(CommandLoopTest, HighFiftyMoveCounterClearsTheTable) {
  struct Row {
    const char* line;
    bool cleared;
  } rows[] = {
      {"position fen 4k3/8/8/8/8/8/8/4K2R w K - 79 60", false},
      {"position fen 4k3/8/8/8/8/8/8/4K2R w K - 80 60", true},
      {"position fen 4k3/8/8/8/8/8/8/4K2R w K - 79 60 moves h1h2", true},  // the move makes it 80
      {"position fen 4k3/8/8/8/8/8/8/4K2R w K - 99 60", true},
  };
  // The marker is the starting position, which none of the rows sets up, so the rows themselves do
  // not overwrite it with a search or a store.
  Position probe{};
  ASSERT_TRUE(SetPosition(probe, StartFen));
  for (const Row& row : rows) {
    // Stored again for each row, since a row that clears the table takes the entry with it.
    TTStore(-10, 10, 3, 0, 5, probe, 0);
    Run(row.line);
    TTProbeResult r{};
    EXPECT_EQ(TTProbe(0, probe, r, 0), row.cleared ? 0 : 1) << row.line;
  }
}

TEST_F(CommandLoopTest, OneReadWithPositionAndGoLines) {
  Run("position startpos moves e2e4\ngo\n");
  ASSERT_NE(search_thread, nullptr) << "go after a position line was not executed";
  StopSearch();
  EXPECT_EQ(game_length, 2u);
  Run("position startpos\ngo wtime 5000\n");
  ASSERT_NE(search_thread, nullptr) << "go after a startpos line was not executed";
  StopSearch();
  // White is to move, so wtime is the value taken. The last case has Black to move and takes
  // btime. The value therefore also shows that the position line was carried out before go.
  EXPECT_EQ(go_clock.remaining, 5000);
  Run("position fen 4k3/8/8/8/8/8/8/4K2R b K - 0 1\ngo btime 7000\n");
  ASSERT_NE(search_thread, nullptr) << "go after a fen line was not executed";
  StopSearch();
  EXPECT_EQ(go_clock.remaining, 7000);
}

TEST_F(CommandLoopTest, MovesFillingAWholeReadStayInsideTheKeyList) {
  // Knights out and back: every move is legal and the text is as dense as moves can be.
  std::string text = "position startpos moves";
  // Four moves that bring both knights home again, so the game can go on for any length with legal
  // moves.
  const char* cycle[] = {" g1f3", " g8f6", " f3g1", " f6g8"};
  uint32_t moves = 0;
  while (text.size() + 5 <= READ_BUFFER_BYTES - 1) text += cycle[moves++ % 4];
  Run(text);
  // One key per move and one for the start. The game is far longer than the repetition window, so
  // the key list must be large enough for the densest text that fits into a read.
  EXPECT_EQ(game_length, moves + 1);
  EXPECT_EQ(MainThread.pos.key, KeyOfFen(StartFen)) << "a multiple of four knight moves returns to the start";
  // The knights are home after each four moves, so entries 0, 4, 8 and so on all hold the key of
  // the start. A write outside its place in the list would break this pattern.
  for (uint32_t i = 0; i < game_length; i += 4) ASSERT_EQ(game_keys[i], game_keys[0]) << "entry " << i;

  // The repetition list of such a game keeps inside its 100 game slots.
  MainThread.repetition_list[GAME_REPETITION_SLOTS] = 0x5EED;
  // go builds the repetition list. Pondering keeps the search from ending before it is stopped.
  Run("go ponder");
  StopSearch();
  // The loop writes only the game slots; slot 100 is the search's own (it holds the root's key).
  uint64_t slot = MainThread.repetition_list[GAME_REPETITION_SLOTS];
  // Two values are right: the mark if the search has not written there, or the root's key if it
  // has. Anything else would be a game key that ran over the end of the game part.
  EXPECT_TRUE(slot == 0x5EEDu || slot == SideNeutralKey(MainThread.pos)) << slot;
}

// --- The repetition list ---------------------------------------------------------------------

// Keys of the game part of the repetition list, newest first, up to the zero key.
std::vector<uint64_t> RepeatedKeys() {
  // The list is filled from the highest game slot downwards, so walking down gives the newest
  // first. A zero key ends it, and slot 0 is the lower bound should that zero be lacking.
  std::vector<uint64_t> keys;
  for (int slot = GAME_REPETITION_SLOTS - 1; slot >= 0 && MainThread.repetition_list[slot]; --slot)
    keys.push_back(MainThread.repetition_list[slot]);
  return keys;
}

// Like KeyOfFen, but with the side-neutral key, the kind the repetition list holds.
uint64_t NeutralKeyOfFen(const char* fen) {
  Position pos{};
  EXPECT_TRUE(SetPosition(pos, fen)) << fen;
  return SideNeutralKey(pos);
}

TEST_F(CommandLoopTest, RepetitionListHoldsPositionsRepeatedInsideTheWindow) {
  // In the first row this position stands after the first move and again after the fifth. The
  // start position is not listed there, since it occurred once, before the pawn move.
  const char* after_e3 = "rnbqkbnr/pppppppp/8/8/8/4P3/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  const char* after_nf3 = "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1";
  struct Row {
    const char* line;
    std::vector<uint64_t> keys;
  } rows[] = {
      // The position after e3 returns after four knight moves, inside the window.
      {"position startpos moves e2e3 g8f6 g1f3 f6g8 f3g1", {NeutralKeyOfFen(after_e3)}},
      // The start position returns, but pawn moves afterwards close the window.
      {"position startpos moves g1f3 g8f6 f3g1 f6g8 e2e3 e7e6", {}},
      {"position startpos", {}},
      // The start position and the one after Nf3 both return; newest first.
      {"position startpos moves g1f3 g8f6 f3g1 f6g8 g1f3", {NeutralKeyOfFen(after_nf3), NeutralKeyOfFen(StartFen)}},
      // A fifty-move counter of 0 in the FEN does not reach back before the moves.
      {"position fen rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 0 1 moves g8f6 f3g1 f6g8 g1f3",
       {NeutralKeyOfFen(after_nf3)}},
  };
  for (const Row& row : rows) {
    Run(row.line);
    // The position command alone does not build the list; the go does. It is stopped before the
    // list is read.
    Run("go ponder");
    StopSearch();
    // Compared with order and number. In the last row the FEN's own position is entry 0 and
    // returns as entry 4, while the counter has gone from 0 to 4, so the window just reaches it.
    EXPECT_EQ(RepeatedKeys(), row.keys) << row.line;
  }
}

TEST_F(CommandLoopTest, RepetitionListWithoutPositionCommand) {
  // A leftover key in the newest slot stands for the list of an earlier search.
  MainThread.repetition_list[GAME_REPETITION_SLOTS - 1] = 123;
  Run("go ponder");
  StopSearch();
  // A zero in the newest slot makes the list empty, since reading starts there. Without it the
  // search would take 123 for a repeated position.
  EXPECT_EQ(MainThread.repetition_list[GAME_REPETITION_SLOTS - 1], 0u);
}

TEST_F(CommandLoopTest, ManyRepetitionsBeyondAHundredPliesKeepToTheGameSlots) {
  // A fifty-move counter of 120 and 120 knight moves: 117 positions repeat inside the window,
  // more than the 99 slots the game part holds.
  std::string line = "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 120 80 moves";
  const char* cycle[] = {" g1f3", " g8f6", " f3g1", " f6g8"};
  // Entries 0 to 3 are new and each entry from 4 to 120 repeats one of them, which gives the 117.
  for (int i = 0; i < 120; ++i) line += cycle[i % 4];
  Run(line);
  ASSERT_EQ(game_length, 121u);
  MainThread.repetition_list[GAME_REPETITION_SLOTS] = 0x5EED;
  Run("go ponder");
  StopSearch();
  uint64_t slot = MainThread.repetition_list[GAME_REPETITION_SLOTS];
  EXPECT_TRUE(slot == 0x5EEDu || slot == SideNeutralKey(MainThread.pos)) << "wrote into the search part";
  // The zero that ends the list needs a slot of its own, so of the 100 game slots 99 can hold
  // keys.
  EXPECT_EQ(MainThread.repetition_list[0], 0u) << "the list must end with a zero key";
  // The game has just four different positions, so 99 keys mean that each return is listed, not
  // each different position.
  EXPECT_EQ(RepeatedKeys().size(), 99u);
  // The newest slot holds the current position. When the list is too long it is the oldest
  // repetitions that are left out.
  EXPECT_EQ(MainThread.repetition_list[GAME_REPETITION_SLOTS - 1], game_keys[120]);
}

// --- go ----------------------------------------------------------------------------------------

TEST_F(CommandLoopTest, ClockValuesOfTheSideToMove) {
  struct Row {
    const char* line;
    // The first two keep their value when a go does not mention the side to move, so rows depend
    // on those before them: the third row gives Black's time with White to move and still has the
    // 2000 of the second. moves_to_go falls back to 0 with each go that lacks it.
    int32_t remaining, increment, moves_to_go;
  } rows[] = {
      {"position startpos\ngo wtime 1000 btime 2000 winc 10 binc 20", 1000, 10, 0},
      {"position startpos moves e2e4\ngo wtime 1000 btime 2000 winc 10 binc 20", 2000, 20, 0},
      {"position startpos\ngo btime 3000 binc 30 movestogo 12", 2000, 20, 12},  // nothing for White: kept
      {"position startpos\ngo movestogo 5 wtime 900", 900, 20, 5},
      {"position startpos\ngo infinite", 900, 20, 0},  // infinite leaves the clock alone
      {"position startpos\ngo btime 100 binc 1", 900, 20, 0},
      {"position startpos\ngo wtime 123456789012", 1000000000, 20, 0},  // held at about eleven days
      {"position startpos\ngo wtime -120 btime -120 winc -5", 0, 0, 0},  // below 0 counts as 0
      {"position startpos\ngo   wtime  700   winc 3", 700, 3, 0},       // any number of blanks
      {"position startpos\ngo wtime", 0, 3, 0},                          // a missing number is 0
      {"position startpos\ngo movestogo -4 wtime 50", 50, 3, 0},
  };
  for (const Row& row : rows) {
    Run(row.line);
    StopSearch();
    EXPECT_EQ(go_clock.remaining, row.remaining) << row.line;
    EXPECT_EQ(go_clock.increment, row.increment) << row.line;
    EXPECT_EQ(go_clock.moves_to_go, row.moves_to_go) << row.line;
  }
}

// Each limit has a value for "not given": 0 for depth, nodes and mate, -1 for movetime. A given
// value is kept away from it, so depth 0 and nodes 0 become 1, while movetime 0 is a real limit.
// Upper ends are held too, depth 99 at 46 and a huge node count at 2^50.
TEST_F(CommandLoopTest, GoLimits) {
  struct Row {
    const char* line;
    int32_t depth;
    uint64_t nodes;
    int32_t movetime, mate;
    // infinite is also set when nothing bounds the search, as with a bare go or with searchmoves
    // alone. use_clock is set by a clock value or by ponder.
    bool infinite, use_clock;
    std::vector<std::string> moves;  // searchmoves kept
  } rows[] = {
      {"go depth 5", 5, 0, -1, 0, false, false, {}},
      {"go depth 0", 1, 0, -1, 0, false, false, {}},
      {"go depth 99", 46, 0, -1, 0, false, false, {}},
      {"go depth -3", 1, 0, -1, 0, false, false, {}},
      {"go depth", 1, 0, -1, 0, false, false, {}},
      {"go nodes 20000", 0, 20000, -1, 0, false, false, {}},
      {"go nodes 0", 0, 1, -1, 0, false, false, {}},
      {"go nodes 99999999999999999999999", 0, uint64_t{1} << 50, -1, 0, false, false, {}},
      {"go movetime 300", 0, 0, 300, 0, false, false, {}},
      {"go movetime", 0, 0, 0, 0, false, false, {}},
      {"go movetime -5", 0, 0, 0, 0, false, false, {}},
      {"go mate 3", 0, 0, -1, 3, false, false, {}},
      {"go mate 0", 0, 0, -1, 1, false, false, {}},
      {"go infinite", 0, 0, -1, 0, true, false, {}},
      {"go", 0, 0, -1, 0, true, false, {}},
      {"go ponder", 0, 0, -1, 0, false, true, {}},
      {"go wtime 1000 btime 1000", 0, 0, -1, 0, false, true, {}},
      {"go depth 10 wtime 1000 movetime 50 nodes 7 mate 2", 10, 7, 50, 2, false, true, {}},
      {"go searchmoves e2e4 e7e5 d2d4 a1a8 e2e4 g1f3q", 0, 0, -1, 0, true, false, {"e2e4", "d2d4", "g1f3"}},
      {"go searchmoves a1a8", 0, 0, -1, 0, true, false, {}},
      {"go searchmoves b1c3 depth 3 searchmoves h2h4", 3, 0, -1, 0, false, false, {"b1c3", "h2h4"}},
  };
  for (const Row& row : rows) {
    // Sets the starting position anew, because the searchmoves of the rows are checked against the
    // legal moves of the position.
    Run(std::string("position startpos\n") + row.line);
    StopSearch();
    const SearchLimits& l = search_request.limits;
    EXPECT_EQ(l.depth, row.depth) << row.line;
    EXPECT_EQ(l.nodes, row.nodes) << row.line;
    EXPECT_EQ(l.movetime, row.movetime) << row.line;
    EXPECT_EQ(l.mate, row.mate) << row.line;
    EXPECT_EQ(l.infinite, row.infinite) << row.line;
    EXPECT_EQ(l.use_clock, row.use_clock) << row.line;
    std::vector<std::string> moves;
    for (int i = 0; i < l.search_move_count; ++i) {
      char text[5] = {};
      AppendMoveText(text, l.search_moves[i]);
      moves.push_back(text);
    }
    // Order counts. From "e2e4 e7e5 d2d4 a1a8 e2e4 g1f3q" the illegal e7e5 and a1a8 and the second
    // e2e4 drop out, and g1f3 is kept without its letter.
    EXPECT_EQ(moves, row.moves) << row.line;
  }
}

// The search moves of the last go, a promotion once for each piece it may promote to.
std::vector<std::string> SearchMoveTexts() {
  const SearchLimits& l = search_request.limits;
  std::vector<std::string> texts;
  for (int i = 0; i < l.search_move_count; ++i) {
    char text[5] = {};
    AppendMoveText(text, l.search_moves[i]);
    // Needs the position the go was given for, which is still in MainThread.pos.
    bool promotes = PawnToLastRank(MainThread.pos, l.search_moves[i]);
    for (int piece = 0; piece < 4; ++piece) {
      // Bits 0 to 3 stand for queen, rook, bishop and knight. For a7a8n and a7a8q together the
      // mask is 1 + 8 = 9, and the texts come out as a7a8q, a7a8n, whatever the order typed. A
      // move that does not promote must have a single bit, or it would be listed more than once.
      if (!((l.search_move_promotions[i] >> piece) & 1)) continue;
      std::string move = text;
      if (promotes) move += "qrbn"[piece];
      texts.push_back(move);
    }
  }
  return texts;
}

TEST_F(CommandLoopTest, SearchmovesReadEveryMoveUpToTheNextParameter) {
  // The pawn on a7 can promote on a8 and White's king has ordinary moves, so both kinds can be
  // named in one list.
  const char* promotion = "position fen 8/P7/8/8/8/8/8/k1K5 w - - 0 1\n";
  struct Row {
    std::string lines;
    std::vector<std::string> moves;
    int32_t depth;
  } rows[] = {
      {"position startpos\ngo searchmoves 0000 g1f3", {"g1f3"}, 0},
      {"position startpos\ngo searchmoves b1a3 0000 g1f3", {"b1a3", "g1f3"}, 0},
      {"position startpos\ngo searchmoves e2e4 xyz e2e5 d2d4 depth 5", {"e2e4", "d2d4"}, 5},
      {promotion + std::string("go searchmoves a7a8n"), {"a7a8n"}, 0},
      {promotion + std::string("go searchmoves a7a8B"), {"a7a8b"}, 0},
      {promotion + std::string("go searchmoves a7a8r a7a8b c1d2"), {"a7a8r", "a7a8b", "c1d2"}, 0},
      {promotion + std::string("go searchmoves a7a8n a7a8q"), {"a7a8q", "a7a8n"}, 0},
      {promotion + std::string("go searchmoves a7a8 a7a8x a7a8q"), {"a7a8q"}, 0},  // a queen, as in position
      {promotion + std::string("go searchmoves c1d2q"), {"c1d2"}, 0},               // no promotion: no letter
  };
  for (const Row& row : rows) {
    Run(row.lines);
    StopSearch();
    EXPECT_EQ(SearchMoveTexts(), row.moves) << row.lines;
    // The depth behind the moves shows where the list ended: unreadable or illegal words are
    // passed over, and the next parameter's name closes it.
    EXPECT_EQ(search_request.limits.depth, row.depth) << row.lines;
  }
}

// A go copies the options into its request. Changes made while it runs go to search_options and
// reach the next go, not the running search.
TEST_F(CommandLoopTest, ASearchKeepsTheOptionsItWasStartedWith) {
  Run("setoption name EGTBProbeLimit value 4\nsetoption name MultiPV value 2\nposition startpos\ngo ponder");
  ASSERT_NE(search_thread, nullptr);
  Run("setoption name EGTBProbeLimit value 2\nsetoption name UseEGTBInsideSearch value false\n"
      "setoption name Ponder value true");
  EXPECT_NE(search_thread, nullptr) << "these options do not end the search";
  const SearchOptions& running = search_request.options;
  // The two setoption lines before have already changed the global values to 2 and false, so 4 and
  // 1 can come only from the copy made at go.
  EXPECT_EQ(running.probe_limit, 4);
  EXPECT_EQ(running.probe_inside_search, 1);
  EXPECT_EQ(running.ponder, 0);
  EXPECT_EQ(running.multi_pv, 2);
  StopSearch();
  // The inner search probed with the values of its go ...
  EXPECT_EQ(table_use.probe_limit, 4);
  EXPECT_TRUE(table_use.inside_search);
  // ... and the next go takes the new ones.
  Run("go ponder");
  StopSearch();
  EXPECT_EQ(table_use.probe_limit, 2);
  EXPECT_FALSE(table_use.inside_search);
  EXPECT_EQ(search_request.options.ponder, 1);
}

TEST_F(CommandLoopTest, GoParametersRunToTheEndOfTheLine) {
  Run("position startpos\ngo depth 5 wtime 4000 isready");
  StopSearch();
  EXPECT_EQ(go_clock.remaining, 4000);
  // Depth and clock are read from one line in any order, and the isready behind them is an unknown
  // parameter that undoes neither.
  EXPECT_EQ(search_request.limits.depth, 5);
  EXPECT_EQ(CountLines("readyok"), 0);
  EXPECT_EQ(CountLines("info string Unknown go parameter: isready"), 1);
  // An unknown word is passed over; the parameters behind it are read.
  Run("go foo wtime 100");
  StopSearch();
  EXPECT_EQ(go_clock.remaining, 100);
  // The clock behind the unknown word was read, so the go has a limit. If reading had ended at
  // foo, the search would be infinite.
  EXPECT_FALSE(search_request.limits.infinite);
  EXPECT_EQ(CountLines("info string Unknown go parameter: foo"), 1);
  // Parameters are whole words.
  Run("go depthx 3");
  StopSearch();
  // "depthx" is not depth, so the 3 behind it belongs to nothing and is reported as a second
  // unknown word.
  EXPECT_EQ(search_request.limits.depth, 0);
  EXPECT_EQ(CountLines("info string Unknown go parameter: depthx"), 1);
  EXPECT_EQ(CountLines("info string Unknown go parameter: 3"), 1);
  Run("go\tdepth\t2");
  StopSearch();
  EXPECT_EQ(search_request.limits.depth, 2);
}

TEST_F(CommandLoopTest, PeriodTimeIsFixedAtThePeriodsFirstMove) {
  Run("position startpos");
  // 41 values are used: steps 0 to 39 for one period of forty moves, and step 40 for the first
  // move of the next.
  int32_t period_times[42];
  int32_t time = 60000;
  int step = 0;
  for (int to_go = 40; to_go >= 1; --to_go, ++step) {
    Run("go wtime " + std::to_string(time) + " movestogo " + std::to_string(to_go));
    StopSearch();
    period_times[step] = go_clock.period_time;
    time -= 700;
  }
  Run("go wtime 90000 movestogo 40");
  StopSearch();
  period_times[step] = go_clock.period_time;
  EXPECT_EQ(period_times[0], 60000 / 40);
  // Computing it afresh at each move would already give 59300 / 39 = 1520 at the second one, and
  // 32700 at the last, where one move is left.
  for (int i = 1; i < 40; ++i) EXPECT_EQ(period_times[i], 1500) << "movestogo " << 40 - i;
  EXPECT_EQ(period_times[40], 90000 / 40) << "not recomputed when the count jumped back up";
  // A go without movestogo leaves the period alone; ucinewgame starts afresh.
  Run("go wtime 1000");
  StopSearch();
  // Still the 90000 / 40 = 2250 of the last go with movestogo.
  EXPECT_EQ(go_clock.period_time, 2250);
  Run("ucinewgame\ngo wtime 1000 movestogo 10");
  StopSearch();
  // 1000 / 10. The count 10 is lower than the 40 before, so it would not by itself look like a new
  // period; the value shows that ucinewgame reset the record.
  EXPECT_EQ(go_clock.period_time, 100);
}

// No stop is sent between the gos: each has to end the search before it, with its bestmove, before
// starting its own.
TEST_F(CommandLoopTest, GoAdvancesTheGenerationAndStopsTheRunningSearch) {
  for (uint32_t i = 1; i <= 5; ++i) {
    Run("go ponder");
    // The generation goes 1, 2, 3, 0, 1: it counts modulo 4.
    EXPECT_EQ(tt_generation, i % 4);
  }
  StopSearch();
  // Every go but the last was ended by the next one, each with its own bestmove.
  int bestmoves = 0;
  std::string out = Output();
  // Moves on by one character after each find, so the same bestmove is not counted twice.
  for (size_t at = out.find("bestmove "); at != std::string::npos; at = out.find("bestmove ", at + 1)) ++bestmoves;
  EXPECT_EQ(bestmoves, 5);
}

TEST_F(CommandLoopTest, PonderWaitsForPonderhitOrStop) {
  Run("position startpos\ngo ponder");
  ASSERT_NE(search_thread, nullptr);
  EXPECT_EQ(pondering, 1u);
  // Gives a search that wrongly ignores pondering time to answer. Without the pause the check
  // below could pass just because it comes too early.
  SleepMs(150);
  EXPECT_EQ(Output().find("bestmove"), std::string::npos) << "bestmove while pondering";
  Run("ponderhit");
  EXPECT_EQ(pondering, 0u);
  // After ponderhit the search has to end by its own time limits, so it is waited for and not
  // stopped.
  ASSERT_TRUE(WaitThread(search_thread, 5000)) << "no end after ponderhit";
  EXPECT_NE(Output().find("bestmove "), std::string::npos);

  Run("go ponder");
  SleepMs(50);
  Run("stopped");  // a word that begins with stop is no stop
  EXPECT_NE(search_thread, nullptr);
  Run("stop");
  EXPECT_EQ(search_thread, nullptr);
  std::string out = Output();
  // Looks for a second bestmove behind the first, which came from the ponderhit above.
  EXPECT_NE(out.find("bestmove ", out.find("bestmove ") + 1), std::string::npos) << "stop brought no bestmove";
}

TEST_F(CommandLoopTest, StopSetsTheLimitsASecondIntoThePast) {
  Run("go ponder");
  // The clock is read on both sides of the stop, since the moment at which the loop reads it is
  // not known exactly.
  uint32_t before = NowMs();
  Run("stop");
  uint32_t after = NowMs();
  EXPECT_EQ(stop_time, max_stop_time);
  // With before 5000, the stop at 5003 and after 5010, stop_time is 4003 and the offset 3, which
  // is at most 10. The arithmetic is unsigned, so a stop_time that is too early wraps to a huge
  // offset and fails as well.
  uint32_t offset = stop_time - (before - 1000);
  EXPECT_LE(offset, after - before) << "stop_time is not a second before the stop";
  // The search has ended and answered (a stop that comes while the root clears its flags ends
  // it through stop_requested, so the thread's own flag may be clear again).
  EXPECT_EQ(search_thread, nullptr);
  EXPECT_NE(Output().find("bestmove "), std::string::npos);
  // Nothing to stop: stop is harmless.
  Run("stop");
  // A second stop finds no search thread and has to leave it that way, without waiting for
  // anything.
  EXPECT_EQ(search_thread, nullptr);
}

// The limits are set by hand, without a go, so each branch can be reached exactly. The midpoint of
// the two end times decides first: offsets 2000 and -1000 give +500, still ahead, while 1000 and
// -2000 give -500, already past.
TEST_F(CommandLoopTest, PonderhitSetsTheLimits) {
  struct Row {
    int32_t max_end_offset, soft_end_offset;  // relative to now
    bool limits_equal;                        // max_stop_time == stop_time before the ponderhit
    // "past" means stop at once, "max_end" that both limits become max_end_time, and "normal" that
    // stop_time becomes normal_stop_time while the maximum is still max_end_time.
    const char* expect;                       // "past", "max_end" or "normal"
  } rows[] = {
      {-100, -300, false, "past"},   // now beyond the midpoint
      {5000, 3000, false, "normal"},
      {5000, 3000, true, "max_end"},
      {2000, -1000, true, "max_end"},
      {1000, -2000, false, "past"},
  };
  for (const Row& row : rows) {
    uint32_t now = NowMs();
    max_end_time = now + row.max_end_offset;
    soft_end_time = now + row.soft_end_offset;
    // An offset used for neither of the end times, so the "normal" result cannot be confused with
    // another limit.
    normal_stop_time = now + 777;
    max_stop_time = 2000000000;
    // Far-off values that differ by 1 or not at all. What counts is whether they are equal, which
    // must be looked at before ponderhit overwrites them.
    stop_time = row.limits_equal ? 2000000000 : 1999999999;
    pondering = 1;
    Run("ponderhit");
    EXPECT_EQ(pondering, 0u);
    if (std::string(row.expect) == "past") {
      EXPECT_EQ(stop_time, max_stop_time);
      // Both limits lie a second before the ponderhit, as after a stop. Up to 100 ms are allowed
      // for the time between the command and this check.
      EXPECT_LE(NowMs() - 1000 - stop_time, 100u) << row.max_end_offset << " " << row.soft_end_offset;
    } else {
      EXPECT_EQ(max_stop_time, max_end_time.load()) << row.max_end_offset << " " << row.soft_end_offset;
      uint32_t expected = std::string(row.expect) == "max_end" ? max_end_time.load() : normal_stop_time.load();
      EXPECT_EQ(stop_time, expected) << row.max_end_offset << " " << row.soft_end_offset;
    }
  }
}

// --- ucinewgame ---------------------------------------------------------------------------------

TEST_F(CommandLoopTest, NewGameResets) {
  Run("position startpos moves e2e4\ngo btime 3000 binc 7 movestogo 30");
  // The search writes to the tables marked below, so it has to end first.
  StopSearch();
  MainThread.killers[3][0] = ToMove(SQ_B1, SQ_C1);
  QuietHistory[0][1][20] = 55;
  PawnHashTable[17] = 99;
  // Stored under the position after e2e4, which is on the board now. The board goes back to the
  // start with ucinewgame, so this position is rebuilt below to probe for the entry.
  TTStore(-10, 10, 1, 0, 3, MainThread.pos, 0);
  const uint32_t generation = tt_generation;
  Run("ucinewgame");
  EXPECT_EQ(MainThread.pos.key, KeyOfFen(StartFen));
  // No position is in the game list after ucinewgame, whereas "position startpos" gives a length
  // of 1.
  EXPECT_EQ(game_length, 0u);
  // With the record at 0, the next go with movestogo opens a new period.
  EXPECT_EQ(period_record, 0);
  EXPECT_EQ(MainThread.killers[3][0], 0);
  EXPECT_EQ(QuietHistory[0][1][20], 0);
  EXPECT_EQ(PawnHashTable[17], 0u);
  TTProbeResult r{};
  Position e4{};
  SetPosition(e4, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(TTProbe(0, e4, r, 0), 0);
  // Kept: the clock values, the generation and the options.
  EXPECT_EQ(go_clock.remaining, 3000);
  EXPECT_EQ(go_clock.increment, 7);
  // Kept, although the entries are gone. Clear Hash differs here and sets it back to 0.
  EXPECT_EQ(tt_generation, generation);
}

// --- perft ---------------------------------------------------------------------------------------

TEST_F(CommandLoopTest, PerftReportsTheLeafCount) {
  Run("position startpos\nperft 3");
  // 8902 is the known number of leaf positions three plies from the start.
  EXPECT_NE(Output().find("Nodes searched: 8902"), std::string::npos) << Output();
  Run("perft");  // no number: depth 1
  EXPECT_NE(Output().find("Nodes searched: 20"), std::string::npos);
  // A large depth is capped; on a stalemate every depth has no leaf.
  Run("position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\nperft 99");
  // Black is in stalemate, so there is no move to follow and the count is 0 at once, even with 99
  // asked for. A position with moves could not be used to try such a depth.
  EXPECT_NE(Output().find("Nodes searched: 0"), std::string::npos);
}

TEST_F(CommandLoopTest, EvalReportsTheGamePosition) {
  Run("position startpos moves e2e4\neval");
  // Just the label is looked for, since the number depends on the evaluation in use and changes
  // with its values.
  EXPECT_NE(Output().find("Final evaluation: "), std::string::npos) << Output();
}

}  // namespace
