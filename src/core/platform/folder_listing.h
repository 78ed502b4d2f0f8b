#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pellora {

// What each folder of a run held when the run first asked about it: the folder is
// read once, after which asking about a name it did not hold costs no lookup. A run
// storing thousands of new files in one folder would otherwise look up, for each,
// names that are never there (the target, its partial's marker and page files).
// Safe to use from several threads.
class TFolderListings {
 public:
  // False only when the folder of `path` has been read (now, the first time) and
  // held no such name then; true where a lookup must tell, e.g. a folder that could
  // not be read.
  bool MayHold(const std::string& path);
  // A name the run made since (a partial kept for resuming): it may be there too.
  void Made(const std::string& path);

 private:
  struct TListing {
    std::once_flag Read;
    bool Known = false;            // the folder was read (or is not there)
    std::vector<uint64_t> Hashes;  // of its names, sorted
  };

  std::mutex Mutex;
  std::map<std::string, std::shared_ptr<TListing>> Folders;
  std::set<std::string> MadeByRun;  // under Mutex; few: partials of broken-off bodies
};

}  // namespace pellora
