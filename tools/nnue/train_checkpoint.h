// The trainer's state between runs: the network, the optimiser's moments, the step and epoch
// counters and where the run stands in its shuffled data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "nnue/float_network.h"

namespace nnue {

struct TrainerState {
  FloatNetwork net;
  std::vector<float> adam_m, adam_v;  // the optimiser's first and second moments, per parameter
  int64_t step = 0;                   // optimiser steps taken
  int64_t positions = 0;              // positions drawn from the shuffled stream of the data
  int32_t epoch = 0;                  // epochs completed
  uint64_t data_count = 0;            // the training set it ran on
  uint64_t data_fingerprint = 0;
  std::string settings;  // the options that shape the run, as text, so a resumed run can tell a change
};

// The file holds native floats (a checkpoint is for the machine that wrote it) and the net's
// shape, which a resumed run must share; it is written beside and renamed, so a stop during the
// write leaves the previous checkpoint whole.
bool SaveCheckpoint(const std::string& path, const TrainerState& state, std::string& error);
bool LoadCheckpoint(const std::string& path, TrainerState& state, std::string& error);

}  // namespace nnue
