// The image group: documents make images from pixels or encoded bytes and read them back.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <utility>

#include "bridge/commands/command.hpp"

namespace shell::detail {

namespace {

using nlohmann::json;

// Stores the image under a fresh id and answers with that id. The image stays in memory until
// resources:close erases it.
CommandResult keep(CommandState& state, Image image) {
  const std::int64_t id = state.new_id();
  state.images[id] = std::move(image);
  return json(id);
}

// The image of a file or of encoded bytes, or the decoder's error.
CommandResult decode(CommandState& state, std::string_view command, const json& args) {
  GErrorSlot error;
  Owned<GdkPixbuf> loaded;
  if (command == "from_path") {
    loaded = adopt(gdk_pixbuf_new_from_file(text_arg(args, "path").c_str(), error.out()));
  } else {
    // The bytes arrive as a JSON array of numbers.
    const auto bytes = args.at("bytes").get<std::vector<unsigned char>>();
    const auto loader = adopt(gdk_pixbuf_loader_new());
    if (gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), error.out()) &&
        gdk_pixbuf_loader_close(loader.get(), error.out())) {
      // The loader owns the pixbuf it returns, so a reference of our own is taken to outlive it.
      // The file branch receives a new pixbuf and adopts it instead.
      loaded = take_ref(gdk_pixbuf_loader_get_pixbuf(loader.get()));
    }
  }
  // The error can be unset here, when decoding ends without a failure but also without a pixbuf.
  if (!loaded) return CommandError{error ? error->message : "not an image"};
  // Gives four channels whatever the source had. FALSE means that no colour is turned transparent.
  const auto pixbuf = adopt(gdk_pixbuf_add_alpha(loaded.get(), FALSE, 0, 0, 0));
  Image image{gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get()), {}};
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  // Rows may be padded, so each is copied by its pixel width and the next is found by the stride.
  // For a width of 3, 12 bytes are kept of each row.
  for (int row = 0; row < image.height; ++row) {
    const guchar* line = pixels + static_cast<std::ptrdiff_t>(row) * stride;
    image.rgba.insert(image.rgba.end(), line, line + image.width * 4);
  }
  return keep(state, std::move(image));
}

}  // namespace

CommandResult image_commands(CommandState& state, std::string_view command, const json& args,
                             const CallSite& /*site*/) {
  if (command == "new") {
    Image image{args.at("width").get<int>(), args.at("height").get<int>(),
                args.at("rgba").get<std::vector<unsigned char>>()};
    // The signs are checked first, since a negative width would become a huge number in the cast.
    // A 2 × 3 image needs exactly 24 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
      return CommandError{"image:new needs width × height × 4 bytes"};
    }
    return keep(state, std::move(image));
  }
  if (command == "from_bytes" || command == "from_path") return decode(state, command, args);
  // The remaining commands all work on a stored image, so the id is read before the name is
  // compared. An unknown name with a bad id therefore gets the id's error.
  const auto it = state.images.find(args.at("id").get<std::int64_t>());
  if (it == state.images.end()) return CommandError{"no image with that id"};
  if (command == "rgba") return json(it->second.rgba);
  if (command == "size") return size_json(it->second.width, it->second.height);
  return unknown_command("image", command);
}

}  // namespace shell::detail
