// Runs the engine's start-up routine once before every test, so all tables exist.
#include <gtest/gtest.h>

#include "uci/startup.h"

namespace {

struct EngineEnvironment : ::testing::Environment {
  void SetUp() override { InitEngine(); }
};

const auto* const engine_environment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace
