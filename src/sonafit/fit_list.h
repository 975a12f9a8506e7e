// A list's clips fitted in one step: every clip that the list names whose
// format is not the one asked for is fitted into the FITTED folder beside
// its file (SOUNDS/CD.WAV to SOUNDS/FITTED/CD.WAV, core/fitted_name.h), and
// the list is written again into the FITTED folder beside itself (GAME.LST
// to FITTED/GAME.LST) naming those copies (SOUNDS\CD as SOUNDS\FITTED\CD),
// its own bytes and line ends elsewhere, so that sonabind packs it into a
// bank with no clip of another format.
#ifndef SONABIND_SONAFIT_FIT_LIST_H_
#define SONABIND_SONAFIT_FIT_LIST_H_

#include <string>

#include "core/message_sink.h"
#include "core/run_files.h"
#include "fit.h"

// Fits the clips of the list that the DOS name list_name stands for to
// format, a fittable one, and writes the new list, telling files of every
// file read before any is written. No file is replaced unless overwrite
// is set, but a copy in a FITTED folder: one of the format that is newer
// than its clip is kept, any other file fitted again. Tells messages each
// clip it wrote and the list. Where a name finds no file, a clip can't be
// fitted or its copy is in the way, the list is not written: kFitRefused,
// with *error saying so and each cause told above it. kFitFatal, with
// *error set, where a file can't be read or written; kFitDone otherwise.
int FitList(const std::string& list_name, const PcmFormat& format,
            bool overwrite, RunFiles* files, MessageSink* messages,
            std::string* error);

#endif  // SONABIND_SONAFIT_FIT_LIST_H_
