#pragma once

#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace pellora {

// The attribute that marks a partial where the file system keeps attributes.
inline constexpr char kMarkAttribute[] = "user.pellora.partial";

// Its text; empty when the file has none.
inline std::string MarkAttributeOf(const std::string& path) {
  std::string value(65536, '\0');
  const ssize_t got = ::lgetxattr(path.c_str(), kMarkAttribute, value.data(), value.size());
  value.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return value;
}

inline bool SetMarkAttribute(const std::string& path, const std::string& text) {
  return ::lsetxattr(path.c_str(), kMarkAttribute, text.data(), text.size(), 0) == 0;
}

// Whether files in `folder` can carry the mark attribute.
inline bool FolderKeepsAttributes(const std::filesystem::path& folder) {
  const std::string probe = (folder / ".attribute-probe").string();
  { std::ofstream(probe) << ""; }
  const bool kept = SetMarkAttribute(probe, "probe");
  std::filesystem::remove(probe);
  return kept;
}

// `names` of the entries of `folder`, with the marker file that each partial
// among them has where its folder keeps no attributes.
inline std::set<std::string> WithMarks(const std::filesystem::path& folder,
                                       std::set<std::string> names) {
  if (FolderKeepsAttributes(folder)) return names;
  std::set<std::string> marked = names;
  for (const std::string& name : names) {
    if (name.find(".pel-part") != std::string::npos && !name.ends_with(".page") &&
        !name.ends_with(".meta")) {
      marked.insert(name + ".meta");
    }
  }
  return marked;
}

}  // namespace pellora
