// Example sessions of the README and the docs: how they are marked, read and compared with what the
// engine writes.
//
// A session is a fenced block whose opening fence reads ```uci-session. Each line is either
//   > TEXT   a line sent to the engine, or
//   < TEXT   a line the engine answers;
// blank lines are allowed, anything else is an error. On an answer line the word "..." stands for
// any words (none included), and "< ..." alone for any number of whole lines. The figures that
// depend on the machine are never compared: the values after time, nodes, nps, "(ms):" and
// "Nodes/second:", and "hashfull N", which appears only after a second of search. A search ended
// by stop (go infinite, go ponder, a bare go) is compared without its depth and seldepth values;
// one on a clock (wtime, btime, winc, binc, movetime) by its keywords alone, since the depth it
// reaches and so its moves depend on the machine's speed; so is every search after those two
// kinds until a ucinewgame (or Clear Hash) empties the tables they filled. The text
// /path/to/syzygy stands for the test tables in ../shared/syzygy.
#pragma once
#include <string>
#include <vector>

// How strictly the lines after a search command are compared.
enum class SessionMatch { EXACT, STOPPED, TIMED };

struct SessionLine {
  bool input;        // > (sent) or < (answered)
  std::string text;  // without the marker and the blank after it
  int line_number;   // in its file
};

struct DocSession {
  std::string file;  // as given to ReadSessions
  int line_number;   // of the opening fence
  std::vector<SessionLine> lines;
  std::string error;  // a line that is neither sent nor answered; "" when the block is sound
};

// Every session in the Markdown text of file, in order.
std::vector<DocSession> ReadSessions(const std::string& file, const std::string& text);

// How the answers are compared at a point of the session. A go sets the match for its answers;
// isready, stop and ponderhit keep it; any other command goes back to EXACT. A search on a clock
// or ended by stop leaves tables that depend on the machine, so every later search counts as
// TIMED until ucinewgame or Clear Hash empties them.
struct SessionState {
  SessionMatch match = SessionMatch::EXACT;
  bool tables_depend_on_machine = false;
};
// The state after input was sent.
void Advance(SessionState& state, const std::string& input);

// True when the answer line matches the example line under the given match.
bool LineMatches(const std::string& example, const std::string& answer, SessionMatch match);

// True when the answers match the example lines as a whole, "..." lines included.
bool LinesMatch(const std::vector<std::string>& examples, const std::vector<std::string>& answers,
                SessionMatch match);
