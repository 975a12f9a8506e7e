#include "list_open.h"

ListOpened OpenRunList(NameMatcher* matcher, const std::string& path,
                       RunFiles* files, ListReader* list, std::string* note,
                       FileKind* kind, std::string* error, std::string* found) {
  if (!OpenList(matcher, path, list, note, error, found)) {
    return ListOpened::kFailed;
  }
  RunFile read;
  read.role = FileRole::kList;
  read.name = path;
  FileClash clash;
  if (list->source->Identity(&read.identity) && !files->Reads(read, &clash)) {
    *error = ClashWords(clash);
    return ListOpened::kFailed;
  }
  if (!ReadListStart(list, error)) return ListOpened::kFailed;
  *kind = NoListKind(*list);
  return *kind == FileKind::kMaybeList ? ListOpened::kOpened
                                       : ListOpened::kNotAList;
}
