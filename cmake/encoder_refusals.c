/* The encoders' calls as libsndfile makes them to write Ogg Vorbis, Ogg
 * Opus and FLAC, each refusing: the tools read those formats and never
 * write them (sonafit writes its WAVE files itself), and the encoders are
 * most of their libraries, large in a page that is sent whole. Linked
 * before the codecs' own libraries, whose encoders are then never taken;
 * built against their own headers, which check every signature. (lame,
 * for MP3, is refused in mp3lame_refusal.c.)
 */
#include <stddef.h>

/* The codecs that are built (cmake/sndfile.cmake says which). */
#ifdef REFUSE_VORBIS
#include <vorbis/vorbisenc.h>

/* libvorbisenc: every setup fails as unimplemented. */
int vorbis_encode_init(vorbis_info* vi, long channels, long rate,
                       long max_bitrate, long nominal_bitrate,
                       long min_bitrate) {
  (void)vi; (void)channels; (void)rate;
  (void)max_bitrate; (void)nominal_bitrate; (void)min_bitrate;
  return OV_EIMPL;
}
int vorbis_encode_setup_managed(vorbis_info* vi, long channels, long rate,
                                long max_bitrate, long nominal_bitrate,
                                long min_bitrate) {
  (void)vi; (void)channels; (void)rate;
  (void)max_bitrate; (void)nominal_bitrate; (void)min_bitrate;
  return OV_EIMPL;
}
int vorbis_encode_init_vbr(vorbis_info* vi, long channels, long rate,
                           float base_quality) {
  (void)vi; (void)channels; (void)rate; (void)base_quality;
  return OV_EIMPL;
}
int vorbis_encode_setup_init(vorbis_info* vi) {
  (void)vi;
  return OV_EIMPL;
}
int vorbis_encode_ctl(vorbis_info* vi, int number, void* arg) {
  (void)vi; (void)number; (void)arg;
  return OV_EIMPL;
}
#endif

#ifdef REFUSE_OPUS
#include <opus/opus.h>
#include <opus/opus_multistream.h>

/* Opus: no encoder is made, so libsndfile opens no Opus file to write. */
OpusMSEncoder* opus_multistream_encoder_create(
    opus_int32 rate, int channels, int streams, int coupled_streams,
    const unsigned char* mapping, int application, int* error) {
  (void)rate; (void)channels; (void)streams; (void)coupled_streams;
  (void)mapping; (void)application;
  if (error != NULL) *error = OPUS_UNIMPLEMENTED;
  return NULL;
}
OpusMSEncoder* opus_multistream_surround_encoder_create(
    opus_int32 rate, int channels, int mapping_family, int* streams,
    int* coupled_streams, unsigned char* mapping, int application,
    int* error) {
  (void)rate; (void)channels; (void)mapping_family; (void)streams;
  (void)coupled_streams; (void)mapping; (void)application;
  if (error != NULL) *error = OPUS_UNIMPLEMENTED;
  return NULL;
}
int opus_multistream_encode_float(OpusMSEncoder* encoder, const float* pcm,
                                  int frame_size, unsigned char* data,
                                  opus_int32 max_data_bytes) {
  (void)encoder; (void)pcm; (void)frame_size; (void)data;
  (void)max_data_bytes;
  return OPUS_UNIMPLEMENTED;
}
void opus_multistream_encoder_destroy(OpusMSEncoder* encoder) {
  (void)encoder;
}
int opus_multistream_encoder_ctl(OpusMSEncoder* encoder, int request, ...) {
  (void)encoder; (void)request;
  return OPUS_UNIMPLEMENTED;
}
#endif

#ifdef REFUSE_FLAC
#include <FLAC/stream_encoder.h>

/* FLAC: no encoder is made, so libsndfile opens no FLAC file to write.
 * Its names of the statuses, of which these calls give the first two. */
const char* const FLAC__StreamEncoderInitStatusString[] = {
    "FLAC__STREAM_ENCODER_INIT_STATUS_OK",
    "FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR",
};
FLAC__StreamEncoder* FLAC__stream_encoder_new(void) { return NULL; }
void FLAC__stream_encoder_delete(FLAC__StreamEncoder* encoder) {
  (void)encoder;
}
FLAC__bool FLAC__stream_encoder_set_channels(FLAC__StreamEncoder* encoder,
                                             uint32_t value) {
  (void)encoder; (void)value;
  return 0;
}
FLAC__bool FLAC__stream_encoder_set_bits_per_sample(
    FLAC__StreamEncoder* encoder, uint32_t value) {
  (void)encoder; (void)value;
  return 0;
}
FLAC__bool FLAC__stream_encoder_set_sample_rate(FLAC__StreamEncoder* encoder,
                                                uint32_t value) {
  (void)encoder; (void)value;
  return 0;
}
FLAC__bool FLAC__stream_encoder_set_compression_level(
    FLAC__StreamEncoder* encoder, uint32_t value) {
  (void)encoder; (void)value;
  return 0;
}
FLAC__bool FLAC__stream_encoder_set_metadata(FLAC__StreamEncoder* encoder,
                                             FLAC__StreamMetadata** metadata,
                                             uint32_t num_blocks) {
  (void)encoder; (void)metadata; (void)num_blocks;
  return 0;
}
FLAC__StreamEncoderInitStatus FLAC__stream_encoder_init_stream(
    FLAC__StreamEncoder* encoder, FLAC__StreamEncoderWriteCallback write,
    FLAC__StreamEncoderSeekCallback seek, FLAC__StreamEncoderTellCallback tell,
    FLAC__StreamEncoderMetadataCallback metadata, void* client_data) {
  (void)encoder; (void)write; (void)seek; (void)tell; (void)metadata;
  (void)client_data;
  return FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
}
FLAC__bool FLAC__stream_encoder_process_interleaved(
    FLAC__StreamEncoder* encoder, const FLAC__int32 buffer[],
    uint32_t samples) {
  (void)encoder; (void)buffer; (void)samples;
  return 0;
}
FLAC__bool FLAC__stream_encoder_finish(FLAC__StreamEncoder* encoder) {
  (void)encoder;
  return 0;
}
#endif
