meta:
  id: morse_dat
  title: sonabind clip bank (MORSE.DAT)
  file-extension: dat
  license: MIT
  ks-version: 0.10
  endian: le
doc: |
  A clip bank as sonabind writes it: clip records back to back from offset
  0 to the end of the file, in the order of the list that named the clips.
  There is no header, count, index, filler or trailer. Each record is a
  16-bit byte count, least significant byte first, and that many bytes of a
  WAV file, taken from its first byte on, unchanged. sonabind stores at
  most 50,000 bytes of a file, so a longer file's clip is cut there.

  A clip is usually a RIFF/WAVE file; `wave` reads its header when it is
  one. A cut clip ends early, so its chunks are read only as far as the
  clip goes.
seq:
  - id: records
    type: clip_record
    repeat: eos
types:
  clip_record:
    seq:
      - id: len_clip
        type: u2
        doc: The clip's byte count; at most 50000 in a bank sonabind wrote.
      - id: clip
        size: len_clip
        type: clip
  clip:
    instances:
      riff_magic:
        pos: 0
        type: u4be
        if: _io.size >= 12
      wave_magic:
        pos: 8
        type: u4be
        if: _io.size >= 12
      is_wave:
        value: _io.size >= 12 and riff_magic == 0x52494646 and wave_magic == 0x57415645
        doc: The clip starts with "RIFF", a size and "WAVE".
      wave:
        pos: 0
        type: wave_header
        if: is_wave
        doc: The clip's RIFF/WAVE header and chunks, as far as the clip holds them.
  wave_header:
    seq:
      - id: riff_magic
        contents: RIFF
      - id: len_riff
        type: u4
        doc: |
          The RIFF size. When it is more than the clip holds after it, the
          clip was cut if it holds exactly 50,000 bytes, and was damaged
          before it was packed otherwise: sonabind cuts nowhere else.
      - id: wave_magic
        contents: WAVE
      - id: chunks
        type: chunk_list
  chunk_list:
    doc: Chunks to the end of the clip, each padded to an even length.
    seq:
      - id: first
        type: chunk
        if: not _io.eof and _io.size - _io.pos >= 8
      - id: rest
        type: chunk_list
        if: not _io.eof and _io.size - _io.pos >= 8
  chunk:
    seq:
      - id: id
        type: str
        size: 4
        encoding: ASCII
      - id: len_body
        type: u4
      - id: body
        size: 'len_body < _io.size - _io.pos ? len_body : _io.size - _io.pos'
        type:
          switch-on: id
          cases:
            '"fmt "': format_chunk
      - id: pad
        size: 'len_body % 2 == 1 and not _io.eof ? 1 : 0'
  format_chunk:
    seq:
      - id: format_tag
        type: u2
        doc: 1 for PCM, 0xFFFE for WAVE_FORMAT_EXTENSIBLE.
      - id: channels
        type: u2
      - id: sample_rate
        type: u4
      - id: byte_rate
        type: u4
      - id: block_align
        type: u2
      - id: bits_per_sample
        type: u2
