#pragma once

// What the shell runs in a document at its start, before any script of the page. Each concern
// adds its part; the parts are joined into one user script per world and set of frames, so that
// a document compiles and runs one script of the shell's where it would run one per concern.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

enum class Frames { top, all };

// A script's text before and after its __APPLICATION_ORIGIN__, joined by the check of a
// document's origin against `hosts` (scripts/application_origin.js: isApplicationOrigin), the
// hosts going into it as an array literal.
[[nodiscard]] std::string with_application_origin(std::string_view before, std::string_view after,
                                                  const std::vector<std::string>& hosts);

class DocumentStart {
 public:
  // A part for the page's own world. In the top frame the parts for every frame run first, then
  // those for the top frame only; each set in the order added.
  void add(Frames frames, std::string_view source);

  // A part for the isolated world `world`, in the documents whose address matches none of
  // `blocked`: patterns `scheme://host/path` as the engine reads them, where `*` in the host or
  // the path stands for any text.
  void add_isolated(Frames frames, std::string_view source, std::string world,
                    std::vector<std::string> blocked = {});

  // Adds the joined scripts to `content`, the page world's first; what was added is then gone.
  void install(WebKitUserContentManager* content);

  // The parts as one script: each on lines of its own, ended, so that a part that ends in a line
  // comment or without a semicolon runs as it would alone, up to what it throws.
  [[nodiscard]] static std::string joined(const std::vector<std::string_view>& parts);

 private:
  struct Script {
    std::string world;  // empty: the page's own
    Frames frames;
    std::vector<std::string> blocked;
    std::vector<std::string> parts;
  };
  Script& script_for(std::string world, Frames frames, std::vector<std::string> blocked);

  std::vector<Script> scripts_;
};

}  // namespace shell::detail
