#include "sonafit.h"

#include <vector>

#include "core/bank_reader.h"
#include "core/bank_summary.h"
#include "core/error_text.h"
#include "core/fitted_name.h"
#include "core/list_reader.h"
#include "core/name_match.h"
#include "core/out_of_memory.h"
#include "core/run_files.h"
#include "core/wav_info.h"
#include "fit_file.h"
#include "fit_list.h"
#include "sound_file.h"

namespace {

// Fills the format's unset fields from the most used format of the bank
// at path (a DOS name, matched as sonadump matches it). Returns kFitDone,
// or kFitFatal for a bank that can't be read and kFitUsage for one whose
// format is none to fit to, with *error set.
int TakeBankFormat(const std::string& path, RunFiles* files, PcmFormat* format,
                   std::string* error) {
  NameMatcher matcher;
  BankReader bank;
  std::string opened, note;
  if (!OpenDosBankFile(&matcher, path, &bank, &opened, &note, error)) {
    return kFitFatal;
  }
  RunFile read;
  read.role = FileRole::kLikeBank;
  read.name = path;
  FileClash clash;
  if (bank.source->Identity(&read.identity) && !files->Reads(read, &clash)) {
    *error = ClashWords(clash);
    return kFitFatal;
  }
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

// True where the file at path holds a sound that sonafit reads, or no
// byte; one that can't be read is told when it is replaced.
bool HoldsASoundOrNothing(const std::string& path) {
  const ReadDescriptor file = OpenWithoutWaiting(path);
  std::uint64_t size = 0;
  if (!file || !RegularFileSize(file.get(), &size) || size == 0) return true;
  SoundReader reader;
  std::string why;
  return reader.OpenFile(file.get(), size, &why);
}

// Fits the one clip of options, its reads told to files already, into its
// FITTED folder or the file named: a file in the FITTED folder of the
// format and newer than the clip is kept, any other file there fitted
// again; a file named is replaced only with -f.
int FitOne(const FitOptions& options, const PcmFormat& format, RunFiles* files,
           MessageSink* messages, std::string* error) {
  OpenClip clip;
  int status = OpenClipNamed(options.input, &clip, error);
  if (status != kFitDone) return status;
  if (!PlanRead(files, clip, FileRole::kSound, options.input, 0, "", error)) {
    return kFitFatal;
  }
  files->AllReadsKnown();
  // Beside the file found, which may be named in another case.
  std::string output = options.output;
  const bool own_place = output.empty();
  if (own_place && !FittedPath(clip.found, FittedKind::kClip, &output)) {
    *error = SystemError("cannot list the folder of", clip.found, errno);
    return kFitFatal;
  }
  if (!PlanWrite(files, output, error)) return kFitFatal;
  PathStatus there;
  if (!own_place && StatusOf(output, &there) && there.exists) {
    if (!options.overwrite) {
      *error = "'" + output + "' exists: -f replaces it";
      return kFitRefused;
    }
    // -f replaces a WAV file or a sound, not a bank or a list that a slip
    // of the keyboard named.
    // The file that it leads to is the one replaced, and judged.
    std::string target, refused;
    if (!FollowLinks(output, &target, &refused)) target = output;
    if (there.is_regular && !EndsWithWav(target) &&
        !HoldsASoundOrNothing(output)) {
      *error = "'" + output +
               "' holds no sound, which -f would replace with the fitted "
               "one: remove it first, or name another file";
      return kFitRefused;
    }
  }
  SoundReader reader;
  if ((status = OpenSound(clip, options.input, &reader, error)) != kFitDone) {
    return status;
  }
  if (!LockFolders(files, {output}, error)) return kFitFatal;
  CopyThere copy = CopyThere::kNothing;
  if (!options.overwrite &&
      (status = LookAtCopy(output, clip, format, &copy, error)) != kFitDone) {
    return status;
  }
  std::string again;
  switch (copy) {
    case CopyThere::kNothing:
      break;
    case CopyThere::kNewer:
      TellKept(output, options.input, messages);
      return kFitDone;
    case CopyThere::kNotNewer:
    case CopyThere::kOtherFormat:
      again = FittedAgain(copy);
      break;
    case CopyThere::kOther:
      *error = "'" + output + "' exists: -f replaces it";
      return kFitRefused;
  }
  return WriteFit(&clip, &reader, options.input, output, format,
                  options.overwrite || !again.empty(), again, messages, error);
}

int FitFile(const FitOptions& options, MessageSink* messages,
            std::string* error) {
  // Every file the run reads and writes, known before the first write.
  RunFiles files(messages);
  files.KeepReads();
  PcmFormat format = options.format;
  if (!options.like.empty()) {
    const int taken = TakeBankFormat(options.like, &files, &format, error);
    if (taken != kFitDone) return taken;
  }
  if (!IsFittable(format, error)) return kFitUsage;
  if (!options.list.empty()) {
    return FitList(options.list, format, options.overwrite, &files, messages,
                   error);
  }
  return FitOne(options, format, &files, messages, error);
}

}  // namespace

int Fit(const FitOptions& options, MessageSink* messages, std::string* error) {
  return UnlessOutOfMemory(kFitFatal, error,
                           [&] { return FitFile(options, messages, error); });
}
