// Reading example sessions out of Markdown and comparing engine answers with them.
#include "e2e/doc_sessions.h"

#include <cctype>
#include <sstream>

namespace {

const char FENCE[] = "```";
const char SESSION_FENCE[] = "```uci-session";
// As a word this stands for any run of words in a line, none included; as a whole example line it
// stands for any run of lines.
const char ANY[] = "...";

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A loose test: after an optional sign, any mix of digits, '.', '%' and ',' passes, so "12.5%" and
// "+31" count and a lone "-" does not. "..." passes too, which is why Compared tests for ANY
// before it drops numbers.
bool IsNumber(const std::string& word) {
  size_t i = word[0] == '-' || word[0] == '+' ? 1 : 0;
  if (i >= word.size()) return false;
  for (; i < word.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(word[i])) && word[i] != '.' && word[i] != '%' && word[i] != ',')
      return false;
  return true;
}

// A move in coordinate notation (e2e4, e7e8q) or the null move.
bool IsMove(const std::string& word) {
  if (word == "0000") return true;
  if (word.size() != 4 && word.size() != 5) return false;
  auto file = [](char c) { return c >= 'a' && c <= 'h'; };
  auto rank = [](char c) { return c >= '1' && c <= '8'; };
  if (!file(word[0]) || !rank(word[1]) || !file(word[2]) || !rank(word[3])) return false;
  return word.size() == 4 || std::string("qrbn").find(word[4]) != std::string::npos;
}

// Words whose value depends on the machine: the value behind them is not compared.
bool MachineFigure(const std::string& word, SessionMatch match) {
  if (word == "time" || word == "nodes" || word == "nps" || word == "(ms):" || word == "Nodes/second:") return true;
  // A search that is not EXACT may end at another depth, so only then are the depth figures free.
  return match != SessionMatch::EXACT && (word == "depth" || word == "seldepth");
}

// The words that are compared: "hashfull N" left out; under TIMED only the keywords, without
// numbers, moves and the bound marks a clock can leave on the last line.
std::vector<std::string> Compared(const std::string& text, SessionMatch match) {
  std::vector<std::string> words = Words(text), kept;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "hashfull" && i + 1 < words.size() && IsNumber(words[i + 1])) {
      ++i;
      continue;
    }
    // Under TIMED, "info depth 12 score cp 31 pv e2e4 e7e5" shrinks to "info depth score cp pv".
    if (match == SessionMatch::TIMED && word != ANY &&
        (IsNumber(word) || IsMove(word) || word == "lowerbound" || word == "upperbound"))
      continue;
    kept.push_back(word);
  }
  return kept;
}

// Matches example words from e on against answer words from a on; both lists must run out
// together. A free value needs a number on both sides, so "nodes 1200" matches "nodes 1345" but
// not "nodes many".
bool WordsMatch(const std::vector<std::string>& example, size_t e, const std::vector<std::string>& answer, size_t a,
                SessionMatch match) {
  if (e == example.size()) return a == answer.size();
  if (example[e] == ANY) {
    // Tries each length of the run, from zero words to all that remain. The bound includes
    // answer.size() so that a "..." at the end can match nothing.
    for (size_t skip = a; skip <= answer.size(); ++skip)
      if (WordsMatch(example, e + 1, answer, skip, match)) return true;
    return false;
  }
  if (a == answer.size()) return false;
  const bool free_value = e > 0 && MachineFigure(example[e - 1], match) && IsNumber(example[e]) && IsNumber(answer[a]);
  if (!free_value && example[e] != answer[a]) return false;
  return WordsMatch(example, e + 1, answer, a + 1, match);
}

// The same backtracking as WordsMatch, one level up. Only a line that is "..." alone skips lines;
// "info ..." still has to match one answer line.
bool LinesFrom(const std::vector<std::string>& examples, size_t e, const std::vector<std::string>& answers, size_t a,
               SessionMatch match) {
  if (e == examples.size()) return a == answers.size();
  if (examples[e] == ANY) {
    for (size_t skip = a; skip <= answers.size(); ++skip)
      if (LinesFrom(examples, e + 1, answers, skip, match)) return true;
    return false;
  }
  return a < answers.size() && LineMatches(examples[e], answers[a], match) &&
         LinesFrom(examples, e + 1, answers, a + 1, match);
}

}  // namespace

std::vector<DocSession> ReadSessions(const std::string& file, const std::string& text) {
  std::vector<DocSession> sessions;
  std::istringstream in(text);
  std::string line;
  // Points into sessions. It stays valid because push_back runs only while no session is open, so
  // the vector cannot reallocate under it.
  DocSession* open = nullptr;
  bool other_block = false;
  for (int number = 1; std::getline(in, line); ++number) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    const size_t indent = line.find_first_not_of(' ');
    const std::string trimmed = indent == std::string::npos ? "" : line.substr(indent);
    // A fence that closes a block has no words after its backticks.
    const bool closing = trimmed.size() >= 3 && trimmed.find_first_not_of('`') == std::string::npos;
    if (open) {
      if (closing) {
        open = nullptr;
      } else if (trimmed.empty()) {
      } else if ((trimmed[0] == '>' || trimmed[0] == '<') && (trimmed.size() == 1 || trimmed[1] == ' ')) {
        // "> go depth 5" is stored as sent text "go depth 5". A bare ">" is an empty line:
        // trailing blanks are already stripped, so "> " arrives here as ">".
        open->lines.push_back({trimmed[0] == '>', trimmed.size() > 2 ? trimmed.substr(2) : "", number});
      } else if (open->error.empty()) {
        // Only the first bad line of a block is reported; later lines are still collected.
        open->error = "line " + std::to_string(number) + " is neither \"> sent\" nor \"< answered\": " + line;
      }
      continue;
    }
    if (other_block) {
      // Until the other block closes, its lines are skipped, so a session fence quoted inside it
      // opens nothing.
      other_block = !closing;
    } else if (trimmed.rfind(FENCE, 0) != 0) {
      continue;
    } else if (trimmed == SESSION_FENCE) {
      sessions.push_back({file, number, {}, ""});
      open = &sessions.back();
    } else {
      other_block = true;
    }
  }
  if (open && open->error.empty()) open->error = "the block is not closed";
  return sessions;
}

// Sets how strictly the answers after this input are compared. Inputs must be passed in session
// order, since an earlier search affects later ones.
void Advance(SessionState& state, const std::string& input) {
  const std::vector<std::string> words = Words(input);
  if (words.empty()) return;
  const std::string& command = words[0];
  // These leave the mode alone: the bestmove that follows "stop" is still judged by the mode of
  // its "go".
  if (command == "isready" || command == "stop" || command == "ponderhit") return;
  if (command == "ucinewgame" || (command == "setoption" && input.find("name Clear Hash") != std::string::npos))
    state.tables_depend_on_machine = false;
  if (command != "go") {
    state.match = SessionMatch::EXACT;
    return;
  }
  bool clock = false, until_stop = false, limited = false;
  for (const std::string& word : words) {
    clock = clock || word == "wtime" || word == "btime" || word == "winc" || word == "binc" || word == "movetime";
    until_stop = until_stop || word == "ponder" || word == "infinite";
    limited = limited || word == "depth" || word == "nodes" || word == "mate";
  }
  // The flag is read here before this search sets it below. After "go infinite" (STOPPED), a "go
  // depth 8" is therefore TIMED, until ucinewgame or Clear Hash resets the flag and it is EXACT
  // again. A clock word outranks "ponder", and a plain "go" is STOPPED.
  if (clock || state.tables_depend_on_machine)
    state.match = SessionMatch::TIMED;
  else
    state.match = limited && !until_stop ? SessionMatch::EXACT : SessionMatch::STOPPED;
  if (state.match != SessionMatch::EXACT) state.tables_depend_on_machine = true;
}

// Both sides go through the same filter, so an example may leave out "hashfull N" even when the
// answer has it.
bool LineMatches(const std::string& example, const std::string& answer, SessionMatch match) {
  return WordsMatch(Compared(example, match), 0, Compared(answer, match), 0, match);
}

bool LinesMatch(const std::vector<std::string>& examples, const std::vector<std::string>& answers,
                SessionMatch match) {
  return LinesFrom(examples, 0, answers, 0, match);
}
