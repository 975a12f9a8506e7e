#include "list_steps.h"

#include "core/bank_format.h"
#include "core/output_clash.h"

std::string WhatIsKept(const Replaced& replaced) {
  if (!replaced.not_a_bank.empty()) {
    return "'" + replaced.bank_name + "', which is no bank (" +
           replaced.not_a_bank + "),";
  }
  return "the previous bank" + (replaced.records > 0
                                    ? " (" + Clips(replaced.records) + ")"
                                    : std::string());
}

bool OpenTheList(NameMatcher* matcher, const std::string& path, BankSink* bank,
                 ListReader* list, MessageSink* messages, std::string* error) {
  std::string note;
  const bool opened = OpenList(matcher, path, list, &note, error);
  if (!note.empty()) messages->Warn(note);
  if (!opened) return false;
  FileIdentity list_file;
  if (bank != nullptr && list->source->Identity(&list_file) &&
      bank->Replaces(list_file)) {
    *error = "'" + path + "' is the bank this run writes, not a list";
    return false;
  }
  if (!ReadListStart(list, error)) return false;
  const std::string kind = NoListKind(*list);
  if (!kind.empty()) {
    *error = "'" + path + "' is " + kind + ", not a list: name the list first";
    return false;
  }
  return true;
}

bool PrintsElsewhere(const ListReader& list, BankSink* bank,
                     const MessageSink& messages, std::string* error) {
  FileIdentity file;
  std::uint64_t size = 0;
  std::string clash;
  if (list.source->Identity(&file)) {
    clash = OutputClash(messages, list.path, ReadAs::kList, file);
  }
  if (clash.empty() && bank != nullptr &&
      messages.PrintsIntoFile(&file, &size) && bank->Replaces(file)) {
    clash = OutputClash(messages, kBankFileName, ReadAs::kBank, file);
  }
  if (clash.empty()) return true;
  *error = clash;
  return false;
}
