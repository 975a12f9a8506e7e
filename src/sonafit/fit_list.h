// A list's clips fitted in one step: every clip that the list names whose
// format is not the one asked for is fitted beside its file, "-fit" before
// its ".WAV" (SOUNDS/CD.WAV to SOUNDS/CD-fit.WAV), and the list is written
// again beside itself (GAME.LST to GAME-fit.LST) with "-fit" after those
// names, its own bytes and line ends elsewhere, so that sonabind packs it
// into a bank with no clip of another format.
#ifndef SONABIND_SONAFIT_FIT_LIST_H_
#define SONABIND_SONAFIT_FIT_LIST_H_

#include <string>

#include "core/message_sink.h"
#include "fit.h"

// Fits the clips of the list that the DOS name list_name stands for to
// format, a fittable one, and writes the new list; no file is replaced
// unless overwrite is set, and a fitted copy already there in the format
// is kept. Tells messages each clip it wrote and the list. Where a name
// finds no file, a clip can't be fitted or its copy is in the way, the
// list is not written: kFitRefused, with *error saying so and each cause
// told above it. kFitFatal, with *error set, where a file can't be read or
// written; kFitDone otherwise.
int FitList(const std::string& list_name, const PcmFormat& format,
            bool overwrite, MessageSink* messages, std::string* error);

#endif  // SONABIND_SONAFIT_FIT_LIST_H_
