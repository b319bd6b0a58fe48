#pragma once
// The site origin the user chose, kept in the plain-text file "site-origin" in the data
// folder: exactly one `SITE_ORIGINS` entry, no line break.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace velmora::shell {

inline constexpr std::string_view kSiteOriginFile = "site-origin";

/// The stored origin: the file's UTF-8 text with white space (Unicode's included) trimmed at
/// both ends, when it equals one `SITE_ORIGINS` entry byte for byte. None for a missing or
/// unreadable file, invalid UTF-8 or any other text. Never fails; takes no lock.
std::optional<std::string> remembered_origin(const std::filesystem::path& data_dir);

/// Stores `origin` when it is one `SITE_ORIGINS` entry (byte for byte); creates the data
/// folder when missing. True when stored; false for any other origin (nothing is created)
/// or a failed write.
bool choose_origin(const std::filesystem::path& data_dir, std::string_view origin);

/// The two `SITE_ORIGINS` entries as a JSON array, in table order.
Json origins_json();

}  // namespace velmora::shell
