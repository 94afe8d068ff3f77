/*
 * Builds and parses the datagram data with which stations ask each other what they serve. An
 * asking station writes a query and reads the answer; the answering one turns the received query
 * into a list of entries, either its shares or the contents of one folder, and packs a page of it
 * from the index asked for. No list is kept between pages: each query builds and sorts it again,
 * so the sorted position is what links one page to the next. Folder names from the network reach
 * the disk through a check of the resolved path against the share's root.
 */
#include "net/sharing/share_listing.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/base/bytes.h"
#include "host/files/filetype.h"
#include "host/services/network.h"
#include "host/text/utf8.h"
#include "net/sharing/share_confinement.h"
#include "net/transport/transport.h"
#include "net/layer.h"

namespace qb::net {

namespace {

constexpr size_t kAnswerHead = 20;
// Bytes in Latin-1, without the NUL. Shares, folders and files with longer names are left out,
// while the station's own name is cut to fit.
constexpr size_t kLongestName = 247;

// The share's folder joined with the rest of `folder` ("share/a/b"), or
// empty when the share is not served or a part of the rest may not be
// listed; `root_out` the share's real folder.
std::string host_folder(const std::string& folder, std::string* root_out) {
  // Without a slash, substr takes the whole string as the share. "docs/a//b" gives the share
  // "docs" and the parts "a", "" and "b", of which the empty one is skipped below.
  const size_t slash = folder.find('/');
  const std::string share = folder.substr(0, slash);
  std::string base;
  for (const ServedShare& s : net_served_shares())
    if (strcasecmp(s.name.c_str(), share.c_str()) == 0) base = s.path;
  if (base.empty()) return {};
  *root_out = share_real_path(base);
  if (root_out->empty()) return {};
  std::string path = base;
  if (slash != std::string::npos) {
    size_t start = slash + 1;
    while (start <= folder.size()) {
      size_t end = folder.find('/', start);
      if (end == std::string::npos) end = folder.size();
      const std::string part = folder.substr(start, end - start);
      if (!part.empty()) {
        // This refuses "." and ".." as well as hidden names, so a hidden folder, which is not
        // listed, cannot be opened by asking for it by name either.
        if (part[0] == '.') return {};
        path += '/' + latin1_to_utf8(part);
      }
      start = end + 1;
    }
  }
  // The check must use the resolved path: a part can be a symbolic link whose target lies outside
  // the share although the joined text looks inside.
  const std::string real = share_real_path(path);
  if (real.empty() || !share_path_inside(*root_out, real)) return {};
  return real;
}

std::vector<ShareEntry> shares_of_station(const std::string& station_name) {
  std::vector<ShareEntry> out;
  out.push_back({kShareEntryStation, station_name.substr(0, kLongestName)});
  std::vector<ServedShare> shares = net_served_shares();
  std::sort(shares.begin(), shares.end(),
            [](const ServedShare& a, const ServedShare& b) { return strcasecmp(a.name.c_str(), b.name.c_str()) < 0; });
  for (const ServedShare& s : shares)
    if (s.name.size() <= kLongestName && !share_real_path(s.path).empty()) out.push_back({kShareEntryShare, s.name});
  return out;
}

// The folders and database files of a folder, folders first, each sorted
// by name.
std::vector<ShareEntry> folder_entries(const std::string& folder) {
  std::vector<ShareEntry> folders, files;
  std::string root;
  const std::string path = host_folder(folder, &root);
  if (path.empty()) return {};
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return {};
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name.empty() || name[0] == '.') continue;
    std::string latin1;
    if (utf8_to_latin1(name, &latin1) || latin1.size() > kLongestName) continue;
    const std::string full = path + '/' + name;
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder, and a dangling link fails here
    // and is skipped.
    if (::stat(full.c_str(), &st) != 0) continue;
    // A link is listed only where it stays inside the share.
    struct stat lst {};
    if (::lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && !share_path_inside(root, share_real_path(full))) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.push_back({kShareEntryFolder, latin1});
    } else if (S_ISREG(st.st_mode)) {
      const int type = file_type_of(full);
      if (type == kFileTypeDatabase || type == kFileTypeTemplate) files.push_back({kShareEntryDatabase, latin1});
    }
  }
  ::closedir(dir);
  auto by_name = [](const ShareEntry& a, const ShareEntry& b) { return strcasecmp(a.name.c_str(), b.name.c_str()) < 0; };
  std::sort(folders.begin(), folders.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  folders.insert(folders.end(), files.begin(), files.end());
  return folders;
}

}  // namespace

bool share_query_write(const ShareQuery& query, std::vector<uint8_t>* data_out) {
  // The 12 bytes of words leave 500 for the folder, so 499 characters fit with the NUL, which
  // comes from the zero fill below.
  if (query.folder.size() + 1 > kShareQuerySize - 12) return false;
  data_out->assign(kShareQuerySize, 0);
  uint8_t* d = data_out->data();
  put_le32(d, query.number);
  put_le32(d + 4, query.what);
  put_le32(d + 8, query.first);
  std::memcpy(d + 12, query.folder.data(), query.folder.size());
  return true;
}

bool share_query_read(const uint8_t* data, size_t length, ShareQuery* out) {
  if (length != kShareQuerySize) return false;
  out->number = get_le32(data);
  out->what = get_le32(data + 4);
  out->first = get_le32(data + 8);
  if (out->what != kShareQueryShares && out->what != kShareQueryFolder) return false;
  const char* name = reinterpret_cast<const char*>(data + 12);
  out->folder.assign(name, strnlen(name, kShareQuerySize - 12));
  return true;
}

bool share_answer_read(const uint8_t* data, size_t length, ShareAnswer* out) {
  if (length < kAnswerHead) return false;
  out->number = get_le32(data);
  const uint32_t what = get_le32(data + 4);
  if (!(what & kShareAnswerBit)) return false;
  out->what = what & ~kShareAnswerBit;
  out->first = get_le32(data + 8);
  out->next = get_le32(data + 12);
  const uint32_t count = get_le32(data + 16);
  out->entries.clear();
  size_t at = kAnswerHead;
  for (uint32_t i = 0; i < count; ++i) {
    // An entry needs at least its kind byte and a NUL. Because of this test a huge count from the
    // network ends the loop once the bytes run out.
    if (at + 2 > length) return false;
    const uint8_t kind = data[at++];
    const char* name = reinterpret_cast<const char*>(data + at);
    const size_t n = strnlen(name, length - at);
    if (at + n >= length) return false;  // no terminator
    out->entries.push_back({kind, std::string(name, n)});
    at += n + 1;
  }
  return true;
}

std::vector<uint8_t> share_query_answer(const uint8_t* data, size_t length, const std::string& station_name) {
  ShareQuery query;
  if (!share_query_read(data, length, &query)) return {};
  std::vector<ShareEntry> entries;
  if (query.what == kShareQueryShares) {
    entries = shares_of_station(station_name);
  } else if (query.folder.find("..") == std::string::npos && !query.folder.empty() && query.folder[0] != '/') {
    entries = folder_entries(query.folder);
  }
  std::vector<uint8_t> answer(kAnswerHead, 0);
  put_le32(answer.data(), query.number);
  put_le32(answer.data() + 4, query.what | kShareAnswerBit);
  put_le32(answer.data() + 8, query.first);
  uint32_t count = 0;
  size_t i = query.first;
  for (; i < entries.size(); ++i) {
    const ShareEntry& e = entries[i];
    // The 2 covers the kind byte and the NUL. Entries are never split: one that does not fit
    // starts the next page.
    if (answer.size() + e.name.size() + 2 > kLargestDataPart) break;
    answer.push_back(e.kind);
    answer.insert(answer.end(), e.name.begin(), e.name.end());
    answer.push_back(0);
    ++count;
  }
  // If the loop stopped at entry 40 of 90, next is 40; a list that ran out, or a first beyond its
  // end, gives 0.
  put_le32(answer.data() + 12, i < entries.size() ? static_cast<uint32_t>(i) : 0);
  put_le32(answer.data() + 16, count);
  return answer;
}

}  // namespace qb::net
