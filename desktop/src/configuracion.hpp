#pragma once

#include "shell/config.hpp"

namespace configuracion {

// The build-time configuration the shell runs with.
[[nodiscard]] shell::Config construir();

}  // namespace configuracion
