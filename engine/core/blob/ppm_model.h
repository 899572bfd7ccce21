#pragma once
// PPMd, variant G: the context model and range coder behind compression
// algorithm 3 ("PPM").
//
// What this coder follows
// -----------------------
// Dmitry Shkarin's PPMd ("PPM with information inheritance", PPMII), as he
// published it: the paper "PPM: one step to practicality" (Data Compression
// Conference 2002) and the public-domain PPMd sources of variants G and H
// (model.cpp, suballoc.h, coder.h), written here anew from that description:
//  - contexts up to the model order, each with its symbols sorted by
//    frequency; the maximum symbol frequency is 124, frequencies are halved
//    (rescaled) when one passes it;
//  - information inheritance: a new symbol in a context, and a new context,
//    start with a frequency estimated from the shorter (suffix) context;
//  - binary contexts (one symbol) are coded with an adaptive probability
//    out of 16,384 taken from a 128 x 16 table, the row by the symbol's
//    frequency, the column by the suffix context's symbol count and by
//    whether the previous symbol was predicted at once;
//  - escapes out of contexts where symbols were masked are estimated by
//    SEE (secondary escape estimation) from a 43 x 8 table of adaptive
//    contexts;
//  - a carry-less range coder (Subbotin's): 32-bit low and range, bytes out
//    from the top, renormalised when the top byte is settled or the range
//    drops below 2^15;
//  - the allocator of 12-byte units in 38 size classes (ppm_allocator.h);
//    when it runs out the model restarts from scratch.
//
// Where variant G differs from variant H
// --------------------------------------
//  - Binary contexts: H indexes a 128 x 64 table whose column also folds in
//    the high bits of the previous and the predicted symbol and the run of
//    successful predictions; G uses 128 x 16 (16 initial escape values, one
//    per column) and the column is only the suffix's symbol count class
//    (0, 2, ..., 10 for counts 1 to 6, 12 for 7 to 50, 14 above) plus
//    whether the last prediction succeeded. G therefore keeps no run length.
//  - SEE: H has 25 rows of 16 contexts, rows started at 5i + 10 and a fourth
//    flag for the previous symbol's high bits; G has 43 finer rows of 8
//    contexts (row by the unmasked symbol count: c, c/2 + 2, c/4 + 5 and
//    (c - 44)/8 + 16 for c = count - 1 below 4, 12, 44 and above), started
//    at 4i + 10, with the same three flags as H (fewer unmasked symbols than
//    the suffix has more, a small frequency total, more masked than
//    unmasked symbols).
//  - The escape estimate for a context leaving the binary state is the same
//    16-entry table in both (25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2,
//    2 by the binary probability / 1,024).
// Everything else (update rules, inheritance formulas, rescaling, the
// allocator and the coder) is the common PPMII core of both.
//
// The model is an object: every call builds its own, so any number of
// threads compress at once; nothing is shared but constant tables.
//
// End of data: after the last byte the encoder codes the escape out of
// every context down to below order 0 (the "symbol" -1); the decoder stops
// when it escapes out of order 0.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vrd::ppm {

class Model;

// Compresses in[0, n) followed by the end-of-data symbol into out, at most
// capacity bytes. Returns the bytes written, 0 when the model memory cannot
// be had or the output would not fit.
size_t EncodeBuffer(const uint8_t* in, size_t n, uint8_t* out, size_t capacity, int maxOrder,
                    uint32_t memoryBytes);

// Decodes the coded bytes in[0, n) into out until the end-of-data symbol.
// Returns the bytes decoded; 0 when the model memory cannot be had, the
// data is damaged (ends early, codes an impossible symbol) or decodes to
// more than capacity bytes.
size_t DecodeBuffer(const uint8_t* in, size_t n, uint8_t* out, size_t capacity, int maxOrder,
                    uint32_t memoryBytes);

}  // namespace vrd::ppm
