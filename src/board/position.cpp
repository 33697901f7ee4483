// The hash keys, the FEN reader and writer, the colour flip, and the from-scratch computations of the derived fields.
#include "board/position.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "board/attacks.h"
#include "eval/params.h"

uint64_t PieceKeys[12][64];
uint64_t SideKey;

const int32_t MaterialWeights[12] = {2916, 26244, 1, 3, 9, 27, 81, 243, 729, 1458, 0, 0};
const int32_t PhaseWeight[8] = {0, 0, 3, 3, 5, 10, 100, 0};

const char StartFen[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

namespace {

// The key generator: a 32-bit linear congruential generator whose draws are bits 16-30.
struct KeyGenerator {
  uint32_t state = 1678579445u;
  uint64_t Draw() {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
  }
  // Five 15-bit draws; the first keeps only its low four bits, at the top.
  uint64_t KeyRandom() {
    uint64_t k = Draw();
    k = (k << 15) ^ Draw();
    k = (k << 15) ^ Draw();
    k = (k << 15) ^ Draw();
    k = (k << 15) ^ Draw();
    return k;
  }
};

constexpr Bitboard RANK_1_AND_8 = 0x8181818181818181ULL;

// Piece code of a FEN placement letter, 0 for anything else.
uint8_t PieceOfLetter(char c) {
  switch (c) {
    case 'P': return PieceCode(PAWN, 0);
    case 'N': return PieceCode(KNIGHT, 0);
    case 'B': return PieceCode(BISHOP, 0);
    case 'R': return PieceCode(ROOK, 0);
    case 'Q': return PieceCode(QUEEN, 0);
    case 'K': return PieceCode(KING, 0);
    case 'p': return PieceCode(PAWN, 1);
    case 'n': return PieceCode(KNIGHT, 1);
    case 'b': return PieceCode(BISHOP, 1);
    case 'r': return PieceCode(ROOK, 1);
    case 'q': return PieceCode(QUEEN, 1);
    case 'k': return PieceCode(KING, 1);
    default: return 0;
  }
}

char LetterOfPiece(uint8_t code) {
  static const char letters[] = " PNBRQK";
  char c = letters[PieceKind(code)];
  return ColourOf(code) ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Is square attacked by a piece of colour `by`? Walks the rays on the board bytes, so it
// works before the slider tables exist (the start position is set up before they are built).
bool AttackedOnBoard(const Position& pos, int square, int by) {
  const uint8_t own = by ? BLACK_BIT : WHITE_BIT;
  // A pawn of `by` attacks square from the squares a pawn of the other colour on square would attack.
  if (PawnAttacks[by ? 1 : 0][square] & pos.piece_set[PieceIndex(PAWN, by)]) return true;
  if (KnightAttacks[square] & pos.piece_set[PieceIndex(KNIGHT, by)]) return true;
  if (KingAttacks[square] & pos.piece_set[PieceIndex(KING, by)]) return true;
  static const int rank_steps[8] = {1, -1, 0, 0, 1, -1, 1, -1};
  static const int file_steps[8] = {0, 0, 1, -1, 1, 1, -1, -1};
  for (int d = 0; d < 8; ++d) {
    const int line_kind = d < 4 ? ROOK : BISHOP;
    int file = FileOf(square) + file_steps[d];
    int rank = RankOf(square) + rank_steps[d];
    while (file >= 0 && file < 8 && rank >= 0 && rank < 8) {
      uint8_t code = pos.board[SquareAt(file, rank)];
      if (code) {
        if ((code & own) && (PieceKind(code) == line_kind || PieceKind(code) == QUEEN)) return true;
        break;
      }
      file += file_steps[d];
      rank += rank_steps[d];
    }
  }
  return false;
}

// Computes every derived field from board, side, castling, ep_square and fifty, in the
// reader's order: sums, keys, king squares, bitboards and phase, material index.
void ComputeDerivedFields(Position& pos) {
  pos.psq_mg = static_cast<int16_t>(ComputePsqMg(pos));
  pos.psq_eg = static_cast<int16_t>(ComputePsqEg(pos));
  pos.key = ComputeKey(pos);
  pos.pawn_key = ComputePawnKey(pos);
  pos.king_square[0] = pos.king_square[1] = NO_SQUARE;
  for (int s = 63; s >= 0; --s) {
    if (pos.board[s] == PieceCode(KING, 0)) pos.king_square[0] = static_cast<uint8_t>(s);
    if (pos.board[s] == PieceCode(KING, 1)) pos.king_square[1] = static_cast<uint8_t>(s);
  }
  ComputeBitboards(pos);
  pos.material_index = ComputeMaterialIndex(pos);
}

// File of the king of colour on its first rank, or -1 when it stands elsewhere.
int HomeRankKingFile(const Position& pos, int colour) {
  const int rank = colour ? 7 : 0;
  for (int f = 0; f < 8; ++f)
    if (pos.board[SquareAt(f, rank)] == PieceCode(KING, colour)) return f;
  return -1;
}

// File of the outermost rook of colour on the a-side or h-side of its king on the first rank,
// or -1 if there is none.
int OutermostRookFile(const Position& pos, int colour, bool a_side, int king_file) {
  const int rank = colour ? 7 : 0;
  const int step = a_side ? 1 : -1;
  for (int f = a_side ? 0 : 7; f != king_file; f += step)
    if (pos.board[SquareAt(f, rank)] == PieceCode(ROOK, colour)) return f;
  return -1;
}

// Sets the castling rights from the castling field text[0..length): K, Q, k and q name the
// outermost rook on that side of the king, a file letter (upper case for White) the rook on
// that file. False, with the letter in *bad, for a letter that names no rook of a king on its
// first rank, or a character that is no right at all.
bool ReadCastlingRights(Position& p, const char* text, size_t length, char* bad) {
  p.castling = 0;
  p.castle_file_letters = 0;
  for (uint8_t& square : p.castle_rook) square = NO_SQUARE;
  if (length == 1 && text[0] == '-') return true;
  for (size_t i = 0; i < length; ++i) {
    const char ch = text[i];
    *bad = ch;
    const int colour = ch >= 'a' && ch <= 'z' ? 1 : 0;
    const char upper = colour ? static_cast<char>(ch - ('a' - 'A')) : ch;
    if (upper != 'K' && upper != 'Q' && (upper < 'A' || upper > 'H')) return false;
    const int king_file = HomeRankKingFile(p, colour);
    if (king_file < 0) return false;
    const int rank = colour ? 7 : 0;
    int rook_file = -1;
    const bool file_letter = upper != 'K' && upper != 'Q';
    if (!file_letter) {
      rook_file = OutermostRookFile(p, colour, upper == 'Q', king_file);
    } else if (p.board[SquareAt(upper - 'A', rank)] == PieceCode(ROOK, colour)) {
      rook_file = upper - 'A';
    }
    if (rook_file < 0) return false;
    const int right = CastleRightIndex(colour, rook_file < king_file);
    p.castling |= 1 << right;
    p.castle_rook[right] = static_cast<uint8_t>(SquareAt(rook_file, rank));
    if (file_letter)
      p.castle_file_letters |= static_cast<uint8_t>(1 << right);
    else
      p.castle_file_letters &= static_cast<uint8_t>(~(1 << right));
  }
  return true;
}

// Can the opponent's last move have been a double push over square?
bool PlausibleEnPassant(const Position& pos, int square) {
  if (pos.side == WHITE) {
    // A black pawn went from rank 7 over square (rank 6) to rank 5.
    if (RankOf(square) != 5 || pos.board[square - 1] != PieceCode(PAWN, 1)) return false;
    return !pos.board[square] && !pos.board[square + 1];
  }
  // A white pawn went from rank 2 over square (rank 3) to rank 4.
  if (RankOf(square) != 2 || pos.board[square + 1] != PieceCode(PAWN, 0)) return false;
  return !pos.board[square] && !pos.board[square - 1];
}

// FEN fields are separated by any run of blanks: GUIs and hand-typed text differ in spacing.
bool IsFenBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Writes the reason a text is no position into *error (when the caller asked for one); false.
[[gnu::format(printf, 2, 3)]] bool Reject(FenError* error, const char* format, ...) {
  if (error) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error->text, sizeof error->text, format, args);
    va_end(args);
  }
  return false;
}

// A character of the text for a message: itself when printable, else a question mark.
char Shown(char c) { return c > ' ' && c < 127 ? c : '?'; }
// How much of a field a message quotes.
int ShownLength(size_t length) { return length < 8 ? static_cast<int>(length) : 8; }

const char* const COLOUR_NAMES[2] = {"white", "black"};

}  // namespace

void GenerateKeys() {
  KeyGenerator rng;
  for (int colour = 0; colour < 2; ++colour)
    for (int kind = PAWN; kind <= KING; ++kind)
      for (int s = 0; s < 64; ++s) PieceKeys[PieceIndex(kind, colour)][s] = rng.KeyRandom();
  // A pawn on its promotion rank hashes as the queen it becomes.
  for (int f = 0; f < 8; ++f) {
    PieceKeys[WHITE_PAWN][8 * f + 7] = PieceKeys[WHITE_QUEEN][8 * f + 7];
    PieceKeys[BLACK_PAWN][8 * f] = PieceKeys[BLACK_QUEEN][8 * f];
  }
  SideKey = rng.KeyRandom();
}

bool SetPosition(Position& pos, const char* text, FenError* error) {
  Position p;
  std::memset(&p, 0, sizeof p);

  // The fields: placement, side to move, castling, en passant, fifty-move counter, move number.
  constexpr int MOST_FIELDS = 6;
  const char* field[MOST_FIELDS] = {};
  size_t field_length[MOST_FIELDS] = {};
  int fields = 0;
  for (const char* c = text;;) {
    while (IsFenBlank(*c)) ++c;
    if (!*c) break;
    const char* start = c;
    while (*c && !IsFenBlank(*c)) ++c;
    if (fields < MOST_FIELDS) {
      field[fields] = start;
      field_length[fields] = static_cast<size_t>(c - start);
    }
    ++fields;
  }
  if (fields == 0) return Reject(error, "empty");
  if (fields == 1) return Reject(error, "no side to move");
  if (fields > MOST_FIELDS) return Reject(error, "%d fields, at most %d", fields, MOST_FIELDS);

  // Placement, in FEN order a8..h8, a7..h1: eight ranks of eight squares each.
  int rank = 7, file = 0;
  for (size_t i = 0; i < field_length[0]; ++i) {
    const char ch = field[0][i];
    if (ch == '/') {
      if (file != 8) return Reject(error, "rank %d has %d squares", rank + 1, file);
      if (--rank < 0) return Reject(error, "more than 8 ranks");
      file = 0;
      continue;
    }
    if (ch >= '1' && ch <= '8') {
      file += ch - '0';
    } else if (uint8_t code = PieceOfLetter(ch)) {
      if (file < 8) p.board[SquareAt(file, rank)] = code;
      ++file;
    } else {
      return Reject(error, "'%c' in the placement", Shown(ch));
    }
    if (file > 8) return Reject(error, "rank %d has more than 8 squares", rank + 1);
  }
  if (rank > 0) return Reject(error, "%d ranks, not 8", 8 - rank);
  if (file != 8) return Reject(error, "rank 1 has %d squares", file);

  if (field_length[1] != 1 || (field[1][0] != 'w' && field[1][0] != 'b'))
    return Reject(error, "side to move '%.*s' is neither w nor b", ShownLength(field_length[1]), field[1]);
  p.side = field[1][0] == 'b' ? BLACK : WHITE;

  // Both kings, exactly once each; no pawn on the first or last rank.
  for (int s = 0; s < 64; ++s)
    if (p.board[s]) p.piece_set[PieceIndexOf(p.board[s])] |= SquareBit(s);
  for (int colour = 0; colour < 2; ++colour) {
    const int kings = static_cast<int>(PopCount(p.piece_set[PieceIndex(KING, colour)]));
    if (kings == 0) return Reject(error, "no %s king", COLOUR_NAMES[colour]);
    if (kings > 1) return Reject(error, "%d %s kings", kings, COLOUR_NAMES[colour]);
  }
  if (Bitboard edge_pawns = (p.piece_set[WHITE_PAWN] | p.piece_set[BLACK_PAWN]) & RANK_1_AND_8) {
    const int s = LowestSquare(edge_pawns);
    return Reject(error, "pawn on %c%d", 'a' + FileOf(s), RankOf(s) + 1);
  }
  // No more pieces than a game can produce: every piece beyond one queen and two rooks,
  // bishops or knights needs a pawn that promoted. Richer placements (twenty queens) could
  // give more moves than a move list holds.
  for (int colour = 0; colour < 2; ++colour) {
    auto count = [&](int kind) { return static_cast<int>(PopCount(p.piece_set[PieceIndex(kind, colour)])); };
    auto beyond = [](int n, int usual) { return n > usual ? n - usual : 0; };
    const int promoted = beyond(count(QUEEN), 1) + beyond(count(ROOK), 2) + beyond(count(BISHOP), 2) +
                         beyond(count(KNIGHT), 2);
    if (count(PAWN) + promoted > 8) return Reject(error, "more %s pieces than promotions can give", COLOUR_NAMES[colour]);
  }
  // The side to move may not be able to take the enemy king.
  const int them = 2 - p.side;  // colour index of the side not to move
  if (AttackedOnBoard(p, LowestSquare(p.piece_set[PieceIndex(KING, them)]), 1 - them))
    return Reject(error, "the side not to move is in check");

  // Castling, read once the placement is known: its letters name rooks. A missing field reads as "-".
  char bad = 0;
  if (!ReadCastlingRights(p, fields > 2 ? field[2] : "-", fields > 2 ? field_length[2] : 1, &bad))
    return Reject(error, "castling right '%c' names no rook", Shown(bad));

  p.ep_square = NO_SQUARE;
  if (fields > 3 && !(field_length[3] == 1 && field[3][0] == '-')) {
    const char* e = field[3];
    if (field_length[3] != 2 || e[0] < 'a' || e[0] > 'h' || e[1] < '1' || e[1] > '8')
      return Reject(error, "en-passant field '%.*s' is no square", ShownLength(field_length[3]), e);
    const int square = SquareAt(e[0] - 'a', e[1] - '1');
    if (!PlausibleEnPassant(p, square)) return Reject(error, "no double push can have passed %c%c", e[0], e[1]);
    p.ep_square = static_cast<uint8_t>(square);
  }

  // The counter's leading digits; the full-move number that follows is not kept.
  uint8_t fifty = 0;
  for (const char* c = fields > 4 ? field[4] : ""; *c >= '0' && *c <= '9'; ++c)
    fifty = static_cast<uint8_t>(fifty * 10 + (*c - '0'));
  p.fifty = fifty;
  ComputeDerivedFields(p);
  pos = p;
  return true;
}

uint64_t ComputeKey(const Position& pos) {
  uint64_t key = pos.side == BLACK ? SideKey : 0;
  for (int s = 0; s < 64; ++s)
    if (pos.board[s]) key ^= PieceKeys[PieceIndexOf(pos.board[s])][s];
  if (pos.ep_square != NO_SQUARE) key ^= EnPassantKey(FileOf(pos.ep_square));
  return key ^ CastleKeys[pos.castling & 15];
}

uint64_t ComputePawnKey(const Position& pos) {
  uint64_t key = 0;
  for (int s = 0; s < 64; ++s)
    if (pos.board[s] && PieceKind(pos.board[s]) == PAWN) key ^= PieceKeys[PieceIndexOf(pos.board[s])][s];
  return key;
}

int32_t ComputePsqMg(const Position& pos) {
  int32_t sum = 0;
  for (int s = 0; s < 64; ++s)
    if (pos.board[s]) sum += PieceSquareTable[PieceIndexOf(pos.board[s])][s].mg;
  return pos.side == BLACK ? -sum : sum;
}

int32_t ComputePsqEg(const Position& pos) {
  int32_t sum = 0;
  for (int s = 0; s < 64; ++s)
    if (pos.board[s]) sum += PieceSquareTable[PieceIndexOf(pos.board[s])][s].eg;
  return pos.side == BLACK ? -sum : sum;
}

int32_t ComputeBitboards(Position& pos) {
  for (Bitboard& b : pos.piece_set) b = 0;
  for (int s = 0; s < 64; ++s)
    if (pos.board[s]) pos.piece_set[PieceIndexOf(pos.board[s])] |= SquareBit(s);
  for (int colour = 0; colour < 2; ++colour) {
    Bitboard all = 0;
    for (int kind = PAWN; kind <= KING; ++kind) all |= pos.piece_set[PieceIndex(kind, colour)];
    pos.colour_set[colour] = all;
  }
  pos.phase = ComputePhase(pos);
  return pos.phase;
}

int32_t ComputePhase(const Position& pos) {
  const Bitboard* ps = pos.piece_set;
  return static_cast<int32_t>(10 * PopCount(ps[WHITE_QUEEN] | ps[BLACK_QUEEN]) +
                              5 * PopCount(ps[WHITE_ROOK] | ps[BLACK_ROOK]) +
                              3 * PopCount(ps[WHITE_BISHOP] | ps[BLACK_BISHOP] | ps[WHITE_KNIGHT] | ps[BLACK_KNIGHT]));
}

int32_t ComputeMaterialIndex(const Position& pos) {
  int32_t index = 0;
  for (int piece = 0; piece < 12; ++piece)
    index += MaterialWeights[piece] * static_cast<int32_t>(PopCount(pos.piece_set[piece]));
  return index;
}

bool FlipPosition(const Position& in, Position& out) {
  Position p;
  std::memset(&p, 0, sizeof p);
  for (int s = 0; s < 64; ++s)
    if (uint8_t code = in.board[s]) p.board[s ^ 7] = PieceCode(PieceKind(code), 1 - ColourOf(code));
  p.side = static_cast<uint8_t>(3 - in.side);
  p.castling = ((in.castling & 3) << 2) | ((in.castling >> 2) & 3);
  for (int right = 0; right < 4; ++right) {
    const int rook = in.castle_rook[right ^ 2];  // the same wing of the other colour
    p.castle_rook[right] = static_cast<uint8_t>(rook == NO_SQUARE ? NO_SQUARE : rook ^ 7);
  }
  p.castle_file_letters = static_cast<uint8_t>(((in.castle_file_letters & 3) << 2) | ((in.castle_file_letters >> 2) & 3));
  p.ep_square = in.ep_square == NO_SQUARE ? NO_SQUARE : static_cast<uint8_t>(in.ep_square ^ 7);
  p.fifty = in.fifty;
  p.null_move_flag = in.null_move_flag;
  ComputeDerivedFields(p);
  out = p;
  return true;
}

void PositionToFen(const Position& pos, char* out, size_t cap) {
  char fen[128];
  size_t n = 0;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      uint8_t code = pos.board[SquareAt(file, rank)];
      if (!code) {
        ++empty;
        continue;
      }
      if (empty) fen[n++] = static_cast<char>('0' + empty);
      empty = 0;
      fen[n++] = LetterOfPiece(code);
    }
    if (empty) fen[n++] = static_cast<char>('0' + empty);
    if (rank) fen[n++] = '/';
  }
  fen[n++] = ' ';
  fen[n++] = pos.side == BLACK ? 'b' : 'w';
  fen[n++] = ' ';
  if (!(pos.castling & 15)) fen[n++] = '-';
  // White's h-side, White's a-side, then Black's: "KQkq" or "HAha".
  for (const int right : {1, 0, 3, 2}) {
    if (!(pos.castling & (1 << right))) continue;
    const int colour = right >> 1, rook_file = FileOf(pos.castle_rook[right]);
    const bool a_side = (right & 1) == 0;
    const bool outermost = OutermostRookFile(pos, colour, a_side, FileOf(pos.king_square[colour])) == rook_file;
    char letter = !(pos.castle_file_letters & (1 << right)) && outermost ? (a_side ? 'Q' : 'K')
                                                                         : static_cast<char>('A' + rook_file);
    if (colour) letter = static_cast<char>(letter + ('a' - 'A'));
    fen[n++] = letter;
  }
  fen[n++] = ' ';
  if (pos.ep_square < 64) {
    fen[n++] = static_cast<char>('a' + FileOf(pos.ep_square));
    fen[n++] = static_cast<char>('1' + RankOf(pos.ep_square));
  } else {
    fen[n++] = '-';
  }
  fen[n++] = ' ';
  int fifty = pos.fifty;
  if (fifty >= 100) fen[n++] = static_cast<char>('0' + fifty / 100);
  if (fifty >= 10) fen[n++] = static_cast<char>('0' + fifty / 10 % 10);
  fen[n++] = static_cast<char>('0' + fifty % 10);
  fen[n++] = ' ';
  fen[n++] = '1';
  fen[n] = '\0';
  if (cap == 0) return;
  size_t copy = n < cap - 1 ? n : cap - 1;
  std::memcpy(out, fen, copy);
  out[copy] = '\0';
}
