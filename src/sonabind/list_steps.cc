#include "list_steps.h"

#include "core/bank_format.h"
#include "core/list_open.h"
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
  FileKind kind = FileKind::kMaybeList;
  const ListOpened opened =
      OpenRunList(matcher, path, files, list, &note, &kind, error);
  if (!note.empty()) messages->Warn(note);
  if (opened == ListOpened::kNotAList) {
    *error = Say("'{file}' is {kind}, not a list: name the list first",
                 {{"file", path}, {"kind", KindWords(kind)}});
  }
  return opened == ListOpened::kOpened;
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
