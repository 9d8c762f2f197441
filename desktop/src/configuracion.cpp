#include "configuracion.hpp"

#include "ajustes.hpp"

namespace configuracion {

shell::Config construir() {
  return shell::Config{
      .identifier = "my.velmora.brightdock",
      .product_name = "BrightDock",
      .version = std::string(ajustes::VERSION),
  };
}

}  // namespace configuracion
