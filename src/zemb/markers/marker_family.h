// The coded circle marker family: defined once here, printed by the scene renderer and read by the marker
// detector, so that both always agree on what a code is.
//
// Geometry, in units of the dot radius r0: a filled dark dot of radius 1, a light gap out to r1, and a
// ring from r1 to r2 cut into N equal sectors. Sector k spans the angles [k, k + 1) * 360 / N degrees,
// counted counter-clockwise from the marker's own x axis as seen when looking at the printed face; a dark
// sector is a 1 bit, bit k of the code word. Outside r2 the board is light.
//
// Valid codes: code words with at least two dark and two light sectors whose N rotations are all
// different (so the orientation of a marker is never ambiguous). A code word and its rotations form one
// code; the canonical word is the smallest of the rotations. Codes are numbered 1, 2, 3, ... in
// increasing order of their canonical words; 0 means "no code".
#pragma once

#include <cstdint>
#include <vector>

namespace zemb {

// Marker families the library can print and read: 4 to 16 sectors, 1 < r1/r0 < r2/r0.
constexpr int kMinMarkerSectors = 4;
constexpr int kMaxMarkerSectors = 16;

struct MarkerFamily {
    int sectors = 12;  // N
    double r1 = 2.0;   // inner radius of the code ring, in dot radii
    double r2 = 3.0;   // outer radius of the code ring, in dot radii

    bool valid() const;
};

// The canonical code words of the family's valid codes, in code-number order (index 0 is code 1). Built
// once per sector count and cached; empty for a sector count outside the supported range.
const std::vector<std::uint32_t>& marker_code_words(int sectors);

// How many valid codes the family has.
int marker_code_count(int sectors);

// The canonical code word of code `number` (1-based); 0 when there is no such code.
std::uint32_t marker_code_word(int sectors, int number);

// The code number of a word read from a ring in any rotation (bit k = sector k, counter-clockwise as
// seen on the printed face); 0 when the word is no valid code.
int marker_code_number(int sectors, std::uint32_t word);

// The smallest rotation of an N-bit word.
std::uint32_t canonical_rotation(int sectors, std::uint32_t word);

}  // namespace zemb
