// The layout of the parameter vector as constants and a table, built from eval/param_layout.def.
#pragma once

// How a block's words are laid out.
enum class ParamForm {
#define PARAM_FORM(name, description) name,
#include "eval/param_layout.def"
#undef PARAM_FORM
};

struct ParamFormInfo {
  const char* name;
  const char* description;
};

inline constexpr ParamFormInfo ParamForms[] = {
#define PARAM_FORM(name, description) {#name, description},
#include "eval/param_layout.def"
#undef PARAM_FORM
};

// The blocks of the vector, in vector order.
enum class ParamBlock {
#define PARAM_BLOCK(name, offset, words, form, meaning) name,
#include "eval/param_layout.def"
#undef PARAM_BLOCK
};

struct ParamBlockInfo {
  const char* name;
  int offset;  // first word
  int words;
  ParamForm form;
  const char* meaning;
};

inline constexpr ParamBlockInfo ParamLayout[] = {
#define PARAM_BLOCK(name, offset, words, form, meaning) {#name, offset, words, ParamForm::form, meaning},
#include "eval/param_layout.def"
#undef PARAM_BLOCK
};

constexpr int PARAM_BLOCKS = sizeof ParamLayout / sizeof ParamLayout[0];
constexpr int PARAM_FORMS = sizeof ParamForms / sizeof ParamForms[0];
constexpr int PARAM_VECTOR_SIZE = 31656;

constexpr const ParamBlockInfo& LayoutBlock(ParamBlock block) { return ParamLayout[static_cast<int>(block)]; }

// The blocks follow each other without gap or overlap and end with the vector.
constexpr bool LayoutTilesVector() {
  int next = 0;
  for (const ParamBlockInfo& block : ParamLayout) {
    if (block.offset != next || block.words <= 0) return false;
    if (block.form == ParamForm::SPLIT_PAIRS && block.words % 2) return false;
    if (block.form == ParamForm::TABLE_PAIRS && (block.words % 2 || block.offset % 2)) return false;
    next = block.offset + block.words;
  }
  return next == PARAM_VECTOR_SIZE;
}
static_assert(LayoutTilesVector(), "the blocks of param_layout.def must tile the vector");

// The in-place tables: pawn pairs, the eight piece-pawn tables, knight-bishop, one run of pairs.
constexpr int PAWN_PAIR_OFFSET = LayoutBlock(ParamBlock::PAWN_PAIR).offset;
constexpr int PAWN_PAIR_CODES = LayoutBlock(ParamBlock::PAWN_PAIR).words / 2;
constexpr int PIECE_PAWN_OFFSET = LayoutBlock(ParamBlock::KING_ENEMY_PAWN).offset;
constexpr int PIECE_PAWN_TABLE_WORDS = 48 * 32 * 2;  // normalised pawn index x normalised piece square
constexpr int PIECE_PAWN_TABLES = 8;
constexpr int KNIGHT_BISHOP_OFFSET = LayoutBlock(ParamBlock::KNIGHT_BISHOP).offset;
constexpr int KNIGHT_BISHOP_WORDS = 64 * 32 * 2;  // enemy bishop square x normalised knight square

// Every block between the pawn pairs and knight-bishop is one piece-pawn table.
constexpr bool PiecePawnBlocksAreTables() {
  int tables = 0;
  for (const ParamBlockInfo& block : ParamLayout)
    if (block.offset >= PIECE_PAWN_OFFSET && block.offset < KNIGHT_BISHOP_OFFSET) {
      if (block.form != ParamForm::TABLE_PAIRS || block.words != PIECE_PAWN_TABLE_WORDS) return false;
      ++tables;
    }
  return tables == PIECE_PAWN_TABLES;
}
static_assert(PAWN_PAIR_OFFSET + 2 * PAWN_PAIR_CODES == PIECE_PAWN_OFFSET);
static_assert(PiecePawnBlocksAreTables());
static_assert(LayoutBlock(ParamBlock::KNIGHT_BISHOP).words == KNIGHT_BISHOP_WORDS);

// The piece-pawn table of a block, counted from the first.
constexpr int PiecePawnTableOf(ParamBlock block) {
  return (LayoutBlock(block).offset - PIECE_PAWN_OFFSET) / PIECE_PAWN_TABLE_WORDS;
}
