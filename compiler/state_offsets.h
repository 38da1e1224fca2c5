/* Where the formula templates find the filter state's fields, as byte
   offsets from the state pointer in ESI. The canonical code is x86-32, so
   these are the 32-bit layout's offsets on every build. Plain defines: the
   assembly source includes this file too. */
#ifndef FORMIX_STATE_OFFSETS_H
#define FORMIX_STATE_OFFSETS_H

#define STATE_X 0
#define STATE_X_MIN 4
#define STATE_X_MAX 8
#define STATE_ROW 12
#define STATE_Y_MIN 16
#define STATE_Y_MAX 20
#define STATE_CHANNEL 24
#define STATE_CHANNEL_FIRST 28
#define STATE_CHANNEL_END 32
#define STATE_SLIDER_VALUE 36
#define STATE_FRAME_TIME 68
#define STATE_TIME_MIN 72
#define STATE_TIME_MAX 76
#define STATE_RNG_NEXT 80
#define STATE_RNG_NEXT_P 82
#define STATE_RNG_TABLE 84
#define STATE_MAP_TABLE 308
#define STATE_SINE_TABLE 1332
#define STATE_ARCTAN_TABLE 3380
#define STATE_VECTOR_TABLE 5428
#define STATE_CELLS 7476
#define STATE_SRC_ROW_BYTES 8500
#define STATE_SRC_BASE 8508
#define STATE_SRC_PIXEL 8520

#endif
