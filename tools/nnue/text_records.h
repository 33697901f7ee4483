// Training records from the text lines of the tuning pipeline's self-play files,
// "<fen> [result] score" with the result 1.0 / 0.5 / 0.0 and the score in centipawns, both from
// White's view.
#pragma once
#include <string>

#include "nnue/packed_position.h"

namespace nnue {

// The board, side to move and counters of a FEN (placement, side, castling, en passant and the
// optional move counters) into p; the result and score are left alone. Chess960 castling
// letters (files instead of KQkq) set the Chess960 flag.
bool PackFen(const std::string& fen, PackedPosition& p, std::string& error);

enum class TextRecordStatus { OK, NO_SCORE, ERROR };

// One line into p. NO_SCORE: a line without the score (the result-only form of the files),
// which the network's data cannot use.
TextRecordStatus ParseTextRecord(const std::string& line, PackedPosition& p, std::string& error);

}  // namespace nnue
