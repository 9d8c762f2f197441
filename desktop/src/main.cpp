// The program's entry point: start-up in a fixed order on the main thread, then the window
// shell's event loop for the rest of the process's life.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ajustes.hpp"
#include "configuracion.hpp"
#include "guion.hpp"
#include "huella.hpp"
#include "navegacion.hpp"
#include "shell/app.hpp"
#include "shell/desktop_notifications.hpp"
#include "shell/window.hpp"
#include "url/url.hpp"

namespace {

// Start-up failures are fatal: the message, ": ", the underlying error, then abort.
[[noreturn]] void fallar(std::string_view mensaje, std::string_view error) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(mensaje.size()), mensaje.data(),
               static_cast<int>(error.size()), error.data());
  std::fflush(stderr);
  std::abort();
}

// The start-up hook: the main window on the application address, with the page script and the
// navigation hook, whose only state is a copy of the application handle.
std::optional<shell::Error> crear_ventana_principal(shell::Application& app, url::Url direccion,
                                                    std::string guion) {
  shell::AppHandle manija = app.handle();
  return shell::WebviewWindowBuilder(app, "main", std::move(direccion))
      .title(std::string(ajustes::NOMBRE_VISIBLE))
      .inner_size(1280, 832)
      .min_inner_size(960, 600)
      .resizable(true)
      .center()
      .initialization_script(std::move(guion))
      .on_navigation([manija = std::move(manija)](const url::Url& destino) {
        return navegacion::decidir_navegacion(destino, manija);
      })
      .stays_in_window(navegacion::queda_en_ventana)
      .application_hosts({ajustes::HOSTS_PERMITIDOS.begin(), ajustes::HOSTS_PERMITIDOS.end()})
      .build();
}

}  // namespace

int main() {
  const std::string datos = huella::recolectar().dump();
  std::string guion = guion::producir(datos, ajustes::ESQUEMA_AVISOS);

  auto direccion = url::parse(ajustes::URL_APP);
  if (!direccion) fallar("URL_APP debe ser una URL valida", url::name(direccion.error()));

  shell::AppBuilder app;
  app.notification_service(std::make_shared<shell::DesktopNotifications>());
  app.setup([direccion = std::move(*direccion),
             guion = std::move(guion)](shell::Application& aplicacion) mutable {
    return crear_ventana_principal(aplicacion, std::move(direccion), std::move(guion));
  });
  const shell::Error error = app.run(configuracion::construir);
  fallar("error arrancando el envoltorio de BrightDock", error);
}
