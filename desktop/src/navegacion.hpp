#pragma once

// The navigation hook: decides, by the URL alone, whether a navigation of the main window goes
// ahead (true) or is cancelled (false), and what else happens on the way.

#include "shell/app_handle.hpp"
#include "url/url.hpp"

namespace navegacion {

// In this order:
// 1. the notification scheme: shown as a notification, cancelled;
// 2. http(s) on one of the allowed hosts: allowed;
// 3. http(s) on a host ending in the local host suffix: allowed;
// 4. any other http(s): opened in the default browser, cancelled;
// 5. the local scheme and about: allowed;
// 6. anything else: cancelled, nothing opened.
// Steps 2, 3, 5 and 6 compare short strings and allocate nothing.
[[nodiscard]] bool decidir_navegacion(const url::Url& destino, const shell::AppHandle& app);

// The application's own documents: http(s) on one of the allowed hosts. Only they may ask the
// user for the camera, the microphone, the screen, the location or the clipboard.
[[nodiscard]] bool es_de_la_aplicacion(const url::Url& destino) noexcept;

// The window's own addresses (steps 2, 3 and the local scheme of 5): what may load in it, and so
// what it may show again after its web process ended.
[[nodiscard]] bool queda_en_ventana(const url::Url& destino) noexcept;

}  // namespace navegacion
