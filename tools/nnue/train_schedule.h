// The learning rate by optimiser step: a linear warm-up, then cosine decay, step decay or a
// constant rate.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

namespace nnue {

enum class ScheduleKind { COSINE, STEP, CONSTANT };

struct ScheduleOptions {
  ScheduleKind kind = ScheduleKind::COSINE;
  double lr = 1e-3;
  int64_t warmup_steps = 100;  // the rate climbs linearly to lr over these first steps
  double final_factor = 0.02;  // cosine: the rate falls to lr * final_factor at the last step
  int step_epochs = 3;         // step: the rate is multiplied by gamma every step_epochs epochs
  double gamma = 0.3;
};

inline double LearningRate(const ScheduleOptions& o, int64_t step, int64_t steps_per_epoch, int epochs) {
  const double warm = o.warmup_steps > 0 && step < o.warmup_steps ? double(step + 1) / double(o.warmup_steps) : 1.0;
  switch (o.kind) {
    case ScheduleKind::COSINE: {
      const int64_t total = steps_per_epoch * epochs;
      const int64_t span = total - o.warmup_steps;
      const double progress = span > 1 && step > o.warmup_steps ? double(step - o.warmup_steps) / double(span - 1) : 0.0;
      const double x = progress > 1.0 ? 1.0 : progress;
      const double low = o.lr * o.final_factor;
      return warm * (low + 0.5 * (o.lr - low) * (1.0 + std::cos(M_PI * x)));
    }
    case ScheduleKind::STEP: {
      const int64_t epoch = steps_per_epoch > 0 ? step / steps_per_epoch : 0;
      return warm * o.lr * std::pow(o.gamma, double(epoch / (o.step_epochs > 0 ? o.step_epochs : 1)));
    }
    case ScheduleKind::CONSTANT:
      break;
  }
  return warm * o.lr;
}

inline const char* ScheduleName(ScheduleKind k) {
  return k == ScheduleKind::COSINE ? "cosine" : k == ScheduleKind::STEP ? "step" : "constant";
}

inline bool ParseSchedule(const std::string& name, ScheduleKind& k) {
  if (name == "cosine") k = ScheduleKind::COSINE;
  else if (name == "step") k = ScheduleKind::STEP;
  else if (name == "constant") k = ScheduleKind::CONSTANT;
  else return false;
  return true;
}

}  // namespace nnue
