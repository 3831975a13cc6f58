/*
 * Keeps a tag directory parsed from an in-memory stream, so the entries follow the bytes only
 * after Reload is called again.
 */
#include "io/tiff/tags_handler.h"

TIETagsHandler::TIETagsHandler() {
  // Directory points at this object's own Data, which is why the class cannot be copied.
  Directory.LittleEndian = true;
  Directory.Source = &Data;
  Directory.Base = 0;
}

void TIETagsHandler::Reload() {
  if (Data.Size() == 0) return;
  Directory.Clear();
  uint8_t b[2];
  ReadAt(Directory, 0, b, 2);
  const uint16_t n = ToHost16(b, true);
  std::vector<uint8_t> raw(size_t{n} * 12);
  ReadAt(Directory, 2, raw.data(), static_cast<int64_t>(raw.size()));
  Directory.Entries.resize(n);
  for (uint16_t i = 0; i < n; ++i) Directory.Entries[i] = ParseTagEntry(raw.data() + i * 12, true);
  Directory.EntryCount = n;
  Directory.Loaded = true;
}

void TIETagsHandler::Clear() {
  Data.SetSize(0);
  Data.SetPosition(0);
  Directory.Clear();
}
