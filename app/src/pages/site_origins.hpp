#pragma once
// The product web site's two HTTPS origins, primary first. The order is the order in which
// the program lists them everywhere (page replies, the injected page script, session sync).
// app/pages/app.js carries the same two texts as its defaults; the page-table tests check
// that the two agree.
#include <array>
#include <string_view>

namespace velmora {

inline constexpr std::array<std::string_view, 2> SITE_ORIGINS = {
    "https://velmora.app",
    "https://cn.velmora.app",
};

}  // namespace velmora
