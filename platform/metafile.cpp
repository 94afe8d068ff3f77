#include "platform/metafile.h"

#include <map>
#include <mutex>

namespace {

// Record types of the enhanced metafile format.
constexpr uint32_t kRecordHeader = 1, kRecordEof = 14;
constexpr uint32_t kSignature = 0x464D4520;  // " EMF"

void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

std::mutex g_guard;
std::map<uint32_t, std::vector<uint8_t>> g_table;
uint32_t g_next = 1;

}  // namespace

MetafileRecorder::MetafileRecorder(std::string description) : description_(std::move(description)) {}

void MetafileRecorder::add_record(uint32_t type, const std::vector<uint32_t>& params) {
  put32(records_, type);
  put32(records_, static_cast<uint32_t>(8 + 4 * params.size()));
  for (uint32_t p : params) put32(records_, p);
  ++record_count_;
}

std::vector<uint8_t> MetafileRecorder::finish() {
  // The description: UTF-16 text, then an empty second string (two NULs).
  std::vector<uint8_t> text;
  for (char c : description_) put16(text, static_cast<uint8_t>(c));
  put16(text, 0);
  put16(text, 0);
  while (text.size() % 4) text.push_back(0);
  const uint32_t header_size = 88 + static_cast<uint32_t>(text.size());
  std::vector<uint8_t> out;
  put32(out, kRecordHeader);
  put32(out, header_size);
  for (int32_t v : bounds_) put32(out, static_cast<uint32_t>(v));  // bounds, device pixels
  for (int i = 0; i < 4; ++i) put32(out, 0);                       // frame, 0.01 mm
  put32(out, kSignature);
  put32(out, 0x10000);  // version
  const size_t total_at = out.size();
  put32(out, 0);                                   // bytes in the metafile, below
  put32(out, record_count_ + 2);                   // records, header and end included
  put16(out, 1);                                   // handles
  put16(out, 0);                                   // reserved
  put32(out, static_cast<uint32_t>(text.size() / 2));  // description length in UTF-16 units
  put32(out, 88);                                  // description offset
  put32(out, 0);                                   // palette entries
  put32(out, 1024);                                // reference device, pixels
  put32(out, 768);
  put32(out, 320);                                 // reference device, millimetres
  put32(out, 240);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), records_.begin(), records_.end());
  put32(out, kRecordEof);
  put32(out, 20);
  put32(out, 0);   // palette entries
  put32(out, 16);  // palette offset
  put32(out, 20);  // size again, for reading backwards
  set32(out, total_at, static_cast<uint32_t>(out.size()));
  records_.clear();
  record_count_ = 0;
  return out;
}

uint32_t metafile_store(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(g_guard);
  while (g_next == 0 || g_table.count(g_next)) ++g_next;
  const uint32_t h = g_next++;
  g_table[h] = std::move(bytes);
  return h;
}

const std::vector<uint8_t>* metafile_bytes(uint32_t handle) {
  std::lock_guard<std::mutex> lock(g_guard);
  auto it = g_table.find(handle);
  return it == g_table.end() ? nullptr : &it->second;
}

void metafile_delete(uint32_t handle) {
  std::lock_guard<std::mutex> lock(g_guard);
  g_table.erase(handle);
}
