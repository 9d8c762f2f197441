// The configuration record the build generated for the program: its identity, its security
// switches, and a grant table that holds exactly the nine default command sets, each key with
// one grant for local documents of window "main".

#include "configuracion_generada.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "configuracion.hpp"

namespace {

// Returned by reference, so the address check in ShellConfigurationCarriesTheRecord looks at the
// generated table itself and not at a copy.
const configuracion_generada::Registro& registro() { return configuracion_generada::REGISTRO; }

TEST(Registro, Identity) {
  EXPECT_EQ(registro().identificador, "my.velmora.brightdock");
  EXPECT_EQ(registro().nombre_producto, "BrightDock");
  EXPECT_EQ(registro().version, "1.1.0");
  // The text must also split into numbers: "1.1.0" has to give 1, 1 and 0, with both trailing text
  // fields empty.
  EXPECT_EQ(shell::parse_semver(registro().version), (shell::SemVer{1, 1, 0, "", ""}));
  EXPECT_EQ(registro().nombre_paquete, "brightdock-desktop");
  // An ASSERT, because the next line indexes element 0 and must not run on an empty list.
  ASSERT_EQ(registro().autores.size(), 1U);
  EXPECT_EQ(registro().autores[0], "Velmora");
  EXPECT_EQ(registro().descripcion, "Envoltorio de escritorio de Velmora BrightDock");
  // Gathered into a vector so that one comparison covers the count, the order and the spelling of
  // the paths.
  const std::vector<std::string_view> icons(registro().iconos.begin(), registro().iconos.end());
  EXPECT_EQ(icons, (std::vector<std::string_view>{"icons/32x32.png", "icons/128x128.png",
                                                  "icons/128x128@2x.png", "icons/icon.ico"}));
}

TEST(Registro, Security) {
  EXPECT_EQ(registro().politica_de_contenido,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "script-src 'self'");
  EXPECT_TRUE(registro().extender_politica_local);
  EXPECT_TRUE(registro().congelar_prototipo);
  EXPECT_FALSE(registro().objeto_global_de_comandos);
}

TEST(Registro, ShellConfigurationCarriesTheRecord) {
  const shell::Config config = configuracion::construir();
  EXPECT_EQ(config.identifier, "my.velmora.brightdock");
  EXPECT_EQ(config.product_name, "BrightDock");
  EXPECT_EQ(config.version, "1.1.0");
  EXPECT_TRUE(config.freeze_prototype);
  // Compares addresses, not contents: the configuration has to refer to the generated table, and
  // an equal copy would fail here.
  EXPECT_EQ(config.grants.data(), registro().permisos.data());
  EXPECT_EQ(shell::find_config_problem(config), std::nullopt);
  // 4096 bytes is what 32 by 32 pixels take at four bytes each (32 * 32 * 4).
  EXPECT_EQ(config.default_icon.rgba.size(), 4096U);
  EXPECT_NE(config.assets.resolve("/index.html"), nullptr);
}

// The keys of the nine default sets, read from the shell's vocabulary.
std::set<std::string> default_keys() {
  // If the file cannot be opened, parse() gets no input and throws, so the test fails instead of
  // comparing with an empty set.
  std::ifstream in(BRIGHTDOCK_VOCABULARY);
  const auto vocabulary = nlohmann::json::parse(in);
  std::set<std::string> keys;
  for (const char* group :
       {"path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"}) {
    // at() throws on a missing name, so a group that disappears from the vocabulary is an error
    // and not a smaller set.
    for (const auto& command : vocabulary.at("core").at(group).at("default")) {
      // Group "window" and command "title" give "window:title", the form the grant table uses for
      // its keys.
      keys.insert(std::string(group) + ":" + command.get<std::string>());
    }
  }
  return keys;
}

TEST(GrantTable, HoldsTheNineDefaultSetsEachWithOneLocalGrantForMain) {
  std::set<std::string> keys;
  for (const shell::GrantEntry& entry : registro().permisos) {
    // insert() reports false for a key already seen; the set comparison below could not show a
    // repeated entry.
    EXPECT_TRUE(keys.insert(std::string(entry.key)).second) << "twice: " << entry.key;
    ASSERT_EQ(entry.grants.size(), 1U) << entry.key;
    const shell::Grant& grant = entry.grants[0];
    ASSERT_EQ(grant.windows.size(), 1U) << entry.key;
    EXPECT_EQ(grant.windows[0], "main") << entry.key;
    EXPECT_TRUE(grant.webviews.empty()) << entry.key;
    EXPECT_EQ(grant.content.kind, shell::GrantContent::Kind::local) << entry.key;
  }
  EXPECT_EQ(keys, default_keys());
  // Pins the size as well: if the table and the vocabulary gained or lost the same command, the
  // comparison above would still hold.
  EXPECT_EQ(keys.size(), 92U);
  for (const char* refused : {"window:set_title", "window:close", "window:set_size",
                              "webview:set_webview_size", "notification:notify"}) {
    EXPECT_FALSE(keys.contains(refused)) << refused;
  }
}

TEST(GrantTable, LocalMainMayQueryTheTitleRemoteDocumentsNothing) {
  const shell::Caller local{"main", "main", true, "brightdock://localhost/"};
  const shell::Caller remote{"main", "main", false, "https://app.brightdock.example/"};
  EXPECT_TRUE(shell::is_allowed(registro().permisos, "window:title", local));
  EXPECT_TRUE(shell::is_allowed(registro().permisos, "window:internal_toggle_maximize", local));
  EXPECT_FALSE(shell::is_allowed(registro().permisos, "window:set_title", local));
  EXPECT_FALSE(shell::is_allowed(registro().permisos, "notification:notify", local));
  // Goes through the whole table, so a grant that let the remote caller in under any one key would
  // show up by name.
  for (const shell::GrantEntry& entry : registro().permisos) {
    EXPECT_FALSE(shell::is_allowed(registro().permisos, entry.key, remote)) << entry.key;
  }
}

}  // namespace
