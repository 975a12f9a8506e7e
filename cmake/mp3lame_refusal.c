/* lame's calls as libsndfile makes them to write MP3, each refusing: the
 * tools read MP3 (with mpg123) and never write it, and libsndfile builds
 * its MPEG reading only beside an encoder. lame_init gives none, so that
 * libsndfile refuses to open an MP3 file for writing; the rest is never
 * reached. Built against lame's own header, which checks every signature.
 */
#include <lame/lame.h>
#include <stddef.h>

/* A null handle is lame's own sign of failure, so a caller that checks for it stops here and needs
   no new error path. Nothing is allocated, so no state is kept between these calls, and each can
   ignore the handle it is given. */
lame_global_flags* CDECL lame_init(void) { return NULL; }
/* Nonzero is failure here. As lame_init hands out no handle, there is nothing to free. */
int CDECL lame_close(lame_global_flags* gfp) { (void)gfp; return -1; }
/* Zero would tell the caller that its settings were accepted and that encoding may begin, so the
   refusal has to be negative. */
int CDECL lame_init_params(lame_global_flags* gfp) { (void)gfp; return -1; }

/* CDECL and the parameter types repeat the header's declaration; a definition that differed would
   not compile, or would not match the calling convention its callers use. */
int CDECL lame_encode_buffer(lame_global_flags* gfp, const short int l[],
                             const short int r[], const int n,
                             unsigned char* out, const int size) {
  (void)gfp; (void)l; (void)r; (void)n; (void)out; (void)size;
  /* The encode calls return the number of bytes put in out, and 0 is an ordinary answer while lame
     is still gathering samples for a frame. Returning 0 would therefore look like success with the
     audio silently lost; only a negative value reads as an error. */
  return -1;
}
int CDECL lame_encode_buffer_float(lame_global_flags* gfp, const float l[],
                                   const float r[], const int n,
                                   unsigned char* out, const int size) {
  (void)gfp; (void)l; (void)r; (void)n; (void)out; (void)size;
  return -1;
}
/* lame_t is the header's other name for lame_global_flags*, so both spellings in these definitions
   mean the same type. */
int CDECL lame_encode_buffer_ieee_float(lame_t gfp, const float l[],
                                        const float r[], const int n,
                                        unsigned char* out, const int size) {
  (void)gfp; (void)l; (void)r; (void)n; (void)out; (void)size;
  return -1;
}
int CDECL lame_encode_buffer_ieee_double(lame_t gfp, const double l[],
                                         const double r[], const int n,
                                         unsigned char* out, const int size) {
  (void)gfp; (void)l; (void)r; (void)n; (void)out; (void)size;
  return -1;
}
int CDECL lame_encode_buffer_int(lame_global_flags* gfp, const int l[],
                                 const int r[], const int n,
                                 unsigned char* out, const int size) {
  (void)gfp; (void)l; (void)r; (void)n; (void)out; (void)size;
  return -1;
}
/* Here pcm holds both channels in turn, so n counts samples for each channel: 1152 would stand for
   2304 values. */
int CDECL lame_encode_buffer_interleaved(lame_global_flags* gfp,
                                         short int pcm[], int n,
                                         unsigned char* out, int size) {
  (void)gfp; (void)pcm; (void)n; (void)out; (void)size;
  return -1;
}
int CDECL lame_encode_buffer_interleaved_ieee_float(lame_t gfp,
                                                    const float pcm[],
                                                    const int n,
                                                    unsigned char* out,
                                                    const int size) {
  (void)gfp; (void)pcm; (void)n; (void)out; (void)size;
  return -1;
}
int CDECL lame_encode_buffer_interleaved_ieee_double(lame_t gfp,
                                                     const double pcm[],
                                                     const int n,
                                                     unsigned char* out,
                                                     const int size) {
  (void)gfp; (void)pcm; (void)n; (void)out; (void)size;
  return -1;
}
int CDECL lame_encode_buffer_interleaved_int(lame_t gfp, const int pcm[],
                                             const int n, unsigned char* out,
                                             const int size) {
  (void)gfp; (void)pcm; (void)n; (void)out; (void)size;
  return -1;
}
/* As with encoding, 0 would mean a flush that worked and had no bytes left, so this too answers
   -1. */
int CDECL lame_encode_flush(lame_global_flags* gfp, unsigned char* out,
                            int size) {
  (void)gfp; (void)out; (void)size;
  return -1;
}

/* The getters have no error value to return, so they give neutral ones; vbr_off matches the zero
   bit rate and quality reported below. */
vbr_mode CDECL lame_get_VBR(const lame_global_flags* gfp) {
  (void)gfp;
  return vbr_off;
}
int CDECL lame_get_VBR_mean_bitrate_kbps(const lame_global_flags* gfp) {
  (void)gfp;
  return 0;
}
int CDECL lame_get_VBR_q(const lame_global_flags* gfp) { (void)gfp; return 0; }
int CDECL lame_get_bWriteVbrTag(const lame_global_flags* gfp) {
  (void)gfp;
  return 0;
}
int CDECL lame_get_brate(const lame_global_flags* gfp) { (void)gfp; return 0; }
int CDECL lame_get_encoder_delay(const lame_global_flags* gfp) {
  (void)gfp;
  return 0;
}
int CDECL lame_get_framesize(const lame_global_flags* gfp) {
  (void)gfp;
  return 0;
}
/* The tag getters return a size in bytes: 0 says that there is no tag to write, and buffer is left
   untouched. */
size_t CDECL lame_get_id3v1_tag(lame_t gfp, unsigned char* buffer,
                                size_t size) {
  (void)gfp; (void)buffer; (void)size;
  return 0;
}
size_t CDECL lame_get_id3v2_tag(lame_t gfp, unsigned char* buffer,
                                size_t size) {
  (void)gfp; (void)buffer; (void)size;
  return 0;
}
/* Returns a size as well, so -1 would not do: in the unsigned size_t it would turn into the
   largest possible length. */
size_t CDECL lame_get_lametag_frame(const lame_global_flags* gfp,
                                    unsigned char* buffer, size_t size) {
  (void)gfp; (void)buffer; (void)size;
  return 0;
}
/* The result must be one of the enum's modes; MONO is a valid one, though not its zero value. */
MPEG_mode CDECL lame_get_mode(const lame_global_flags* gfp) {
  (void)gfp;
  return MONO;
}
int CDECL lame_get_out_samplerate(const lame_global_flags* gfp) {
  (void)gfp;
  return 0;
}
int CDECL lame_get_version(const lame_global_flags* gfp) {
  (void)gfp;
  return 0;
}

/* The setters return 0 when a value is taken, so -1 tells the caller that the setting was not
   kept. */
int CDECL lame_set_VBR(lame_global_flags* gfp, vbr_mode mode) {
  (void)gfp; (void)mode;
  return -1;
}
int CDECL lame_set_VBR_mean_bitrate_kbps(lame_global_flags* gfp, int kbps) {
  (void)gfp; (void)kbps;
  return -1;
}
int CDECL lame_set_VBR_quality(lame_global_flags* gfp, float quality) {
  (void)gfp; (void)quality;
  return -1;
}
int CDECL lame_set_bWriteVbrTag(lame_global_flags* gfp, int write) {
  (void)gfp; (void)write;
  return -1;
}
int CDECL lame_set_brate(lame_global_flags* gfp, int rate) {
  (void)gfp; (void)rate;
  return -1;
}
int CDECL lame_set_in_samplerate(lame_global_flags* gfp, int rate) {
  (void)gfp; (void)rate;
  return -1;
}
int CDECL lame_set_num_channels(lame_global_flags* gfp, int channels) {
  (void)gfp; (void)channels;
  return -1;
}
int CDECL lame_set_out_samplerate(lame_global_flags* gfp, int rate) {
  (void)gfp; (void)rate;
  return -1;
}
/* With no return value this cannot report a refusal; it just does nothing. */
void CDECL lame_set_write_id3tag_automatic(lame_global_flags* gfp, int on) {
  (void)gfp; (void)on;
}

/* The handler is never called, so a caller that collects genres through it ends up with an empty
   list. */
void CDECL id3tag_genre_list(void (*handler)(int, const char*, void*),
                             void* cookie) {
  (void)handler; (void)cookie;
}
void CDECL id3tag_init(lame_t gfp) { (void)gfp; }
void CDECL id3tag_set_album(lame_t gfp, const char* text) {
  (void)gfp; (void)text;
}
void CDECL id3tag_set_artist(lame_t gfp, const char* text) {
  (void)gfp; (void)text;
}
void CDECL id3tag_set_comment(lame_t gfp, const char* text) {
  (void)gfp; (void)text;
}
/* Unlike the text setters around it, this one returns a status, since lame can reject a genre, and
   so it can refuse openly. */
int CDECL id3tag_set_genre(lame_t gfp, const char* text) {
  (void)gfp; (void)text;
  return -1;
}
void CDECL id3tag_set_title(lame_t gfp, const char* text) {
  (void)gfp; (void)text;
}
/* The track setter also has a status to return, and a nonzero one means that the number was not
   stored. */
int CDECL id3tag_set_track(lame_t gfp, const char* text) {
  (void)gfp; (void)text;
  return -1;
}
void CDECL id3tag_set_year(lame_t gfp, const char* text) {
  (void)gfp; (void)text;
}
