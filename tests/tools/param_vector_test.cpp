// The tuning scripts against the engine: the layout they read and the vector they generate.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eval/kingsafety.h"
#include "eval/params.h"
#include "temp_dir.h"
#include "tools/run_command.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the newline, so "a" and "a\n" both give the single line "a"; callers that care
  // about the last newline must compare the whole text too.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Both texts line by line; names the first line that differs.
void ExpectSameLines(const std::string& expected, const std::string& actual, const char* what) {
  std::vector<std::string> want = Lines(expected), got = Lines(actual);
  // Only the lines both texts have are compared here, so a difference is reported by its line
  // before any difference in length. The ASSERT leaves this helper only, not the test that called
  // it.
  for (size_t i = 0; i < want.size() && i < got.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << what << ", line " << i + 1;
  // Reached only when the shorter text agrees with the start of the longer one.
  ASSERT_EQ(got.size(), want.size()) << what << ": number of lines";
  EXPECT_EQ(actual, expected) << what;  // line ends and the last newline
}

const std::string SOURCE = QUARN_SOURCE_DIR;

// The layout as the engine compiled it, in the lines param_layout.py prints.
std::string EngineLayout() {
  // Forms come first, then blocks, then constants. The comparison is line by line, so this order
  // and the single spaces between fields are part of what is checked.
  std::string text;
  for (const ParamFormInfo& form : ParamForms) text += "form " + std::string(form.name) + " " + form.description + "\n";
  for (const ParamBlockInfo& b : ParamLayout) {
    // The block's form is used as an index into ParamForms, so the enum and that table must keep
    // the same order.
    text += "block " + std::string(b.name) + " " + std::to_string(b.offset) + " " + std::to_string(b.words) + " " +
            ParamForms[static_cast<int>(b.form)].name + " " + b.meaning + "\n";
  }
  const struct {
    const char* name;
    int value;
  } constants[] = {
      {"PARAM_VECTOR_SIZE", PARAM_VECTOR_SIZE},
      {"PAWN_PAIR_OFFSET", PAWN_PAIR_OFFSET},
      {"PAWN_PAIR_CODES", PAWN_PAIR_CODES},
      {"PIECE_PAWN_OFFSET", PIECE_PAWN_OFFSET},
      {"PIECE_PAWN_TABLE_WORDS", PIECE_PAWN_TABLE_WORDS},
      {"KNIGHT_BISHOP_OFFSET", KNIGHT_BISHOP_OFFSET},
      {"KNIGHT_BISHOP_WORDS", KNIGHT_BISHOP_WORDS},
      {"KING_ENEMY_PAWN", KING_ENEMY_PAWN},
      {"KING_OWN_PAWN", KING_OWN_PAWN},
      {"BISHOP_OWN_PAWN", BISHOP_OWN_PAWN},
      {"BISHOP_ENEMY_PAWN", BISHOP_ENEMY_PAWN},
      {"ROOK_ENEMY_PAWN", ROOK_ENEMY_PAWN},
      {"ROOK_OWN_PAWN", ROOK_OWN_PAWN},
      {"QUEEN_ENEMY_PAWN", QUEEN_ENEMY_PAWN},
      {"QUEEN_OWN_PAWN", QUEEN_OWN_PAWN},
  };
  // Constants are printed in the order of the list above; adding, dropping or moving one on one
  // side only makes the comparison fail.
  for (const auto& c : constants) text += "constant " + std::string(c.name) + " " + std::to_string(c.value) + "\n";
  return text;
}

TEST(ParamVectorScripts, ScriptsReadTheEnginesLayout) {
  // The single quotes keep a source path with spaces in it as one shell argument.
  CommandOutput python = RunCommand("python3 '" + SOURCE + "/tools/tuning/param_layout.py'");
  ASSERT_EQ(python.status, 0) << "param_layout.py failed (is python3 installed?)\n" << python.text;
  ExpectSameLines(EngineLayout(), python.text, "layout read by tools/tuning/param_layout.py against the engine's");
}

TEST(ParamVectorScripts, GeneratorRemakesTheBuiltInVector) {
  CommandOutput python = RunCommand("python3 '" + SOURCE + "/tools/tuning/gen_param_vector.py' --tables '" + SOURCE +
                             "/tools/tuning/learned_tables.txt'");
  ASSERT_EQ(python.status, 0) << "gen_param_vector.py failed (is python3 installed?)\n" << python.text;
  // Binary mode keeps the line ends as they are stored, so they take part in the comparison.
  std::ifstream file(SOURCE + "/src/eval/param_vector.cpp", std::ios::binary);
  ASSERT_TRUE(file) << "src/eval/param_vector.cpp";
  std::stringstream checked_in;
  checked_in << file.rdbuf();
  ExpectSameLines(checked_in.str(), python.text,
                  "gen_param_vector.py from learned_tables.txt against src/eval/param_vector.cpp");
}

// The formula tests load these words (tests/eval/eval_fixtures.h, WithListedValues).
TEST(ParamVectorScripts, GeneratorRemakesTheListedWords) {
  // This mode takes no tables file: the words come from the script's own run and must equal the
  // checked-in list.
  CommandOutput python = RunCommand("python3 '" + SOURCE + "/tools/tuning/gen_param_vector.py' --listed-words");
  ASSERT_EQ(python.status, 0) << "gen_param_vector.py --listed-words failed (is python3 installed?)\n" << python.text;
  std::ifstream file(SOURCE + "/tests/eval/listed_words.inc", std::ios::binary);
  ASSERT_TRUE(file) << "tests/eval/listed_words.inc";
  std::stringstream checked_in;
  checked_in << file.rdbuf();
  ExpectSameLines(checked_in.str(), python.text, "gen_param_vector.py --listed-words against tests/eval/listed_words.inc");
}

// The numbers of the attacker-scale table in a kingsafety.cpp text, comments left out.
std::vector<int> ScaleTableIn(const std::string& text) {
  std::vector<int> values;
  size_t begin = text.find("AttackerScaleTable[ATTACKER_SCALE_ENTRIES] = {");
  // An absent table gives an empty list, which cannot equal the engine's entries, so a renamed
  // declaration fails the test.
  if (begin == std::string::npos) return values;
  size_t end = text.find("};", begin);
  // 46 is the length of the text searched for above, up to and including its opening brace; the
  // two must change together.
  std::istringstream in(text.substr(begin + 46, end - begin - 46));
  for (std::string line; std::getline(in, line);) {
    // Without a "//" find returns npos and substr keeps the whole line.
    line = line.substr(0, line.find("//"));
    // Commas become blanks so that >> can read on: "3, 5," turns into "3  5 " and yields 3 and 5.
    for (char& c : line)
      if (c == ',') c = ' ';
    std::istringstream numbers(line);
    for (int v; numbers >> v;) values.push_back(v);
  }
  return values;
}

TEST(ParamVectorScripts, ScaleGeneratorKeepsOrChangesTheTable) {
  const std::string generator = "python3 '" + SOURCE + "/tools/tuning/gen_attacker_scale.py' --print";
  std::ifstream file(SOURCE + "/src/eval/kingsafety.cpp", std::ios::binary);
  ASSERT_TRUE(file) << "src/eval/kingsafety.cpp";
  std::stringstream checked_in;
  checked_in << file.rdbuf();
  // With no --scale argument the generator has to print the source file back byte for byte.
  CommandOutput same = RunCommand(generator);
  ASSERT_EQ(same.status, 0) << same.text;
  EXPECT_EQ(same.text, checked_in.str()) << "without learned entries the source must stay as it is";
  // Checks the parser against the compiled table as well, so the last comparison below can rely on
  // it.
  EXPECT_EQ(ScaleTableIn(checked_in.str()),
            std::vector<int>(AttackerScaleTable, AttackerScaleTable + ATTACKER_SCALE_ENTRIES));

  TempDir folder("quarn_scale");
  ASSERT_FALSE(folder.path.empty());
  const std::string learned = folder.path + "/learned_scale.txt";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // generator reads it. Each entry line starts with index and new value: if entry 20 were 50, its
  // line would begin "20 53". Entry 20 stands before entry 0, so the input is not in index order.
  std::ofstream(learned) << "# attacker scale\n20 " << AttackerScaleTable[20] + 3 << " (34)\n0 4 (9)\n";
  CommandOutput changed = RunCommand(generator + " --scale '" + learned + "'");
  ASSERT_EQ(changed.status, 0) << changed.text;
  // Starts from the compiled table and changes just the two learned entries, so a change to any
  // other entry fails too.
  std::vector<int> expected(AttackerScaleTable, AttackerScaleTable + ATTACKER_SCALE_ENTRIES);
  expected[20] += 3;
  expected[0] = 4;
  EXPECT_EQ(ScaleTableIn(changed.text), expected);
}

}  // namespace
