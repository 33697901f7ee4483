// Shared terms of the in-place tables: values that many cells of like geometry have in common.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Each free cell's value is its own value plus the values of the shared terms it belongs to
// (for example "king two files away from an own pawn one rank ahead of it", common to every
// cell with that geometry). A cell read in few positions then takes what its like cells show
// instead of staying at zero. The tuner pulls both kinds of values toward zero.
struct SharedTerms {
  int count = 0;                  // number of shared terms
  std::vector<uint32_t> start;    // cell c belongs to terms[start[c] .. start[c + 1])
  std::vector<uint32_t> terms;
  std::vector<std::string> names;  // one per term, for reports

  int TermsOf(int cell) const { return static_cast<int>(start[cell + 1] - start[cell]); }
};

// No shared terms: every cell stands alone.
SharedTerms NoSharedTerms(int cells);

// Terms by geometry, for the cells marked free (cell index = pair - FIRST_TABLE_PAIR):
// - piece against pawn, per table: the file distance and signed rank distance of the pawn from
//   the piece; the same, cut to two files and two ranks, for each rank of the pawn; for the
//   bishop tables, whether pawn and bishop stand on squares of one colour, per pawn rank;
// - knight against bishop: their file distance and signed rank distance;
// - pawn pairs: the file and rank distance of the two pawns; the same, cut to two, for each rank
//   of the more advanced pawn.
// Cells of impossible configurations, and pawn-pair codes that no position reads (a pair is read
// under the smaller code of it and its mirror image), belong to no term.
SharedTerms GeometryTerms(const std::vector<bool>& free_cell);

// Pawn-pair codes that some position reads: the code of a pair is the smaller of its own and
// its mirror image's.
bool PawnPairCodeReadable(int code);
// Cells no position reads: a pawn-pair code that is not readable, a piece-pawn or knight-bishop
// cell with the piece on its pawn's or bishop's square.
bool ImpossibleCell(int cell);
