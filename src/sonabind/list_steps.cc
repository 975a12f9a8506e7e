#include "list_steps.h"

#include "core/bank_format.h"
#include "frontend/words.h"

std::string WhatIsKept(const Replaced& replaced) {
  if (!replaced.not_a_bank.empty()) {
    return "'" + replaced.bank_name + "', which is no bank (" +
           replaced.not_a_bank + "),";
  }
  return "the previous bank" + (replaced.records > 0
                                    ? " (" + Clips(replaced.records) + ")"
                                    : std::string());
}

bool OpenTheList(NameMatcher* matcher, const std::string& path, RunFiles* files,
                 ListReader* list, MessageSink* messages, std::string* error) {
  std::string note;
  const bool opened = OpenList(matcher, path, list, &note, error);
  if (!note.empty()) messages->Warn(note);
  if (!opened) return false;
  RunFile read;
  read.role = FileRole::kList;
  read.name = path;
  FileClash clash;
  if (list->source->Identity(&read.identity) && !files->Reads(read, &clash)) {
    *error = ClashWords(clash);
    return false;
  }
  if (!ReadListStart(list, error)) return false;
  const FileKind kind = NoListKind(*list);
  if (kind != FileKind::kMaybeList) {
    *error = Say("'{file}' is {kind}, not a list: name the list first",
                 {{"file", path}, {"kind", KindWords(kind)}});
    return false;
  }
  return true;
}

bool ReadsClip(const ListedClip& clip, const ListReader& list, RunFiles* files,
               FileClash* clash, std::string* error) {
  if (!clip.read.identified || !files->Minds(clip.read.identity)) return true;
  RunFile read;
  read.role = FileRole::kClip;
  read.name = clip.file_name;
  read.identity = clip.read.identity;
  read.line = clip.line;
  read.list = list.path;
  if (files->Reads(read, clash)) return true;
  *error = ClashWords(*clash);
  return false;
}
