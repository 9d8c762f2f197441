#include "configuracion.hpp"

#include "ajustes.hpp"
#include "recursos.hpp"

namespace configuracion {

shell::Config construir() {
  return shell::Config{
      .identifier = "my.velmora.brightdock",
      .product_name = "BrightDock",
      .version = std::string(ajustes::VERSION),
      .assets = recursos::tabla(),
      .content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; "
                                 "img-src 'self' data:; script-src 'self'",
      .default_icon = {recursos::icono_rgba, recursos::icono_ancho, recursos::icono_alto},
  };
}

}  // namespace configuracion
