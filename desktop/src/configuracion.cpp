/*
 * Gathers the generated registry, the settings and the resources into the one configuration the
 * shell takes. main hands construir itself to app.run, which is given the function and not a
 * finished configuration.
 */
#include "configuracion.hpp"

#include "ajustes.hpp"
#include "configuracion_generada.hpp"
#include "recursos.hpp"

namespace configuracion {

// Designated initialisers must follow the order in which shell::Config declares its fields.
shell::Config construir() {
  const configuracion_generada::Registro& registro = configuracion_generada::REGISTRO;
  return shell::Config{
      .identifier = std::string(registro.identificador),
      .product_name = std::string(registro.nombre_producto),
      .version = std::string(registro.version),
      .assets = recursos::tabla(),
      .content_security_policy = std::string(registro.politica_de_contenido),
      .extend_local_policy = registro.extender_politica_local,
      .freeze_prototype = registro.congelar_prototipo,
      .fake_capture_devices = ajustes::DISPOSITIVOS_DE_CAPTURA_FALSOS,
      .grants = registro.permisos,
      .default_icon = {recursos::icono_rgba, recursos::icono_ancho, recursos::icono_alto},
  };
}

}  // namespace configuracion
