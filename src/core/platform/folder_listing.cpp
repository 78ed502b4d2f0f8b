#include "core/platform/folder_listing.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string_view>

namespace pellora {

namespace {

// Names are kept as hashes, a few bytes each for folders of a million files; two
// names with one hash only cost a lookup.
uint64_t NameHash(std::string_view name) {
  return std::hash<std::string_view>()(name);
}

}  // namespace

void TFolderListings::Made(const std::string& path) {
  std::lock_guard lock(Mutex);
  MadeByRun.insert(path);
}

bool TFolderListings::MayHold(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  std::shared_ptr<TListing> listing;
  {
    std::lock_guard lock(Mutex);
    if (!MadeByRun.empty() && MadeByRun.count(path) > 0) return true;
    std::shared_ptr<TListing>& held = Folders[folder];
    if (!held) held = std::make_shared<TListing>();
    listing = held;
  }
  // Others asking about the same folder meanwhile wait for this one read.
  std::call_once(listing->Read, [&] {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      listing->Known = errno == ENOENT;  // a folder not made yet holds nothing
      return;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) listing->Hashes.push_back(NameHash(entry->d_name));
    listing->Known = errno == 0;  // a read that broke off proves nothing absent
    ::closedir(dir);
    std::sort(listing->Hashes.begin(), listing->Hashes.end());
  });
  return !listing->Known ||
         std::binary_search(listing->Hashes.begin(), listing->Hashes.end(), NameHash(name));
}

}  // namespace pellora
