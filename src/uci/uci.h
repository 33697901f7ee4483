// The UCI command loop and the state it keeps for the search.
#pragma once
#include <atomic>
#include <cstdint>

#include "board/types.h"

struct ThreadHandle;

// Every read asks for at most READ_BUFFER_BYTES - 1 bytes, so that a terminating NUL fits.
constexpr uint32_t READ_BUFFER_BYTES = 16384;
// The shortest move token with its separator is five bytes, so one read holds fewer than
// 3,300 moves; the key list has room for all of them and the set-up position.
constexpr uint32_t GAME_KEYS_CAPACITY = 4200;
// Slots 0..99 of the repetition list hold the game's repeated positions, newest in slot 99.
constexpr uint32_t GAME_REPETITION_SLOTS = 100;

// Clock values of the last go (milliseconds; remaining time and increment of the side to move).
extern int32_t remaining_time;
extern int32_t increment;
extern int32_t moves_to_go;
extern int32_t period_time;
// movestogo of the go that began the current time-control period; 0 when none.
extern int32_t period_record;
// The search runs on the opponent's time; cleared by ponderhit and by the next go.
extern std::atomic<uint32_t> pondering;

// Limits of the last go beyond the clock; a field the go did not give holds its "none" value.
struct SearchLimits {
  int32_t depth = 0;       // last iteration to complete (1..46), 0 none
  uint64_t nodes = 0;      // stop once this many nodes are searched, 0 none
  int32_t movetime = -1;   // milliseconds to think, -1 none
  int32_t mate = 0;        // stop once a mate in at most this many moves is found, 0 none
  bool infinite = false;   // bestmove only after stop (or ponderhit and the end of the search)
  bool use_clock = true;   // remaining_time, increment and moves_to_go bound the search
  int32_t search_move_count = 0;  // searchmoves: the legal moves given, 0 for all
  Move search_moves[MAX_MOVES] = {};
};
extern SearchLimits search_limits;

// Options.
extern uint32_t ponder_enabled;
// The most that one command may ask for. The engine keeps these values; the fuzz targets lower
// them so that every input runs in a moment.
struct CommandBounds {
  int32_t perft_depth = 10;
  int32_t bench_depth = 46;
  uint32_t hash_mb = 16384;
  uint32_t threads = 60;
};
extern CommandBounds command_bounds;

// Lines the search reports (MultiPV); the best one is played.
extern uint32_t multi_pv;
constexpr uint32_t MAX_MULTI_PV = 256;
// Milliseconds kept back from every time budget for the GUI's and the link's delays.
extern int32_t move_overhead;
constexpr int32_t DEFAULT_MOVE_OVERHEAD = 10;
constexpr int32_t MAX_MOVE_OVERHEAD = 5000;
extern uint32_t use_egtb_inside_search;
extern int32_t egtb_probe_limit;
// The last non-empty SyzygyPath value, NUL-terminated.
extern char syzygy_path[READ_BUFFER_BYTES];

// side_neutral_key of every position of the game as last sent by position: [0] the set-up
// position, [game_length - 1] the current one.
extern uint64_t game_keys[GAME_KEYS_CAPACITY];
extern uint32_t game_length;

// The root-search thread, or null.
extern ThreadHandle* search_thread;

// Input read but not yet executed: complete lines run as they arrive, and an unfinished last
// line waits at the front of the buffer for the read that brings its rest.
struct InputAssembly {
  char buffer[READ_BUFFER_BYTES];
  uint32_t held;  // bytes of the unfinished line at the front of buffer
  bool skipping;  // inside a line longer than the buffer: dropped up to its end
};
// How long an unfinished line waits for its rest before it runs as it stands.
constexpr int UNFINISHED_LINE_WAIT_MS = 50;

// Reads standard input and executes every command; ends the process with exit code 0 on quit
// and at the end of input.
void CommandLoop();
// Takes count bytes just read into in.buffer + in.held and executes every complete line; a line
// that fills the whole buffer without ending is skipped. False once quit has been read.
bool TakeInput(InputAssembly& in, uint32_t count);
// Executes the held unfinished line as it stands (no rest is coming). False on quit.
bool FlushInput(InputAssembly& in);
// Applies the read rules to count bytes just read into buffer (which has room for one more):
// puts a NUL behind them, replacing a final CR or LF. Returns the text length.
uint32_t TerminateRead(char* buffer, uint32_t count);
// Executes every command in text[0 .. length), line by line; text[length] must be writable.
// False when quit was read (the commands behind it are not executed).
bool ExecuteCommands(char* text, uint32_t length);
// Ends a running search and joins its thread; returns at once when none is recorded.
void StopSearch();
// Ends any search and puts the clock values, the stored search limits and every option but Hash
// and Threads back to their start-up values (for drivers that run many sessions in one process).
void ResetFrontEnd();
// Move number of the game position, as its FEN would give it.
uint32_t GameFullmoveNumber();
