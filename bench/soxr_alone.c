/* The yardstick of sonafit's speed: libsoxr alone resampling a clip's
 * samples, with the settings sonafit gives it (its very high quality, no
 * roll-off, doubles in and out, one thread, no SIMD), a piece at a time as
 * sonafit reads them, from raw doubles of one channel (sox IN -t f64 -c 1
 * RAW) to raw doubles.
 *
 * usage: soxr_alone FROM TO IN.f64 OUT.f64
 */
#include <soxr.h>
#include <stdio.h>
#include <stdlib.h>

enum { kFramesAtOnce = 16384 };

static void fail(const char* what) {
  fprintf(stderr, "soxr_alone: %s\n", what);
  exit(1);
}

int main(int argc, char** argv) {
  if (argc != 5) fail("usage: soxr_alone FROM TO IN.f64 OUT.f64");
  const double from = atof(argv[1]), to = atof(argv[2]);
  FILE* in = fopen(argv[3], "rb");
  FILE* out = fopen(argv[4], "wb");
  if (in == NULL || out == NULL) fail("cannot open the files");
  setenv("SOXR_USE_SIMD", "0", 1);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_ROLLOFF_NONE);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = NULL;
  soxr_t soxr = soxr_create(from, to, 1, &error, &io, &quality, &runtime);
  if (error != NULL) fail(error);
  const size_t room = 2 * kFramesAtOnce + (size_t)(kFramesAtOnce * to / from) + 1;
  double* read = malloc(kFramesAtOnce * sizeof *read);
  double* made = malloc(room * sizeof *made);
  if (read == NULL || made == NULL) fail("out of memory");
  for (int ended = 0; !ended;) {
    size_t got = fread(read, sizeof *read, kFramesAtOnce, in);
    ended = got == 0;
    const double* next = ended ? NULL : read;
    for (;;) {
      size_t used = 0, done = 0;
      error = soxr_process(soxr, next, got, &used, made, room, &done);
      if (error != NULL) fail(error);
      if (fwrite(made, sizeof *made, done, out) != done) fail("cannot write");
      if (next != NULL) {
        next += used;
        got -= used;
        if (got == 0 && done < room) break;
      } else if (done == 0) {
        break;
      }
    }
  }
  soxr_delete(soxr);
  if (fclose(out) != 0) fail("cannot write");
  fclose(in);
  free(read);
  free(made);
  return 0;
}
