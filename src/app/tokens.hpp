// The commands about the token that gives the platform access: status and
// disconnect-server. Neither reads the key: they ask WHM only.
#pragma once

#include "app/run_state.hpp"
#include "flags/flags.hpp"

namespace app {

flags::Command statusCmd(RunState& state);
flags::Command disconnectServerCmd(RunState& state);

}  // namespace app
