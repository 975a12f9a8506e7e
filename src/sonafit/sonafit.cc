#include "sonafit.h"

#include <vector>

#include "core/bank_reader.h"
#include "core/bank_summary.h"
#include "core/fitted_name.h"
#include "core/name_match.h"
#include "core/out_of_memory.h"
#include "core/output_clash.h"
#include "core/wav_info.h"
#include "fit_file.h"
#include "fit_list.h"

namespace {

// Fills the format's unset fields from the most used format of the bank
// at path (a DOS name, matched as sonadump matches it). Returns kFitDone,
// or kFitFatal for a bank that can't be read and kFitUsage for one whose
// format is none to fit to, with *error set.
int TakeBankFormat(const std::string& path, const MessageSink& messages,
                   PcmFormat* format, std::string* error) {
  NameMatcher matcher;
  BankReader bank;
  std::string opened, note;
  if (!OpenDosBankFile(&matcher, path, &bank, &opened, &note, error)) {
    return kFitFatal;
  }
  *error = OutputClash(messages, path, ReadAs::kBank, *bank.source);
  if (!error->empty()) return kFitFatal;
  BankSummary summary;
  std::vector<ClipInfo> examples;  // the first record of each format
  if (!SummarizeBank(&bank, &summary, &examples, error)) return kFitFatal;
  if (summary.records == 0) {
    *error = "'" + path + "' holds no clip to take a format from";
    return kFitUsage;
  }
  const std::string common = MostUsedFormat(summary);
  PcmFormat of_bank;
  if (!PcmFormatOf(examples[summary.format_at[common]], &of_bank)) {
    *error = "the most used format of '" + path + "', " + common +
             ", is not one to fit to: give -r, -b and -c";
    return kFitUsage;
  }
  if (format->sample_rate == 0) format->sample_rate = of_bank.sample_rate;
  if (format->bits_per_sample == 0) {
    format->bits_per_sample = of_bank.bits_per_sample;
  }
  if (format->channels == 0) format->channels = of_bank.channels;
  return kFitDone;
}

int FitFile(const FitOptions& options, MessageSink* messages,
            std::string* error) {
  PcmFormat format = options.format;
  if (!options.like.empty()) {
    const int taken = TakeBankFormat(options.like, *messages, &format, error);
    if (taken != kFitDone) return taken;
  }
  if (!IsFittable(format, error)) return kFitUsage;
  if (!options.list.empty()) {
    return FitList(options.list, format, options.overwrite, messages, error);
  }
  OpenClip clip;
  const int opened = OpenClipNamed(options.input, *messages, &clip, error);
  if (opened != kFitDone) return opened;
  // Beside the file found, which may be named in another case.
  const std::string output =
      options.output.empty() ? FittedName(clip.found) : options.output;
  return FitOpenClip(&clip, options.input, output, format, options.overwrite,
                     messages, error);
}

}  // namespace

int Fit(const FitOptions& options, MessageSink* messages, std::string* error) {
  return UnlessOutOfMemory(kFitFatal, error,
                           [&] { return FitFile(options, messages, error); });
}
