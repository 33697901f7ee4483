// Tablebase files: splitting the directory text, finding a table file in the first directory that has it, read-only mapping.
#include "tablebase/files.h"

#include <cstdio>

#include "platform/console.h"

namespace {

// The option text is at most one read long, so it holds fewer directories than this.
constexpr int MAX_DIRECTORIES = 8192;
constexpr int PATH_TEXT_BYTES = 16384;

// The list points into the copy of the text.
char path_text[PATH_TEXT_BYTES];
const char* tb_dirs[MAX_DIRECTORIES];
int tb_dir_count = 0;

}  // namespace

void TBSetDirectories(const char* path) {
  TBClearDirectories();
  std::snprintf(path_text, sizeof path_text, "%s", path);
  for (char* p = path_text; *p;) {
    char* start = p;
    while (*p && *p != ';') ++p;
    bool more = *p == ';';
    *p = '\0';
    if (*start && tb_dir_count < MAX_DIRECTORIES) tb_dirs[tb_dir_count++] = start;
    if (more) ++p;
  }
}

void TBClearDirectories() {
  tb_dir_count = 0;
  path_text[0] = '\0';
}

int TBDirectoryCount() { return tb_dir_count; }

int TBOpen(const char* name, const char* extension) {
  char path[TB_PATH_BYTES];
  for (int i = 0; i < tb_dir_count; ++i) {
    int n = std::snprintf(path, sizeof path, "%s/%s%s", tb_dirs[i], name, extension);
    if (n < 0 || n >= TB_PATH_BYTES) continue;  // the path would not fit: skip this directory
    int file = OpenFileForReading(path);
    if (file >= 0) return file;
  }
  return -1;
}

TBMapResult TBMap(const char* name, const char* extension, FileMapping& mapping) {
  mapping = FileMapping{};
  int file = TBOpen(name, extension);
  if (file < 0) return TBMapResult::MISSING;
  bool empty = FileLength(file) == 0;
  bool mapped = !empty && MapFileReadOnly(file, mapping);
  unsigned long error = LastSystemError();
  CloseFile(file);
  if (mapped) return TBMapResult::MAPPED;
  // An empty file is simply corrupt (the caller says so); any other refusal is the system's.
  if (!empty) WriteFormatted("MapViewOfFile() failed, name = %s%s, error = %lu.\n", name, extension, error);
  return TBMapResult::UNMAPPABLE;
}
